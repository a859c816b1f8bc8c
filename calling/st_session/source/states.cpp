#include "states.h"

namespace st_session::fsm {
namespace {

constexpr quib::log_writer base_log = logger("st_session::fsm::base::on_event");
// The protocol service waits for the ACK as long, counted from a moment before this wait starts.
constexpr std::chrono::seconds remote_update_ack_limit = st_protocol_update_ack_limit;

// Leaves a passing state before whatever the peer has sent next, which only the following state can handle. It goes
// to the front, not to the tail with the machine's other reports to itself, because re-INVITEs cross: by the time an
// update has been answered, a local update or the peer's next re-INVITE may already be queued. The updating state
// would refuse the one as an update too many and drop the other; the connected state that follows takes both.
template <class Event>
void move_on(system& host) {
    host.post(Event(), quib::sf::priority::front);
}

}  // namespace

void base::on_event(system& host, const ev_allocate& request) {
    base_log.status("Allocate request event: %s", request.name());
    host.send_allocate(request.payload);
}

void base::on_event(system& host, const ev_allocation_ok& answer) {
    base_log.status("Allocation ok: %s", answer.name());
    host.notify(st_session_allocation_ok, answer.payload);
}

void base::on_event(system& host, const ev_allocation_fail& failure) {
    base_log.status("Allocation failed: %s", failure.name());
    host.report_allocation_failure(failure.payload);
}

void base::on_event(system& host, const ev_local_custom_msg_ok& result) {
    log_handled(result);
    host.fire_callbacks(st_session_custom_msg_ok, &result.payload);
}

void base::on_event(system& host, const ev_local_custom_msg_fail& result) {
    log_handled(result);
    host.fire_callbacks(st_session_custom_msg_failed, &result.payload);
}

void base::on_event(system& host, const ev_out_auth_challenge& challenge) {
    log_handled(challenge);
    host.notify(st_session_challenged, challenge.payload);
}

void base::on_event(system& host, const ev_connect_fail& failure) {
    log_handled(failure);
    host.report_protocol_fail_self(failure.payload);
}

state_init::state_init(system& host, const start& cause) : base("state_init", host, cause) {
    constexpr quib::log_writer log = logger("st_session::fsm::state_init::state_init");
    if (host.direction == st_session_direction::outgoing)
        log.status("state_init: OUT Session");
    else if (host.direction == st_session_direction::incoming)
        log.status("state_init: IN Session");
    else
        log.error("state_init: INVALID_Session_dir");
}

// Outgoing calls.

state_out_inviting::state_out_inviting(system& host, const ev_out_setup& setup)
    : base("state_out_inviting", host, setup) {
    host.create_outgoing(setup.payload);
    logger("st_session::fsm::state_out_inviting::state_out_inviting").status("state_out_inviting [EXIT]: ");
}

state_out_inviting::state_out_inviting(system& host, const ev_out_ringing& ringing)
    : base("state_out_inviting", host, ringing) {
    host.handle_received_provisional(st_session_ringing, ringing.payload);
}

state_out_inviting::state_out_inviting(system& host, const ev_out_progress& progress)
    : base("state_out_inviting", host, progress) {
    host.handle_received_provisional(st_session_progress, progress.payload);
}

void state_out_inviting::on_event(system& host, const ev_out_trying& trying) {
    log_handled(trying);
    host.notify(st_session_trying);
}

state_out_connecting::state_out_connecting(system& host, const ev_out_connected& connected)
    : base("state_out_connecting", host, connected) {
    move_on<ev_out_acknowledge>(host);
    host.handle_received_connected(connected.payload);
}

// Incoming calls.

state_in_presenting::state_in_presenting(system& host, const ev_in_setup& cause)
    : base("state_in_presenting", host, cause) {
    host.present_incoming();
}

void state_in_presenting::on_event(system& host, const ev_in_ringing& ringing) {
    log_handled(ringing);
    host.alert_incoming(ringing.payload);
}

state_in_connecting::state_in_connecting(system& host, const ev_in_accept& accept)
    : base("state_in_connecting", host, accept) {
    host.accept_incoming(accept.payload);
}

state_in_connecting_release::state_in_connecting_release(system& host, const ev_local_release& cause)
    : base("state_in_connecting_release", host, cause) {
    host.post(ev_local_release());
}

state_in_connecting_release::state_in_connecting_release(system& host, const ev_in_acknowledge& cause)
    : base("state_in_connecting_release", host, cause) {}

// Connected calls.

void state_connected_base::on_event(system& host, const ev_local_custom_msg& message) {
    log_shared(message);
    host.send_custom_msg(message.payload);
}

void state_connected_base::on_event(system& host, const ev_remote_custom_msg& message) {
    log_shared(message);
    host.notify(st_session_custom_msg, message.payload);
}

void state_connected_base::on_event(system& host, const ev_session_timer& refresh) {
    log_shared(refresh);
    host.handle_received_session_timer();
}

void state_connected_base::on_event(system&, const ev_session_timer_ok& accepted) { log_shared(accepted); }

void state_connected_base::on_event(system& host, const ev_session_timer_fail& failure) {
    log_shared(failure);
    host.handle_received_session_timer_fail(failure.payload);
}

void state_connected_base::on_event(system& host, const ev_session_timer_expired& expiry) {
    log_shared(expiry);
    host.handle_session_timer_expired();
}

state_connected::state_connected(system& host, const ev_out_acknowledge& cause)
    : state_connected_base("state_connected", host, cause) {
    host.acknowledge_outgoing();
}

state_connected::state_connected(system& host, const ev_in_acknowledge& cause)
    : state_connected_base("state_connected", host, cause) {
    host.handle_received_acknowledge();
}

state_connected::state_connected(system& host, const ev_local_update_ok& answer)
    : state_connected_base("state_connected", host, answer) {
    host.handle_received_update_ok(answer.payload);
}

state_connected::state_connected(system& host, const ev_local_update_fail& failure)
    : state_connected_base("state_connected", host, failure) {
    host.handle_received_update_fail(failure.payload);
}

// A re-INVITE that we accepted refreshes the session as an UPDATE does (RFC 4028 section 10).
state_connected::state_connected(system& host, const ev_remote_update_ok& cause)
    : state_connected_base("state_connected", host, cause) {
    host.handle_received_session_timer();
    host.notify(st_session_remote_update_ok);
}

state_connected::state_connected(system& host, const ev_remote_update_fail& cause)
    : state_connected_base("state_connected", host, cause) {
    host.notify(st_session_remote_update_failed, outcome{release_reason::timeout});
}

state_connected::state_connected(system& host, const ev_in_cancel& cause)
    : state_connected_base("state_connected", host, cause) {
    host.notify(st_session_remote_update_failed, outcome{release_reason::remote_cancel});
}

void state_connected::on_event(system& host, const ev_in_acknowledge& again) {
    log_handled(again);
    host.handle_received_acknowledge();
}

state_local_updating::state_local_updating(system& host, const ev_local_update& update)
    : state_connected_base("state_local_updating", host, update) {
    host.process_local_update(update.payload);
}

void state_local_updating::on_event(system& host, const ev_out_trying& trying) {
    log_handled(trying);
    host.notify(st_session_update_trying);
}

void state_local_updating::on_event(system& host, const ev_out_ringing& ringing) {
    log_handled(ringing);
    host.connect_timer.stop();
    host.notify(st_session_update_ringing, ringing.payload);
}

void state_local_updating::on_event(system& host, const ev_out_progress& progress) {
    log_handled(progress);
    host.connect_timer.stop();
    host.notify(st_session_update_progress, progress.payload);
}

void state_local_updating::on_event(system& host, const ev_remote_update& crossing) {
    log_handled(crossing);
    host.reject_update(st_session_reject_kind::unavailable);
}

state_remote_updating::state_remote_updating(system& host, const ev_remote_update& update)
    : state_connected_base("state_remote_updating", host, update) {
    host.notify(st_session_remote_update, update.payload);
}

void state_remote_updating::on_event(system& host, const ev_accept_remote_update& accept) {
    log_handled(accept);
    host.accept_update(accept.payload);
    // Counted before the timer starts, so that its own expiry is never early for it.
    acknowledge_due_ = quib::sys::clock::now() + remote_update_ack_limit;
    acknowledge_timer_.emplace(host.queue(), remote_update_ack_limit);
}

void state_remote_updating::on_event(system& host, const ev_reject_remote_update& reject) {
    log_handled(reject);
    host.reject_update(reject.payload);
    move_on<ev_remote_update_fail>(host);
}

void state_remote_updating::on_event(system& host, const ev_in_acknowledge& acknowledge) {
    log_handled(acknowledge);
    move_on<ev_remote_update_ok>(host);
}

void state_remote_updating::on_event(system& host, const ev_remote_update_ack_timeout& expiry) {
    log_handled(expiry);
    // One that a timer of the update before this one posted as it ended is not this update's, nor is one that the
    // timer of an acceptance that has been repeated since posted: the wait starts again at each.
    if (acknowledge_timer_ && quib::sys::clock::now() >= acknowledge_due_) move_on<ev_remote_update_fail>(host);
}

// The protocol service takes the peer's next re-INVITE once it has stopped waiting for the ACK of our acceptance, which
// it counts from a moment before our timer starts; when this machine is busy then, the re-INVITE comes before the
// timer has had its turn. The accepted update has failed all the same, and the next one is presented after it.
void state_remote_updating::on_event(system& host, const ev_remote_update& next) {
    log_handled(next);
    host.post(next, quib::sf::priority::front);
    move_on<ev_remote_update_fail>(host);
}

void state_remote_updating::on_event(system& host, const ev_local_update& crossing) {
    log_handled(crossing);
    host.handle_received_update_fail({release_reason::update_pending});
}

// The release.

void releasing::on_event(system& host, const stop& request) {
    log_handled(request);
    host.release_for_stop();
}

state_release_cleanup::state_release_cleanup(system& host, const any_cause& cause, release_cause why, outcome ended)
    : releasing("state_release_cleanup", host, cause) {
    host.release(why, std::move(ended));
}

state_release_cleanup::state_release_cleanup(system& host, const ev_remote_release& bye)
    : state_release_cleanup(host, bye, release_cause::remote, {release_reason::remote_bye, 0, bye.payload}) {}

state_release_cleanup::state_release_cleanup(system& host, const ev_in_cancel& cause)
    : state_release_cleanup(host, cause, release_cause::remote, {release_reason::remote_cancel}) {}

state_release_cleanup::state_release_cleanup(system& host, const ev_local_release& cause)
    : state_release_cleanup(host, cause, release_cause::local, {release_reason::local}) {}

state_release_cleanup::state_release_cleanup(system& host, const ev_in_reject& reject)
    : releasing("state_release_cleanup", host, reject) {
    host.reject_incoming(reject.payload);
}

state_release_cleanup::state_release_cleanup(system& host, const ev_protocol_fail& failure)
    : state_release_cleanup(host, failure, release_cause::protocol_failure, failure.payload) {}

state_release_cleanup::state_release_cleanup(system& host, const ev_in_acknowledge_timeout& cause)
    : state_release_cleanup(host, cause, release_cause::protocol_failure, {release_reason::not_acknowledged}) {}

state_release_cleanup::state_release_cleanup(system& host, const ev_connect_fail& failure)
    : state_release_cleanup(host, failure, release_cause::connect_failure, failure.payload) {
    host.record_release_status(failure.payload.status);
}

state_release_cleanup::state_release_cleanup(system& host, const ev_out_connect_timeout& cause)
    : state_release_cleanup(host, cause, release_cause::connect_failure, {release_reason::timeout}) {}

state_release_cleanup::state_release_cleanup(system& host, const stop& cause)
    : state_release_cleanup(host, cause, release_cause::stop, {release_reason::other}) {}

state_release_timeout_cleanup::state_release_timeout_cleanup(system& host, const ev_local_release_timeout& cause)
    : releasing("state_release_timeout_cleanup", host, cause) {
    host.report_self<ev_local_release_timeout_complete>("report_local_release_timeout_complete_self");
}

state_release_complete::state_release_complete(system& host, const any_cause& cause)
    : releasing("state_release_complete", host, cause) {
    host.process_release_complete();
}

state_final::state_final(system& host, const stop& cause) : base("state_final", host, cause) { host.finish(); }

state_final::state_final(system& host, const any_cause& release_complete)
    : base("state_final", host, release_complete) {
    host.report_released();
}

}  // namespace st_session::fsm
