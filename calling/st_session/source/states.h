// The machine of one call's signalling.
#pragma once

#include "quib/sf/event_timer.h"
#include "quib/sys/clock.h"
#include "st_common/service_state.h"
#include "system.h"

namespace st_session::fsm {

using namespace event;
using quib::smx::any_event;
using quib::smx::list;
using any_cause = quib::smx::event;

// The edges form cycles, such as state_connected to state_local_updating and back, so a transition
// list has to name states that are defined further down. An incomplete type is enough, since a
// list uses a state as a template argument.
struct state_init;
struct state_out_inviting;
struct state_out_connecting;
struct state_in_presenting;
struct state_in_connecting;
struct state_in_connecting_release;
struct state_connected;
struct state_local_updating;
struct state_remote_updating;
struct state_release_cleanup;
struct state_release_timeout_cleanup;
struct state_release_complete;
struct state_final;

/// The transitions of all these events to one state.
template <class Target, class... Events>
using to = list<quib::smx::transition<Events, Target>...>;

using release_edges = to<state_release_cleanup, ev_local_release, ev_remote_release, ev_protocol_fail, stop>;

// clang-format off

/// Every state serves the relay allocation, and passes on the answer to a message, which may come during the release.
/// The other handlers are there for those that list them.
struct base : st_common::service_state<machine_log> {
    using handles = list<ev_allocate, ev_allocation_ok, ev_allocation_fail, ev_local_custom_msg_ok, ev_local_custom_msg_fail>;
    using service_state::service_state;

    void on_event(system& host, const ev_allocate& request);
    void on_event(system& host, const ev_allocation_ok& answer);
    void on_event(system& host, const ev_allocation_fail& failure);
    void on_event(system& host, const ev_local_custom_msg_ok& result);
    void on_event(system& host, const ev_local_custom_msg_fail& result);
    void on_event(system& host, const ev_out_auth_challenge& challenge);
    void on_event(system& host, const ev_connect_fail& failure);
    // The unused int gives this fallback another signature than the handlers above, so a call with
    // two arguments cannot fall into it by converting its event to any_cause.
    void on_event(system&, const any_cause&, int) { log_unhandled(); }
};

struct state_idle : base {
    using transitions = list<to<state_init,  start>,
                             to<state_final, stop>>;

    explicit state_idle(system& host) : base("state_idle", host) {}
};

// Decides the direction: ev_out_setup leads to inviting, ev_in_setup to presenting. A stop still
// goes straight to state_final here, whereas after either setup it has to pass through
// state_release_cleanup.
struct state_init : base {
    using transitions = list<to<state_out_inviting,    ev_out_setup>,
                             to<state_in_presenting,   ev_in_setup>,
                             to<state_release_cleanup, ev_local_release>,
                             to<state_final,           stop>>;

    state_init(system& host, const start& cause);
};

// Ringing and progress re-enter the state through the constructor for that event; trying and an
// authentication challenge are handled in place. An attempt that reports ringing, progress and
// connected builds this state three times, for setup, ringing and progress, and then moves on. The
// connect timer belongs to the host, so re-entry does not destroy it.
struct state_out_inviting : base {
    using transitions = list<to<state_out_inviting,    ev_out_ringing, ev_out_progress>,
                             to<state_out_connecting,  ev_out_connected>,
                             to<state_release_cleanup, ev_connect_fail, ev_protocol_fail, ev_out_connect_timeout,
                                                       ev_local_release, stop>>;
    using handles = list<base::handles, ev_out_trying, ev_out_auth_challenge>;
    using base::on_event;

    state_out_inviting(system& host, const ev_out_setup& setup);
    state_out_inviting(system& host, const ev_out_ringing& ringing);
    state_out_inviting(system& host, const ev_out_progress& progress);
    void on_event(system& host, const ev_out_trying& trying);
};

struct state_out_connecting : base {
    using transitions = list<to<state_connected, ev_out_acknowledge>, release_edges>;
    using handles = list<base::handles, ev_connect_fail>;

    state_out_connecting(system& host, const ev_out_connected& connected);
};

struct state_in_presenting : base {
    using transitions = list<to<state_in_connecting,   ev_in_accept>,
                             to<state_release_cleanup, ev_in_reject, ev_in_cancel, ev_local_release, ev_remote_release,
                                                       stop>>;
    using handles = list<base::handles, ev_in_ringing, any_event>;
    using base::on_event;

    state_in_presenting(system& host, const ev_in_setup& cause);
    void on_event(system& host, const ev_in_ringing& ringing);
};

// ev_local_release is listed twice, here and in release_edges. The first of the two is the one
// entrance to state_in_connecting_release from another state, so it must stay ahead of
// release_edges.
struct state_in_connecting : base {
    using transitions = list<to<state_connected,             ev_in_acknowledge>,
                             to<state_in_connecting_release, ev_local_release>,
                             to<state_release_cleanup,       ev_in_cancel, ev_in_acknowledge_timeout>,
                             release_edges>;
    using handles = list<base::handles, ev_connect_fail>;

    state_in_connecting(system& host, const ev_in_accept& accept);
};

/// Lets an ACK that is already queued pass before the call is released.
struct state_in_connecting_release : base {
    using transitions = list<to<state_in_connecting_release, ev_in_acknowledge>,
                             to<state_release_cleanup,       ev_in_cancel, ev_in_acknowledge_timeout>,
                             release_edges>;

    // The first ev_local_release brings the call here; the next one follows release_edges to
    // state_release_cleanup. An ACK in between re-enters the state through the other constructor
    // and does not make the call connected.
    state_in_connecting_release(system& host, const ev_local_release& cause);
    state_in_connecting_release(system& host, const ev_in_acknowledge& cause);
};

/// Messages and session refreshes go on while the media are being updated.
struct state_connected_base : base {
    using handles = list<base::handles, ev_connect_fail,
                         ev_local_custom_msg, ev_remote_custom_msg,
                         ev_session_timer, ev_session_timer_ok, ev_session_timer_fail, ev_session_timer_expired>;
    using base::base;
    using base::on_event;

    void on_event(system& host, const ev_local_custom_msg& message);
    void on_event(system& host, const ev_remote_custom_msg& message);
    // None of the session timer events has an edge in the derived states. A refresh that fails
    // therefore ends the call through one of release_edges, such as ev_protocol_fail, and not by
    // the failure event itself.
    void on_event(system& host, const ev_session_timer& refresh);
    void on_event(system& host, const ev_session_timer_ok& accepted);
    void on_event(system& host, const ev_session_timer_fail& failure);
    void on_event(system& host, const ev_session_timer_expired& expiry);

private:
    // The name stays the same whichever derived state handles the event. A session timer test
    // waits for the text "state_connected_base: ev_session_timer", so a new name here makes it
    // fail.
    static void log_shared(const any_cause& handled) { log_line("state_connected_base", "on_event", handled.name()); }
};

struct state_connected : state_connected_base {
    using transitions = list<to<state_local_updating,  ev_local_update>,
                             to<state_remote_updating, ev_remote_update>,
                             release_edges>;
    using handles = list<state_connected_base::handles, ev_in_acknowledge>;
    using state_connected_base::on_event;

    state_connected(system& host, const ev_out_acknowledge& cause);
    state_connected(system& host, const ev_in_acknowledge& cause);
    state_connected(system& host, const ev_local_update_ok& answer);
    state_connected(system& host, const ev_local_update_fail& failure);
    state_connected(system& host, const ev_remote_update_ok& cause);
    state_connected(system& host, const ev_remote_update_fail& cause);
    /// The peer has withdrawn its re-INVITE before our answer.
    state_connected(system& host, const ev_in_cancel& cause);
    // post_event_for turns the ACK of the call and the ACK of an update into the same event, so
    // one may still arrive when nothing waits for it. Handling it in place leaves the call
    // connected.
    void on_event(system& host, const ev_in_acknowledge& again);
};

struct state_local_updating : state_connected_base {
    using transitions = list<to<state_connected, ev_local_update_ok, ev_local_update_fail>, release_edges>;
    using handles = list<state_connected_base::handles,
                         ev_out_trying, ev_out_ringing, ev_out_progress, ev_out_auth_challenge, ev_remote_update>;
    using state_connected_base::on_event;

    state_local_updating(system& host, const ev_local_update& update);
    void on_event(system& host, const ev_out_trying& trying);
    void on_event(system& host, const ev_out_ringing& ringing);
    void on_event(system& host, const ev_out_progress& progress);
    void on_event(system& host, const ev_remote_update& crossing);
};

// The update is presented, accepted and acknowledged within this one state. Neither the owner's
// decision nor the ACK is an edge: the way back to state_connected is ev_remote_update_ok or
// ev_remote_update_fail, which no protocol code produces, or the peer's ev_in_cancel.
struct state_remote_updating : state_connected_base {
    using transitions = list<to<state_connected, ev_remote_update_ok, ev_remote_update_fail, ev_in_cancel>,
                             release_edges>;
    using handles = list<state_connected_base::handles, ev_accept_remote_update, ev_reject_remote_update,
                         ev_in_acknowledge, ev_remote_update_ack_timeout, ev_local_update, ev_remote_update>;
    using state_connected_base::on_event;

    state_remote_updating(system& host, const ev_remote_update& update);
    void on_event(system& host, const ev_accept_remote_update& accept);
    void on_event(system& host, const ev_reject_remote_update& reject);
    void on_event(system& host, const ev_in_acknowledge& acknowledge);
    void on_event(system& host, const ev_remote_update_ack_timeout& expiry);
    void on_event(system& host, const ev_local_update& crossing);
    void on_event(system& host, const ev_remote_update& next);

private:
    // Empty until a wait for the ACK begins. As a member of the state the timer is destroyed with
    // it, so it cannot go on running in state_connected.
    std::optional<quib::sf::event_timer<ev_remote_update_ack_timeout>> acknowledge_timer_;
    // Restarting the timer does not take back an expiry that is already in the queue. Knowing when
    // the current wait ends makes it possible to tell such an old expiry from a due one.
    quib::sys::clock::time_point acknowledge_due_;
};

// any_event takes what comes late, such as an answer that crosses with the release. Neither
// ev_local_release nor ev_remote_release has an edge in the release states, so a release under way
// is not begun a second time.
struct releasing : base {
    using handles = list<base::handles, stop, any_event>;
    using base::base;
    using base::on_event;

    void on_event(system& host, const stop& request);
};

struct state_release_cleanup : releasing {
    using transitions = list<to<state_release_complete,        ev_local_release_ok>,
                             to<state_release_timeout_cleanup, ev_local_release_timeout>>;

    state_release_cleanup(system& host, const ev_remote_release& bye);
    state_release_cleanup(system& host, const ev_in_cancel& cause);
    state_release_cleanup(system& host, const ev_local_release& cause);
    state_release_cleanup(system& host, const ev_in_reject& reject);
    state_release_cleanup(system& host, const ev_protocol_fail& failure);
    state_release_cleanup(system& host, const ev_in_acknowledge_timeout& cause);
    state_release_cleanup(system& host, const ev_connect_fail& failure);
    state_release_cleanup(system& host, const ev_out_connect_timeout& cause);
    state_release_cleanup(system& host, const stop& cause);

private:
    // Takes four arguments, so a transition, which passes the host and one event, cannot pick it.
    // Cause and outcome have to be settled by the public constructors, where the type of the event
    // is still known; behind any_cause it is lost.
    state_release_cleanup(system& host, const any_cause& cause, release_cause why, outcome ended);
};

struct state_release_timeout_cleanup : releasing {
    using transitions = to<state_release_complete, ev_local_release_timeout_complete>;

    state_release_timeout_cleanup(system& host, const ev_local_release_timeout& cause);
};

// The five completion events match the values of release_cause other than none, and they lead to
// the same end.
struct state_release_complete : releasing {
    using transitions = to<state_final, ev_remote_release_complete, ev_local_release_complete,
                                        ev_protocol_failure_release_complete, ev_connect_fail_release_complete,
                                        ev_stop_release_complete>;

    state_release_complete(system& host, const any_cause& cause);
};

// The edge to itself lets a stop be repeated after the end: the tests stop a service twice in a
// row and expect true both times.
struct state_final : base {
    using transitions = to<state_final, stop>;
    using handles = list<base::handles, any_event>;

    state_final(system& host, const stop& cause);
    state_final(system& host, const any_cause& release_complete);
};

// clang-format on

}  // namespace st_session::fsm
