// From a login request to a REGISTER, and from one server port to the next.

#include "quib/settings.h"
#include "st_common/login_keep_alive.h"
#include "system.h"

namespace st_reg {
namespace {

using namespace fsm::event;
using st_protocol::register_cause;

// Limits each wait for the server separately: once for the REGISTER and again for the answer to a
// challenge. The time the owner takes to answer is not counted.
constexpr std::chrono::seconds login_limit{20};

st_reg_login_cause login_cause_of(register_cause cause) {
    switch (cause) {
        case register_cause::no_challenge: return st_reg_login_cause::authentication_impossible;
        case register_cause::timeout: return st_reg_login_cause::request_timeout;
        case register_cause::unavailable: return st_reg_login_cause::server_unavailable;
        case register_cause::forbidden: return st_reg_login_cause::forbidden;
        default: return st_reg_login_cause::other;
    }
}

}  // namespace

void system::read_re_register_interval() {
    // Holds until a registration succeeds, when handle_register_ok puts the server's own value in
    // its place.
    re_register_interval_ = std::chrono::seconds(st_common::login_keep_alive_seconds());
}

void system::begin_login(const ev_login& login) {
    // Kept as a copy because every further port builds its REGISTER from it again.
    login_ = login;
    withdrawing_ = false;
    // The number is fixed when the request is made, so a late answer still carries the login it
    // belongs to. The callback only posts, which leaves the work to the state machine.
    servers_.ResolveDomainAsync(domain_list_, [this, number = ++login_count_](int code, void* data) {
        post(domain_resolution{.login = number, .result = brisk::dns::to_result(code, data)});
    });
}

void system::handle_domain_resolution(const domain_resolution& resolution) {
    // If login 2 begins while login 1 is still resolving, the result numbered 1 is dropped here.
    if (resolution.login != login_count_) return;
    const auto* host = std::get_if<brisk::dns::host_info>(&resolution.result);
    // Failed lookups are added as well, since they too count towards a complete list; until it is
    // complete, nothing is sent.
    const bool complete = host ? servers_.AddDomainInfo(*host)
                               : servers_.AddDomainError(std::get<brisk::dns::error_info>(resolution.result));
    if (!complete) return;
    if (reset_login_params())
        start_protocol_register();
    else
        post(ev_domain_fail{});
}

bool system::reset_login_params() {
    if (!servers_.GetCurrentIp(server_) || server_.ip.empty()) {
        logger("st_reg::system::reset_login_params").error("*** Could not get Server IP");
        // Without an address no port is worth trying, so none may be left for a retry.
        ports_.mark_all(true);
        return false;
    }
    ports_.restart();
    return true;
}

// Makes one attempt, at the current port. It runs again for another port, so whatever the previous
// attempt left behind is reset before anything is sent.
void system::start_protocol_register() {
    const scribo::scope log(logger("st_reg::system::start_protocol_register"), "start_protocol_register [ENTER]",
                            "start_protocol_register [EXIT]");
    st_protocol::login_info info{.user = login_->user,
                                 .aux_text1 = login_->alias,
                                 .password = login_->password,
                                 .aux_text2 = server_.domain,
                                 .server = server_.ip,
                                 .port = ports_.current(),
                                 .expires = st_common::expires_for(re_register_interval_.count())};
    quib::settings("CallService").get_string("CurrentUserLocalIP", info.local_ip, "127.0.0.1");

    login_failure_ = {st_reg_login_cause::other};
    network_failure = {st_reg_network_failure::other};
    // Otherwise the first challenge to this REGISTER could be taken for a refusal of an earlier
    // answer.
    challenged_ = false;
    withdrawing_ = false;
    registration_destroyed_ = false;
    login_timer.start(login_limit);

    const st_login_info plain = info.to_c();
    const rmp_custom_params custom = login_->custom.get();
    st_protocol_create_register(protocol_, &plain, &custom);
    if (st_protocol_register(protocol_, &plain, &custom)) {
        bound_ = true;  // the server may accept it before a stop's cleanup
        return;
    }
    log.error("system::start_protocol_register UNSUCCESSFUL - Attempting Relogin");
    // Takes the same way as a refusal by the server, so the remaining ports still get their turn.
    report_register_fail_self(register_cause::other);
}

void system::report_register_fail_self(register_cause cause) {
    report_self("report_register_fail_self", ev_register_fail{.cause = cause});
}

void system::handle_challenge(const std::string& challenge) {
    // The server has answered and the owner is next, who may take any time; answer_challenge
    // starts the limit again.
    login_timer.stop();
    // A challenged REGISTER has not been accepted, so there is nothing to withdraw until an answer
    // is sent.
    bound_ = false;
    // The server answers on this port, so a later failure must not lead on to another one.
    ports_.mark_all(true);
    // A second challenge means that the server did not accept our answer.
    if (std::exchange(challenged_, true)) return report_register_fail_self(register_cause::forbidden);
    const counted_string plain = vokla::to_counted_string(challenge);
    fire_callbacks(st_reg_auth_required, &plain);
}

void system::answer_challenge(const ev_auth_response& response) {
    login_timer.start(login_limit);
    const rmp_custom_params answer = response.custom.get();
    if (st_protocol_register_auth_response(protocol_, &answer)) {
        // From here the server may accept the registration, so a stop has to withdraw it.
        bound_ = true;
        return;
    }
    logger("st_reg::fsm::state_registering::state_registering")
        .error("st_protocol_register AUTH UNSUCCESSFUL: %s", response.name());
    // Becomes authentication_impossible for the owner and rules out the other ports.
    report_register_fail_self(register_cause::no_challenge);
}

void system::record_login_failure(st_reg_login_cause cause) { login_failure_.cause = cause; }

void system::record_login_failure(const ev_register_fail& failure) {
    constexpr quib::log_writer log = logger("st_reg::fsm::state_register_fail_cleanup::state_register_fail_cleanup");
    login_failure_ = {login_cause_of(failure.cause), failure.retry_after};

    // Another port of the same server would say the same.
    if (failure.cause == register_cause::no_challenge || failure.cause == register_cause::forbidden) {
        log.status("Setting all ports Used");
        ports_.mark_all(true);
    }
    // The wait is asked for by the server as a whole: a retry_after of 30 ends the attempts at
    // once and reaches the owner with the failure.
    if (failure.retry_after != 0) {
        log.status("RetryAfter=%u; Setting all ports Used", failure.retry_after);
        ports_.mark_all(true);
    }
}

void system::process_register_fail_report() {
    constexpr quib::log_writer log = logger("st_reg::system::process_register_fail_report");
    // The failed registration must go before the next attempt creates its own.
    destroy_protocol_register();
    // While a port is left, the login goes on and the owner hears nothing. Only when none remains
    // is the recorded failure reported, and that is the one from the last attempt.
    if (ports_.pick()) {
        log.status("state_register_failed Attempting Relogin");
        return report_self<ev_re_login>("report_relogin_self");
    }
    log.status("state_register_failed Attempting - Reporting Register Fail");
    servers_.TryNextIp();
    fire_callbacks(st_reg_login_failed, &login_failure_);
}

}  // namespace st_reg
