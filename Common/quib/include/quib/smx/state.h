#pragma once

#include "quib/smx/event.h"

namespace quib::sf {
class isystem;
namespace event {
struct register_callback;
struct unregister_callback;
}  // namespace event
}  // namespace quib::sf

namespace quib::smx {

/// A list of transitions or of handled events. It may hold other lists; the first entry for an event wins.
template <class... Entries>
struct list {};

template <class Event, class Target>
struct transition {};

/// The base of every state. Its constructor is the entry action and its destructor the exit action:
///
///     class state_registering : public state_base {
///     public:
///         using transitions = smx::list<smx::transition<ev_register_ok, state_registered>>;
///         using handles = smx::list<ev_challenge, smx::any_event>;
///
///         state_registering(system& host, const smx::event& cause);  // the initial state takes the host alone
///         void on_event(system& host, const ev_challenge& challenge);
///         void on_event(system& host, const smx::event& other, int id);  // for any_event
///     };
///
/// A transition beats a handler. Every state serves the two callback requests unless it lists them itself.
class state {
public:
    using transitions = list<>;
    using handles = list<>;

    state(const state&) = delete;
    state& operator=(const state&) = delete;
    virtual ~state();

    void on_event(sf::isystem& host, const sf::event::register_callback& request);
    void on_event(sf::isystem& host, const sf::event::unregister_callback& request);

    const char* name() const { return name_; }

protected:
    /// `name` must outlive the state.
    state(log_writer log, const char* name, const sf::isystem& host);
    state(log_writer log, const char* name, const event& cause, const sf::isystem& host);

    /// Writes the "on_event" line.
    void log_event(const event& handled) const;

private:
    log_writer log_;
    const char* name_;
    const void* host_;
};

}  // namespace quib::smx
