#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "quib/smx/node.h"
#include "quib/sys/thread.h"

namespace quib::sf {
class event_queue;
class service;
}  // namespace quib::sf

namespace quib::smx {

template <class State>
struct initial {};

/// One running machine. It handles the events of its service's queue one at a time, on its worker thread or on
/// whichever thread pumps the service. Declare it as the service's last member, so that it ends before its host:
///
///     service::service(const create_info& info)
///         : sf::service(info.thread), host_(get_queue()), machine_(*this, host_, smx::initial<state_idle>()) {
///         start_worker();
///     }
///
/// Only the file with that constructor needs to see the states.
class state_machine_th {
public:
    template <class System, class Initial>
    state_machine_th(sf::service& owner, System& host, initial<Initial>)
        : state_machine_th(owner, host, &detail::enter<System, Initial>) {}

    /// Stops the queue, waits for the worker and leaves the current state. Not for the machine's own thread.
    ~state_machine_th();

    /// Enters the initial state if need be, then handles events until the queue is empty (true) or stopped (false).
    /// An exception from a state is logged and passed on; the events behind it stay queued.
    bool process_events();

    void start_worker(int priority);

    /// Whether the caller is inside this machine: in an action, a handler, or a callback that they made.
    bool is_current_thread() const { return runner_ == std::this_thread::get_id(); }

private:
    using initial_entry = detail::active_state (*)(sf::isystem&);

    state_machine_th(sf::service& owner, sf::isystem& host, initial_entry enter_initial);

    void run();
    bool drain();
    void process_event(const detail::event_holder_base& holder);
    bool dispatch(const detail::event_holder_base& holder);
    bool serve_callback_request(const detail::event_holder_base& holder);

    sf::isystem& host_;
    sf::event_queue& queue_;
    initial_entry enter_initial_;
    detail::active_state current_;
    std::mutex running_;
    std::atomic<std::thread::id> runner_;
    std::optional<sys::thread_functor> worker_;
};

}  // namespace quib::smx
