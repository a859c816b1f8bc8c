#pragma once

#include "quib/callback_list.h"
#include "quib/callstat.h"
#include "quib/sf/completion.h"
#include "quib/sf/event_queue.h"

namespace quib::sf {

/// How a service reports to its owner. `data` belongs to the service and is valid only during the call.
using callback_fn = void (*)(int code, void* data, void* user_data);

/// A machine's host: what its states share, and what outlives each of them.
class isystem {
public:
    isystem() = default;
    isystem(const isystem&) = delete;
    isystem& operator=(const isystem&) = delete;
    virtual ~isystem() = default;

    virtual callback_cookie register_callback(callback_fn function, void* user_data) = 0;
    virtual void unregister_callback(callback_cookie cookie) = 0;

    /// Set when the machine has reached its end; `service::wait` waits for it. It stays set.
    sys::event& finished() { return finished_; }

private:
    sys::event finished_{sys::event::manual_reset};
};

template <class CallbackList>
class system_base : public isystem {
public:
    /// `log` holds the component and the system's name.
    system_base(event_queue& queue, log_writer log) : queue_(queue), log_(log) {}

    callback_cookie register_callback(callback_fn function, void* user_data) override {
        return callbacks_.add(function, user_data);
    }
    void unregister_callback(callback_cookie cookie) override { callbacks_.remove(cookie); }
    void fire_callbacks(int code, const void* data = nullptr) { callbacks_.fire(code, const_cast<void*>(data)); }

    event_queue& queue() const { return queue_; }
    template <class Event>
    void post(Event event, priority place = priority::normal) const {
        queue_.post(std::move(event), place);
    }

    const log_writer& log() const { return log_; }
    callstat_handle callstat() const { return callstat_; }
    void set_callstat(callstat_handle store) { callstat_ = store; }

private:
    event_queue& queue_;
    log_writer log_;
    callstat_handle callstat_ = nullptr;
    CallbackList callbacks_;
};

/// Fires its callbacks only on the machine's thread.
using light_system = system_base<st_callback_list<callback_fn>>;
/// May fire its callbacks on any thread.
using system = system_base<callback_list<callback_fn>>;

namespace event {

struct register_callback : smx::event {
    static constexpr int id = 0;

    register_callback(log_writer log, callback_cookie* cookie, callback_fn callback, void* callback_data)
        : smx::event(log, "register_callback"), result(cookie), function(callback), user_data(callback_data) {}

    sf::completion completion;
    callback_cookie* result;
    callback_fn function;
    void* user_data;
};

struct unregister_callback : smx::event {
    static constexpr int id = 1;

    unregister_callback(log_writer log, callback_cookie registration)
        : smx::event(log, "unregister_callback"), cookie(registration) {}

    sf::completion completion;
    callback_cookie cookie;
};

}  // namespace event
}  // namespace quib::sf
