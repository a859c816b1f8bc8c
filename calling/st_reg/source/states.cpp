/*
 * Does the work that belongs to entering each state of the registration machine. The event that
 * causes a transition selects the constructor, so one state can act differently for each cause,
 * and an any_cause overload takes the events that have no overload of their own. The constructors
 * ask the host to send requests, run timers or fire callbacks, and later events move the machine
 * on. Failures after a REGISTER pass through a cleanup state before the owner is told.
 */
#include "states.h"

namespace st_reg::fsm {
namespace {

constexpr quib::log_writer registered_log = logger("st_reg::fsm::state_registered::on_event");

// The order matters: the timer is stopped and the protocol's registration destroyed before the
// callbacks run, so the owner hears of the end only once it is complete.
void end_registration(system& host, st_reg_notify_code code, const void* data = nullptr) {
    host.unregister_timer.stop();
    host.destroy_protocol_register();
    host.fire_callbacks(code, data);
}

}  // namespace

// Only state_idle has a transition on start and nothing leads back to it, so the interval is read
// once, before any login.
state_register_required::state_register_required(system& host, const start& cause)
    : base("state_register_required", host, cause) {
    host.read_re_register_interval();
}

// The failure is a local object, so its address is good only while the callbacks run.
state_register_required::state_register_required(system& host, const ev_domain_fail& cause)
    : base("state_register_required", host, cause) {
    const st_reg_login_failure failure{st_reg_login_cause::no_server_address};
    host.fire_callbacks(st_reg_login_failed, &failure);
}

// Comes from state_register_failed or state_network_failed, where the cleanup is already over. It
// therefore only reports the logout, through the same handler as a logout that arrives in this
// state.
state_register_required::state_register_required(system& host, const ev_logout& cause)
    : base("state_register_required", host, cause) {
    on_event(host, cause);
}

state_register_required::state_register_required(system& host, const ev_unregister_ok& cause)
    : base("state_register_required", host, cause) {
    end_registration(host, st_reg_logged_out);
}

// Takes ev_unregister_fail and ev_logout_cleanup_ok. In the second case the registration was
// already destroyed at the timeout, and the repeated destroy only logs.
state_register_required::state_register_required(system& host, const any_cause& cause)
    : base("state_register_required", host, cause) {
    end_registration(host, st_reg_unregister_failed);
}

state_registering::state_registering(system& host, const ev_login& login) : base("state_registering", host, login) {
    host.begin_login(login);
}

// A retry from state_register_failed: it sends a REGISTER again without going through
// begin_login().
state_registering::state_registering(system& host, const ev_re_login& cause) : base("state_registering", host, cause) {
    host.start_protocol_register();
}

state_registering::state_registering(system& host, const ev_auth_response& response)
    : base("state_registering", host, response) {
    host.answer_challenge(response);
}

void state_registering::on_event(system& host, const domain_resolution& resolution) {
    log_event(resolution);
    host.handle_domain_resolution(resolution);
}

state_authenticating::state_authenticating(system& host, const ev_auth_challenge& challenge)
    : base("state_authenticating", host, challenge) {
    host.handle_challenge(challenge.challenge);
}

state_registered::state_registered(system& host, const ev_register_ok& accepted)
    : base("state_registered", host, accepted) {
    registered_log.status("state_registered::on_event[Enter]: %s", accepted.name());
    host.handle_register_ok(accepted.response);
    registered_log.status("state_registered::on_event[Exit]: %s, Server Port<%d>", accepted.name(),
                          accepted.response.server_port);
}

state_registered::state_registered(system& host, const incoming_call& incoming)
    : base("state_registered", host, incoming) {
    host.report_incoming_session(incoming);
}

// A further acceptance while registered is only logged. handle_register_ok() runs on entry from
// state_registering, not here.
void state_registered::on_event(system&, const ev_register_ok& again) {
    registered_log.status("state_registered::on_event: %s", again.name());
}

state_unregistering::state_unregistering(system& host, const ev_logout& cause)
    : base("state_unregistering", host, cause) {
    host.start_protocol_unregister(unregister_cause::logout);
}

// Re-enters the state to report the call. It must not start the un-REGISTER again: the first one
// is still pending, and its timer belongs to the host, so it runs on.
state_unregistering::state_unregistering(system& host, const incoming_call& incoming)
    : base("state_unregistering", host, incoming) {
    host.report_incoming_session(incoming);
}

// The failure is recorded now because the event that later leads to state_register_failed does not
// carry it. For this cause no un-REGISTER is sent, so start_protocol_unregister() normally posts
// ev_unregister_fail at once.
state_register_fail_cleanup::state_register_fail_cleanup(system& host, const ev_register_fail& failure)
    : base("state_register_fail_cleanup", host, failure) {
    host.record_login_failure(failure);
    host.start_protocol_unregister(unregister_cause::register_failure);
}

state_register_fail_cleanup::state_register_fail_cleanup(system& host, const ev_connection_fail& cause)
    : base("state_register_fail_cleanup", host, cause) {
    host.record_login_failure(st_reg_login_cause::connection_failed);
    host.start_protocol_unregister(unregister_cause::register_failure);
}

state_register_fail_cleanup::state_register_fail_cleanup(system& host, const ev_register_timeout& cause)
    : base("state_register_fail_cleanup", host, cause) {
    host.record_login_failure(st_reg_login_cause::no_answer);
    host.start_protocol_unregister(unregister_cause::register_failure);
}

// All ways out of the cleanup meet here: an answer, a refusal, or the end of the timeout cleanup.
// The timer may still be running after an answer, so it is stopped before the report.
state_register_failed::state_register_failed(system& host, const any_cause& cause)
    : base("state_register_failed", host, cause) {
    host.unregister_timer.stop();
    host.process_register_fail_report();
}

state_network_fail_cleanup::state_network_fail_cleanup(system& host, const ev_connection_fail& failure)
    : base("state_network_fail_cleanup", host, failure) {
    host.handle_connection_lost(failure.type);
}

// The cause is set before the cleanup starts, since state_network_failed later hands the host's
// network_failure to the owner as it then stands.
state_network_fail_cleanup::state_network_fail_cleanup(system& host, const any_cause& cause)
    : base("state_network_fail_cleanup", host, cause) {
    host.network_failure.cause = st_reg_network_failure::registration_refused;
    host.start_protocol_unregister(unregister_cause::network_failure);
}

state_network_failed::state_network_failed(system& host, const any_cause& cause)
    : base("state_network_failed", host, cause) {
    end_registration(host, st_reg_network_error, &host.network_failure);
}

state_register_stop_cleanup::state_register_stop_cleanup(system& host, const stop& cause)
    : base("state_register_stop_cleanup", host, cause) {
    host.start_protocol_unregister(unregister_cause::stop);
}

// The server has not answered in time, so the registration is destroyed locally. The next step is
// posted as an event, which lets this constructor finish before the handler below chooses the way
// out.
state_unregister_timeout_cleanup::state_unregister_timeout_cleanup(system& host, const ev_unregister_timeout& cause)
    : base("state_unregister_timeout_cleanup", host, cause) {
    host.unregister_timer.stop();
    host.destroy_protocol_register();
    host.report_self<ev_unregister_cleanup_ok>("report_unregister_cleanup_ok_self");
}

// Maps the cause to the event that leaves this state. After a logout that timed out,
// ev_logout_cleanup_ok leads to state_register_required, which reports st_reg_unregister_failed.
// The exchange resets the cause, so a second ev_unregister_cleanup_ok would find none and only log
// an error.
void state_unregister_timeout_cleanup::on_event(system& host, const ev_unregister_cleanup_ok&) {
    switch (std::exchange(host.cleanup_cause, unregister_cause::none)) {
        case unregister_cause::register_failure:
            return host.report_self<ev_unregister_fail_cleanup_ok>("report_unregister_fail_cleanup_ok_self");
        case unregister_cause::stop:
            return host.report_self<ev_register_stop_cleanup_ok>("report_register_stop_cleanup_ok_self");
        case unregister_cause::logout: return host.report_self<ev_logout_cleanup_ok>("report_logout_cleanup_ok_self");
        case unregister_cause::network_failure:
            return host.report_self<ev_network_error_cleanup_ok>("report_network_error_cleanup_ok_self");
        case unregister_cause::none:
            logger("st_reg::fsm::state_unregister_timeout_cleanup::on_event")
                .error("state_unregister_timeout_cleanup UNREGISTER_CAUSE_ERROR!!!");
    }
}

// If the earlier way out is still queued, it reaches state_stopped afterwards, which has no
// transitions and ignores it.
void state_unregister_timeout_cleanup::on_event(system& host, const stop&) {
    // The way out for the earlier cause may be queued already, so this one goes ahead of it.
    host.post(ev_register_stop_cleanup_ok{}, quib::sf::priority::front);
}

}  // namespace st_reg::fsm
