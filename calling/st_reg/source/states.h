// The registration machine. Whatever fails, it takes the protocol's registration down before it tells the owner.
#pragma once

#include "st_common/service_state.h"
#include "system.h"

namespace st_reg::fsm {

using namespace event;
using quib::smx::any_event;
using quib::smx::list;
using quib::smx::transition;
using any_cause = quib::smx::event;

// Declared ahead because the transition lists refer to states defined further down, and some of
// them form cycles.
struct state_register_required;
struct state_registering;
struct state_authenticating;
struct state_registered;
struct state_unregistering;
struct state_register_fail_cleanup;
struct state_register_failed;
struct state_network_fail_cleanup;
struct state_network_failed;
struct state_register_stop_cleanup;
struct state_unregister_timeout_cleanup;
struct state_stopped;

// clang-format off

using on_stop = transition<stop, state_register_stop_cleanup>;

// An accepted and a refused un-REGISTER lead to the same target, and only a timeout takes the
// longer way. The host also posts ev_unregister_fail itself when it has sent nothing, so a state
// using this list moves on without waiting for the server.
template <class Target>
using when_unregistered = list<transition<ev_unregister_ok,      Target>,
                               transition<ev_unregister_fail,    Target>,
                               transition<ev_unregister_timeout, state_unregister_timeout_cleanup>>;

using on_login_failure = list<transition<ev_register_fail,   state_register_fail_cleanup>,
                              transition<ev_connection_fail, state_register_fail_cleanup>>;

/// The handlers that most states share. Each state lists those that it wants.
struct base : st_common::service_state<machine_log> {
    using service_state::service_state;

    // Passes false for with_timer, as there is no registration to keep alive in these states.
    // state_registered replaces this with true.
    void on_event(system& host, const ev_set_pinhole& found) { host.handle_set_pinhole_value(found.seconds, false); }
    // The extra int gives the catch-all its own signature, so a call with only host and event
    // cannot land here by conversion to any_cause.
    void on_event(system&, const any_cause&, int) { log_unhandled(); }
};

// The machine begins here and reacts only to start and stop. A stop needs no cleanup state,
// because no REGISTER can have been sent yet.
struct state_idle : base {
    using transitions = list<transition<start, state_register_required>,
                             transition<stop,  state_stopped>>;
    using handles = list<any_event>;

    // Used for the initial state, which has no causing event. The overload below serves
    // state_stopped, as no transition leads back to idle.
    explicit state_idle(system& host) : base("state_idle", host) {}
    state_idle(system& host, const any_cause& cause) : base("state_idle", host, cause) {}
    // Hides the logging version in base, so other events are dropped silently.
    void on_event(system&, const any_cause&, int) {}
};

/// Idle for good: a start that the stop has overtaken must find nothing to start.
struct state_stopped : state_idle {
    using transitions = list<>;

    // Every way to a stop ends in this constructor, so finish() is the one place that releases
    // what is left and signals the waiting caller.
    state_stopped(system& host, const any_cause& cause) : state_idle(host, cause) { host.finish(); }
};

// The logged-out state, entered after start, after a failed domain lookup and after a logout. A
// stop goes straight to state_stopped, since the registration has either not been made or already
// been ended.
struct state_register_required : base {
    using transitions = list<transition<ev_login, state_registering>,
                             transition<stop,     state_stopped>>;
    using handles = list<ev_set_pinhole, ev_logout, any_event>;
    using base::on_event;

    state_register_required(system& host, const start& cause);
    state_register_required(system& host, const ev_domain_fail& cause);
    state_register_required(system& host, const ev_logout& cause);
    /// An un-REGISTER has been accepted, refused or given up.
    state_register_required(system& host, const ev_unregister_ok& cause);
    state_register_required(system& host, const any_cause& cause);
    // Declaring on_event here would hide the overloads in base; the using-declaration above keeps
    // the one for ev_set_pinhole reachable.
    void on_event(system& host, const ev_logout&) { host.fire_callbacks(st_reg_logged_out); }
    void on_event(system&, const any_cause&, int) {}
};

// Waits for the outcome of a login, a retry or an answered challenge. A logout goes through
// state_unregistering, because the server may already have accepted the REGISTER even though its
// answer has not arrived.
struct state_registering : base {
    using transitions = list<transition<ev_auth_challenge,   state_authenticating>,
                             transition<ev_register_ok,      state_registered>,
                             transition<ev_register_timeout, state_register_fail_cleanup>,
                             transition<ev_domain_fail,      state_register_required>,
                             transition<ev_logout,           state_unregistering>,
                             on_login_failure, on_stop>;
    using handles = list<ev_set_pinhole, domain_resolution>;
    using base::on_event;

    state_registering(system& host, const ev_login& login);
    state_registering(system& host, const ev_re_login& cause);
    state_registering(system& host, const ev_auth_response& response);
    void on_event(system& host, const domain_resolution& resolution);
};

// Waits for the owner's answer to a challenge. The answer leads back to state_registering, so the
// two states alternate for as many challenges as the server sends. Failures take the same cleanup
// as they do there.
struct state_authenticating : base {
    using transitions = list<transition<ev_auth_response, state_registering>,
                             on_login_failure, on_stop>;
    using handles = list<ev_set_pinhole, any_event>;

    state_authenticating(system& host, const ev_auth_challenge& challenge);
};

// A refusal, a challenge or a lost connection now counts as a network failure, not a login
// failure, so the owner gets st_reg_network_error. The transition on incoming_call leads back to
// this state, and its constructor reports the call.
struct state_registered : base {
    using transitions = list<transition<ev_logout,          state_unregistering>,
                             transition<ev_register_fail,   state_network_fail_cleanup>,
                             transition<ev_auth_challenge,  state_network_fail_cleanup>,
                             transition<ev_connection_fail, state_network_fail_cleanup>,
                             transition<incoming_call,      state_registered>,
                             on_stop>;
    using handles = list<ev_set_pinhole, ev_refresh, ev_pinhole, ev_register_ok>;

    state_registered(system& host, const ev_register_ok& accepted);
    state_registered(system& host, const incoming_call& incoming);
    void on_event(system& host, const ev_set_pinhole& found) { host.handle_set_pinhole_value(found.seconds, true); }
    void on_event(system& host, const ev_refresh&) { host.handle_re_register(); }
    void on_event(system& host, const ev_pinhole&) { host.handle_pinhole(); }
    void on_event(system& host, const ev_register_ok& again);
};

// Waits for the server's answer to the un-REGISTER and still reports calls that come in meanwhile.
// A stop moves on to state_register_stop_cleanup, which goes on waiting for the same answer.
struct state_unregistering : base {
    using transitions = list<when_unregistered<state_register_required>,
                             transition<incoming_call, state_unregistering>,
                             on_stop>;
    using handles = list<ev_refresh, ev_pinhole, any_event>;
    using base::on_event;

    state_unregistering(system& host, const ev_logout& cause);
    state_unregistering(system& host, const incoming_call& incoming);
    // An expiry may have been queued before the timers were stopped. Handling it as
    // state_registered does would refresh the registration that is being withdrawn.
    void on_event(system& host, const ev_refresh&) { host.re_register_timer.stop(); }
    void on_event(system& host, const ev_pinhole&) { host.pinhole_timer.stop(); }
};

// Holds the login failure back from the owner until the cleanup has ended; state_register_failed
// then deals with the report.
struct state_register_fail_cleanup : base {
    using transitions = list<when_unregistered<state_register_failed>, on_stop>;
    using handles = list<ev_set_pinhole, any_event>;

    state_register_fail_cleanup(system& host, const ev_register_fail& failure);
    state_register_fail_cleanup(system& host, const ev_connection_fail& cause);
    state_register_fail_cleanup(system& host, const ev_register_timeout& cause);
};

// The failed login stays here until a retry, a logout or a stop. A logout needs no un-REGISTER,
// because the cleanup came before this state.
struct state_register_failed : base {
    using transitions = list<transition<ev_re_login, state_registering>,
                             transition<ev_logout,   state_register_required>,
                             on_stop>;
    using handles = list<ev_set_pinhole, any_event>;

    state_register_failed(system& host, const any_cause& cause);
};

// A lost connection during the cleanup ends it at once instead of letting the time limit run out.
struct state_network_fail_cleanup : base {
    using transitions = list<when_unregistered<state_network_failed>,
                             transition<ev_connection_fail, state_network_failed>,
                             on_stop>;
    using handles = list<ev_set_pinhole>;

    state_network_fail_cleanup(system& host, const ev_connection_fail& failure);
    /// The server has refused or challenged a refresh.
    state_network_fail_cleanup(system& host, const any_cause& cause);
};

// Neither ev_login nor ev_re_login is among the transitions, so the owner must log out before a
// new login is taken.
struct state_network_failed : base {
    using transitions = list<transition<ev_logout, state_register_required>, on_stop>;
    using handles = list<ev_set_pinhole, any_event>;

    state_network_failed(system& host, const any_cause& cause);
};

// Has no on_stop, so a second stop is only logged and does not restart the cleanup. A timeout
// still reaches state_stopped, by way of the timeout cleanup with cause stop.
struct state_register_stop_cleanup : base {
    using transitions = when_unregistered<state_stopped>;
    using handles = list<any_event>;

    state_register_stop_cleanup(system& host, const stop& cause);
};

// Has one way out for each cause of the cleanup. A stop is handled in place, not by on_stop,
// because the registration was destroyed on entry and there is nothing left to withdraw.
struct state_unregister_timeout_cleanup : base {
    using transitions = list<transition<ev_unregister_fail_cleanup_ok, state_register_failed>,
                             transition<ev_register_stop_cleanup_ok,   state_stopped>,
                             transition<ev_logout_cleanup_ok,          state_register_required>,
                             transition<ev_network_error_cleanup_ok,   state_network_failed>>;
    using handles = list<ev_set_pinhole, ev_unregister_cleanup_ok, stop, any_event>;
    using base::on_event;

    state_unregister_timeout_cleanup(system& host, const ev_unregister_timeout& cause);
    void on_event(system& host, const ev_unregister_cleanup_ok&);
    void on_event(system& host, const stop&);
};

// clang-format on

}  // namespace st_reg::fsm
