// The session timer, and the ways in which a call ends.

#include "system.h"

namespace st_session {
namespace {

using namespace fsm::event;

// Limits the wait after a terminate or reject request has been handed over. A request that fails
// does not start it.
constexpr std::chrono::seconds disconnect_limit{5};
// Compared with the interval itself, not with the doubled wait: 20 s is refused even on the side
// that would wait for 40 s.
constexpr std::chrono::seconds shortest_session_timer{31};
constexpr std::int32_t release_status_key = 57;

}  // namespace

// Begins a new refresh period, first when the call connects and then after each period that ended
// well.
void system::restart_session_timer() {
    // Stopped before the checks, so that a zero or too short interval leaves no earlier timer
    // running.
    session_timer_.stop();
    // Each period needs a refresh of its own; one left over from the last period would hide a peer
    // that has gone silent.
    refresh_received_ = false;
    if (refresh_interval_.count() == 0) return;
    if (refresh_interval_ < shortest_session_timer)
        return logger("st_session::system::start_session_timer").status("session timer less than 30 seconds");

    // The interval is half of Session-Expires: the refresher acts then, and the other side waits for all of it.
    session_timer_.start(refresher_ ? refresh_interval_ : 2 * refresh_interval_);
}

void system::handle_session_timer_expired() {
    constexpr quib::log_writer log = logger("st_session::system::handle_session_timer_expired");
    log.status("handle_session_timer_expired, Call=%zx", session_);
    // The refresher sends its refresh now and goes on if the request was taken. The other side
    // sends nothing and goes on only if a refresh came in during the period.
    if (refresher_ ? st_protocol_send_session_timer(protocol_, session_) : refresh_received_)
        return restart_session_timer();

    log.error(refresher_ ? "****handle_session_timer_expired - Send Session Timer Failed"
                         : "****handle_session_timer_expired - Session Timer was not received Failed");
    report_connect_fail_self({release_reason::session_timer});
}

void system::handle_received_session_timer_fail(const outcome& failure) {
    logger("st_session::system::handle_received_session_timer_fail")
        .status("handle_received_session_timer_fail, Call=%zx", session_);
    // Only the custom parameters of the failure are kept; its reason and status give way to
    // session_timer and 0.
    report_connect_fail_self({release_reason::session_timer, 0, failure.custom});
}

void system::stop_all_timers() {
    for (st_common::logged_timer* timer : {&connect_timer, &disconnect_timer_, &in_acknowledge_timer_, &session_timer_})
        timer->stop();
}

// Starts the release for a given cause. The cause and the outcome are stored first, because
// process_release_complete and report_released read them in later events.
void system::release(release_cause cause, outcome ended) {
    release_cause_ = cause;
    release_outcome_ = std::move(ended);
    // Has to come before the disconnect timer is started below, as it stops that timer too.
    stop_all_timers();
    if (st_protocol_terminate_session(protocol_, session_)) return disconnect_timer_.start(disconnect_limit);
    // With no request under way there is no answer to wait for, so the machine reports the
    // completion to itself.
    report_self<ev_local_release_ok>("report_local_release_ok_self");
}

// Does the work of release() for a call that was not accepted, sending a SIP status instead of a
// plain termination. A busy rejection, for example, ends with reason local and the busy_here
// status.
void system::reject_incoming(st_session_reject_kind kind) {
    const std::int16_t status = reject_kind_to_status(kind);
    logger("st_session::fsm::state_release_cleanup::state_release_cleanup")
        .status("state_release_cleanup, with Reject Status =[%d]", status);
    stop_all_timers();
    release_cause_ = release_cause::local;
    release_outcome_ = {release_reason::local, status};
    if (st_protocol_reject_incoming_session(protocol_, session_, status))
        return disconnect_timer_.start(disconnect_limit);
    logger("st_session::system::reject_incoming").error("****reject_incoming Failed");
    report_self<ev_local_release_ok>("report_local_release_ok_self");
}

void system::record_release_status(std::int32_t status) {
    callstat_addstats(callstat(), release_status_key, (std::to_string(status) + '\n').c_str());
}

// Turns the stored cause into the matching completion event. With cause none it only logs an error
// and posts nothing.
void system::process_release_complete() {
    stop_all_timers();
    switch (release_cause_) {
        case release_cause::remote:
            return report_self<ev_remote_release_complete>("report_remote_release_complete_self");
        case release_cause::local: return report_self<ev_local_release_complete>("report_local_release_complete_self");
        case release_cause::protocol_failure:
            return report_self<ev_protocol_failure_release_complete>("report_protocol_failure_release_complete_self");
        case release_cause::connect_failure:
            return report_self<ev_connect_fail_release_complete>("report_connect_fail_release_complete_self");
        case release_cause::stop: return report_self<ev_stop_release_complete>("report_stop_release_complete_self");
        case release_cause::none:
            logger("st_session::system::process_release_complete")
                .error("system::process_release_complete INVALID ReleaseCause");
    }
}

void system::report_released() {
    // A stop can come between the posting of a completion event and its handling.
    if (release_cause_ == release_cause::stop) return finish();
    // This path does not set finished(); only finish() does, once a stop has been asked for.
    notify(st_session_released, release_outcome_);
}

void system::finish() {
    // An incoming call that was stopped before it was presented still needs its answer.
    if (release_cause_ == release_cause::none && direction == st_session_direction::incoming)
        st_protocol_terminate_session(protocol_, session_);
    // Also keeps a second call from terminating the session again, since the cause is no longer
    // none.
    release_cause_ = release_cause::stop;
    // Comes last, because whoever waits for it may go on at once.
    finished().set();
}

}  // namespace st_session
