/*
 * Keeps one login registered. `reg` builds a REGISTER, keeps it and sends it; the later steps work
 * on that kept request, so `auth_response`, `refresh` and `unreg` need a `reg` before them.
 * Responses come in through `process_cb`, which drops those that answer nothing current and passes
 * the rest to the handler for a challenge or a final result. A challenge goes up to the owner,
 * whose answer returns through `auth_response`. An `Expires` of 0 in the kept request is what
 * tells the handlers that an un-REGISTER is under way.
 */
#include "reg_utl.h"

#include "sip/builders.h"

namespace st_protocol {
namespace {

namespace status = sip::status;

// Shared by `process_cb` and its two handlers, so their lines appear under one function name.
constexpr quib::log_writer response_log = logger("st_protocol_rsip_reg_utl::process_cb");

// 486 and 503 both become `unavailable`, and a code not listed, such as 404, becomes `other`. The
// cause `no_challenge` does not come from here but from `on_challenge`.
register_cause cause_of(int code) {
    switch (code) {
        case status::request_timeout: return register_cause::timeout;
        case status::temporarily_unavailable:
        case status::busy_here:
        case status::service_unavailable:
        case status::server_timeout: return register_cause::unavailable;
        case status::forbidden: return register_cause::forbidden;
        default: return register_cause::other;
    }
}

}  // namespace

st_protocol_rsip_reg_utl::st_protocol_rsip_reg_utl(system& host, st_protocol_rsip_runloop& runloop)
    : host_(host), runloop_(runloop) {
    // The runloop is given a reference to this object, which must therefore stay in place while
    // the runloop can still deliver to it.
    runloop.set_reg_utl(*this);
}

quib::log_writer st_protocol_rsip_reg_utl::enter(const char* function) const {
    logger(function).status("entering function");
    logger(function).status("ServiceHandle=%p", static_cast<void*>(&host_.owner));
    return logger(function);
}

void st_protocol_rsip_reg_utl::log_user(const quib::log_writer& log) const {
    log.status("username=%s", host_.login.user.c_str());
}

// This remains true after a successful un-REGISTER, because the request is kept; `withdrawn_`
// records that case.
bool st_protocol_rsip_reg_utl::is_registering(const quib::log_writer& log) const {
    log_user(log);
    if (!register_request_) log.error("there is no registration");
    return register_request_.has_value();
}

void st_protocol_rsip_reg_utl::create() { enter("st_protocol_rsip_reg_utl::create"); }

// Stops the runloop without sending an un-REGISTER; an owner who wants one calls `unreg` first.
void st_protocol_rsip_reg_utl::destroy() {
    log_user(enter("st_protocol_rsip_reg_utl::destroy"));
    runloop_.stop();
}

// Reads `host_.login`, which must be set before. The new Call-ID sets each registration apart, so
// `is_ours` drops late answers to the one before.
sip::message st_protocol_rsip_reg_utl::create_register_message() const {
    const sip::name_addr self = address_of_record(host_.login);
    sip::message request = sip::make_register(self, self);
    request.call_id = runloop_.generate_uuid();
    set_new_branch(request, "-");
    request.headers.add("Contact", own_contact(host_.login));
    request.headers.add("Expires", std::to_string(host_.login.expires));
    request.headers.add("User-Agent", user_agent);
    logger("st_protocol_rsip_reg_utl::create_register_message")
        .status("created register message callid=%s", request.call_id.c_str());
    return request;
}

void st_protocol_rsip_reg_utl::reg(const login_info& login, const rmp::custom_params& custom) {
    const auto log = enter("st_protocol_rsip_reg_utl::reg");
    runloop_.start(login);
    // The login has to be stored before the request is made, since the message takes its address,
    // contact and expiry from there.
    host_.login = login;
    register_request_ = create_register_message();
    withdrawn_ = false;
    challenge_.reset();
    // An answer given for an earlier registration must not be sent along when this one is
    // withdrawn.
    answer_ = {};
    // The custom data goes into the kept request, so `unreg` sends it again.
    add_custom_params(*register_request_, custom);
    runloop_.send(*register_request_);
    log.status("Sent Register message");
}

void st_protocol_rsip_reg_utl::auth_response(const rmp::custom_params& answer) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_reg_utl::auth_response");
    log.status("ServiceHandle=%p", static_cast<void*>(&host_.owner));
    if (!is_registering(log)) return;
    if (!challenge_) return log.error("there is no challenge to answer");
    // Kept beyond this call, since a challenge to the un-REGISTER is answered with it and the
    // owner is not asked again.
    answer_ = answer;
    send_authorized(log.function);
}

void st_protocol_rsip_reg_utl::send_authorized(const char* function) {
    // The number is raised in the kept request, not just in the copy, because `is_ours` compares
    // responses with it. If the first REGISTER had 1, this one has 2, and a late answer to 1 is
    // dropped. Both the request and the challenge must be present here.
    ++register_request_->cseq;
    sip::message request = *register_request_;
    // The extension headers of the first REGISTER give way to those of the owner's answer. This
    // happens in the copy, so the kept request retains its own and gains no credentials.
    remove_extension_headers(request, function);
    add_custom_params(request, answer_);
    sip::add_authorization(request, *challenge_, host_.login.user, host_.login.password, client_nonce);
    runloop_.send(std::move(request));
    logger(function).status("Sent Register message with authorization");
}

void st_protocol_rsip_reg_utl::refresh() {
    const auto log = enter("st_protocol_rsip_reg_utl::refresh");
    if (!is_registering(log)) return;

    // Later refreshes reuse the first INFO with its Call-ID and a higher CSeq. The target is
    // copied again, as a new `reg` may have changed it in the meantime.
    if (refresh_request_) {
        refresh_request_->to = register_request_->to;
        refresh_request_->request_uri = register_request_->request_uri;
        ++refresh_request_->cseq;
    } else {
        refresh_request_ = sip::make_request(sip::method::info, register_request_->to, register_request_->from);
    }
    runloop_.send(*refresh_request_);
    log.status("Sent Register refresh INFO message");
}

void st_protocol_rsip_reg_utl::keepalive() {
    const auto log = enter("st_protocol_rsip_reg_utl::keepalive");
    log_user(log);
    const std::string target = address_of_record(host_.login).uri.text();
    // The line below is put together as plain text, where a line break in the user name would end
    // the request line early and begin a header. No registration is needed for this message.
    if (!rmp::is_header_safe(target)) return log.error("the user name holds a line break or a zero byte");
    runloop_.send_raw("ORSOLOREF " + target + " SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    log.status("Sent pinhole refresh orsoloref message");
}

void st_protocol_rsip_reg_utl::unreg() {
    const auto log = enter("st_protocol_rsip_reg_utl::unreg");
    if (!is_registering(log)) return;
    // With a higher CSeq, an answer to the earlier REGISTER no longer counts as ours. Together
    // with the `Expires` of 0 it must be in place before the request goes out, as the handlers
    // read both from the kept request.
    ++register_request_->cseq;
    register_request_->headers.set("Expires", "0");
    withdrawal_challenged_ = false;
    runloop_.send(*register_request_);
    log.status("unregister message");
}

bool st_protocol_rsip_reg_utl::is_ours(const sip::message& response) const {
    if (refresh_request_ && refresh_request_->call_id == response.call_id) return true;
    // After a confirmed withdrawal the REGISTER's Call-ID matches nothing more, while answers to a
    // refresh are still accepted above.
    if (!register_request_ || withdrawn_ || register_request_->call_id != response.call_id) return false;
    // Only the last REGISTER is answered: the answer to an earlier one comes late, after the next has gone out, and
    // would be taken for that one's (an acceptance of the login for that of the un-REGISTER).
    return response.method() != sip::method::registration || response.cseq == register_request_->cseq;
}

void st_protocol_rsip_reg_utl::process_cb(const received_message& received) {
    if (received.is_request()) return runloop_.send(sip::make_response(received, status::method_not_allowed));

    // The outcome is used instead of the raw status, so a 200 to a REGISTER with an unreadable
    // body is handled as a failure with 400.
    const int code = received.outcome();
    response_log.status("Received register response");
    response_log.status(" Received register response code=%d", code);
    if (!is_ours(received)) return response_log.error(" ***error*** couldnt find service handle dropping message ");
    response_log.status("ServiceHandle=%p", static_cast<void*>(&host_.owner));

    if (status::is_provisional(code)) return;
    // This comes before the split by method, so a 401 to the INFO refresh is a challenge too and
    // not a lost connection.
    if (code == status::unauthorized) return on_challenge(received);
    if (received.method() == sip::method::registration) return on_register_response(received);
    if (status::is_success(code)) return response_log.status("INFO response success");
    response_log.error("INFO timed out");
    // Reached by every other final failure of a request that is not a REGISTER, not by a timeout
    // alone.
    host_.raise_connection_fail();
}

void st_protocol_rsip_reg_utl::on_challenge(const received_message& response) {
    response_log.status("Register response auth required");
    // The old challenge is replaced even when the new one cannot be read, so a stale nonce is not
    // used again.
    challenge_ = challenge_in(response);
    // An un-REGISTER carries the credentials of the REGISTER: it is answered here, once, as the owner who asks for it
    // may be stopping and can no longer be asked. A challenge of the INFO refresh that crosses it is not its own.
    if (response.method() == sip::method::registration && seconds_in(*register_request_, "Expires") == 0) {
        // `std::exchange` returns the old flag: the first challenge sees false and is answered, a
        // second sees true and ends in failure. This stops an endless exchange when the server
        // rejects the credentials.
        if (!challenge_ || std::exchange(withdrawal_challenged_, true)) {
            response_log.status("UnRegister response failure");
            return host_.fire_callbacks(st_protocol_unregister_fail);
        }
        return send_authorized(response_log.function);
    }
    if (!challenge_) return host_.raise(st_protocol_register_fail, register_failure{register_cause::no_challenge});
    // The owner gets the nonce within quotes, so abc arrives as "abc". The string is a named local
    // so that it lasts through the call that uses it.
    const std::string nonce = '"' + challenge_->nonce + '"';
    host_.raise(st_protocol_register_authenticating, vokla::to_counted_string(nonce));
}

void st_protocol_rsip_reg_utl::on_register_response(const received_message& response) {
    const bool success = status::is_success(response.outcome());
    if (seconds_in(*register_request_, "Expires") == 0) {
        response_log.status(success ? "UnRegister response success" : "UnRegister response failure");
        // Only a success ends the matching of the Call-ID; after a failure a further `unreg` can
        // still have its answer recognised.
        withdrawn_ = success;
        return host_.fire_callbacks(success ? st_protocol_unregister_ok : st_protocol_unregister_fail);
    }

    response_log.status(success ? "Register response success" : "Register response failure");
    // Held in a local, since both events below carry what `custom.get()` gives.
    const rmp::custom_params custom = extract_custom_params(response);
    if (success) {
        host_.raise(st_protocol_register_ok,
                    register_ok_info{true, vokla::to_counted_string(host_.local_ip()), host_.login.port, custom.get()});
    } else {
        // An absent `Retry-After` becomes 0. `seconds_in` does not return negative numbers, so the
        // cast keeps the value.
        const auto retry_after = static_cast<std::uint32_t>(seconds_in(response, "Retry-After").value_or(0));
        host_.raise(st_protocol_register_fail,
                    register_failure{cause_of(response.outcome()), retry_after, custom.get()});
    }
}

}  // namespace st_protocol
