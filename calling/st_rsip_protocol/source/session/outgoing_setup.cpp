// The relay allocation and the INVITE of an outgoing call, up to its ACK.

#include "quib/text.h"
#include "reg_utl.h"
#include "session/sess_utl.h"
#include "sip/builders.h"

namespace st_protocol {
namespace {

namespace status = sip::status;

// The helpers behind handleInviteResponse log through this writer too, so the handling of one
// answer reads under one function name.
constexpr quib::log_writer answer_log = logger("st_protocol_rsip_sess_utl::handleInviteResponse");

void log_progress(const char* prefix, int code, st_protocol_session session) {
    answer_log.status("%sReceived [%d ST_SIP_RESPONSE_INPROGRESS/ST_SIP_RESPONSE_OFFERING] Call=[%zx]", prefix, code,
                      session);
}

// Tells whether refreshing the session falls to us, who sent the INVITE. "1800;refresher=uac"
// gives true; a missing header, a missing parameter or "uas" gives false.
bool names_refresher_uac(const sip::message& response) {
    const std::string* value = response.headers.find("Session-Expires");
    return value && sip::parameterised(*value).params.get("refresher") == "uac";
}

}  // namespace

// Builds what the allocation probe and the real INVITE have in common. Each request draws its own
// Call-ID, so the answers to the two are told apart by looking in allocations_ and calls_.
sip::message st_protocol_rsip_sess_utl::create_session_request(const session_params& params) const {
    using quib::url::escape;
    const login_info& login = host_.login;
    const sip::name_addr to{escape(params.remote_name),
                            sip::uri::over_tcp(escape(params.remote_user), login.server, login.port)};
    const sip::name_addr from{escape(params.local_name), address_of_record(login).uri};

    sip::message request = sip::make_request(sip::method::invite, to, from);
    request.call_id = runloop_.generate_uuid();
    set_new_branch(request);
    request.headers.add("Contact", own_contact(login));
    request.headers.add("User-Agent", user_agent);
    return request;
}

bool st_protocol_rsip_sess_utl::describe(sip::message& message, const session_params& params, line_places places) {
    places.own_address = host_.local_ip();
    try {
        add_session_params(message, params, places);
        return true;
    } catch (const sip::exception& error) {
        // The failure returns later as an answer to this message. A caller that gets false must
        // not send, but needs an entry under the Call-ID by which that answer finds its session.
        runloop_.fail_unwritten(message, error);
        return false;
    }
}

void st_protocol_rsip_sess_utl::send_allocation_invite(handle session, const session_params& params) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::send_allocation_invite");
    if (!find_session(log, session)) return;
    sip::message request = create_session_request(params);
    // Entered before describe and send, because the probe has no call record:
    // dispatch_without_call can match its answer, or its failure, by this Call-ID alone.
    allocations_.emplace(request.call_id, session);
    if (describe(request, params)) runloop_.send(std::move(request));
    log.status("Sent Allocation Invite message Call=[%zx]", session);
}

// Turns the final answer into one event: st_protocol_allocation_ok for a readable 401,
// st_protocol_allocation_fail for the rest. That includes a 200, which dispatch_without_call has
// by then passed to hang_up_unwanted.
void st_protocol_rsip_sess_utl::handleAllocateResponse(handle session, const received_message& response) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleAllocateResponse", session);
    if (status::is_provisional(response.status)) {
        return log.status("Received provisional allocation response=[%x] for Call=[%zx]; ignoring response",
                          response.status, session);
    }
    // The entry outlives provisional answers and goes at the final one, so a repeated final answer
    // finds no session and raises no second event.
    allocations_.erase(response.call_id);

    // The server answers the allocation probe with 401 when it *grants* the relay tokens.
    if (response.status == status::unauthorized && !response.unreadable) {
        log.status("Received 401 allocation response for Call=[%zx]", session);
        return raise_data(st_protocol_allocation_ok, session, response);
    }
    log.error("Received final allocation response=[%x] for Call=[%zx]; reporing allocation fail", response.status,
              session);
    host_.raise(st_protocol_allocation_fail, allocation_failure{session, response.status});
}

void st_protocol_rsip_sess_utl::send_invite(handle session, const session_params& params) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::send_invite");
    if (!find_session(log, session)) return;

    sip::message request = create_session_request(params);
    const bool described = describe(request, params);  // when it is not, the failure comes back as an answer
    set_session_timer(request, host_.session_expires, host_.min_se);
    set_allow(request);
    // The record must exist before the request leaves, since process_cb finds the call by Call-ID.
    // It is stored even when describe failed, so that the failure reaches handleInviteResponse and
    // the owner hears of it.
    add_call_info({.handle = session,
                   .caller = true,
                   .invite = {request},
                   .local_party = request.from,
                   .remote_party = request.to,
                   .sequence = request.cseq,
                   .session_expires = host_.session_expires,
                   .min_se = host_.min_se});
    if (described) runloop_.send(std::move(request));
    log.status("Sent Invite message Call=[%zx]", session);
}

// Keeps the request's number and the call's counter in step. With the counter at 1, the INVITE
// becomes number 2, and dispatch_response no longer takes a late answer to number 1 for an answer
// to this INVITE.
void st_protocol_rsip_sess_utl::renumber_invite(call_record& call) {
    call.invite.request.cseq = ++call.sequence;
    call.invite.final_status = 0;
    log_update(call);
}

void st_protocol_rsip_sess_utl::resend_invite(call_record& call) {
    renumber_invite(call);
    runloop_.send(call.invite.request);
}

void st_protocol_rsip_sess_utl::send_invite_auth(handle session, const session_params& params) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::send_invite_auth");
    call_record* call = find_call(log, session);
    if (!call) return;
    // The retry needs a stored challenge and a 401 as the latest final answer. Renumbering clears
    // that status, so a second request by the owner is turned away until the server challenges
    // again.
    if (!call->challenge || call->terminated || call->invite.final_status != status::unauthorized)
        return log.status("invalid session handle Call=[%zx]", session);

    // The stored INVITE is changed in place, so the retry keeps the Call-ID under which calls_
    // finds this call.
    sip::message& request = call->invite.request;
    remove_extension_headers(request, log.function);
    set_new_branch(request);
    // The session is written under the new number, so that it fails under that number when it cannot be.
    renumber_invite(*call);
    if (!describe(request, params)) return;
    sip::add_authorization(request, *call->challenge, host_.login.user, host_.login.password, client_nonce);
    // Not moved from, because the reference leads into the call record: a later ACK or CANCEL is
    // still built from this request.
    runloop_.send(request);
    log.status("Sent Invite message Call=[%zx]", session);
}

void st_protocol_rsip_sess_utl::handleInviteResponse(call_record& call, const received_message& response) {
    enter_handler(answer_log.function, call.handle);
    const int code = response.status;
    // A 200 is taken before the check for an open INVITE, because repeats and answers from other
    // forks arrive after the first one has closed it and still need an ACK.
    if (code == status::ok) return on_invite_accepted(call, response);
    if (status::is_success(code) || !call.invite.is_open()) return;
    // Provisional answers leave the INVITE open. A final one closes it before the switch, so a
    // repeat of, say, 486 stops at the check above and the owner is not told twice.
    if (!status::is_provisional(code)) call.invite.final_status = code;

    switch (code) {
        case status::trying:
            answer_log.status("ST_SIP_RESPONSE_TRYING Call=[%zx]", call.handle);
            return raise_event(st_protocol_session_trying, call.handle);
        case status::ringing:
        case status::forwarded:
        case status::session_progress:
            log_progress("", code, call.handle);
            return raise_info(
                code == status::session_progress ? st_protocol_session_progress : st_protocol_session_ringing,
                call.handle, response);
        case status::unauthorized:
            // Kept for send_invite_auth. The event below asks the owner to call it, and nothing is
            // sent again until then.
            call.challenge = challenge_in(response);
            log_update(call);
            return raise_data(st_protocol_session_authenticating, call.handle, response);
        // This is the usual end of an INVITE that our CANCEL stopped. When the owner asked for
        // that, terminate has raised st_protocol_session_terminate_ok, so no event is raised here.
        case status::request_terminated: return answer_log.status("Cancel terminated Call=[%zx]", call.handle);
        default:
            if (status::is_provisional(code)) return;
            // A 422 counts as a failure only when no other timer can be offered; otherwise the
            // INVITE is already on its way again and the owner notices nothing.
            if (code == status::interval_too_small && renegotiate_session_timer(call, response)) return;
            answer_log.status("Received [%d error response] Call=[%zx]", code, call.handle);
            return raise_failure(st_protocol_session_connect_fail, call.handle, session_cause::request, response);
    }
}

void st_protocol_rsip_sess_utl::on_invite_accepted(call_record& call, const received_message& response) {
    // Another fork has answered too: the call has its dialog, and this one would stay open at the peer that answered
    // last, which RFC 3261 section 13.2.2.4 ends with an ACK and a BYE.
    if (call.invite.accepted() && response.to.tag() != call.remote_party.tag()) {
        log_progress("Forked ", response.status, call.handle);
        return hang_up_unwanted(response);
    }
    if (call.invite.accepted()) {
        log_progress("Retransmission ", response.status, call.handle);
        // Before the owner has called ack_invite_response there is no ACK to repeat, so the
        // repeated 200 is just logged.
        if (call.invite.acknowledged) send_ack(call, call.invite);  // the peer repeats it until an ACK gets through
        return;
    }
    // Status and remote party are stored before any hang_up below, which reads the status to
    // choose BYE over CANCEL and addresses its ACK to this party.
    call.invite.final_status = response.status;
    call.remote_party = response.to;
    call.agree_on(call.invite.request, call.invite);
    log_progress("", response.status, call.handle);

    // hang_up runs a second time here: the first run sent a CANCEL, and now that the INVITE is
    // accepted this one sends the ACK and a BYE. No connected event follows.
    if (call.terminated) return hang_up(call);  // it crossed our CANCEL
    // The peer has a dialog even if we cannot read its answer, so it is ended properly before the
    // owner is told of the failure.
    if (response.unreadable) {
        hang_up(call);
        return raise_failure(st_protocol_session_connect_fail, call.handle, session_cause::request, response);
    }
    const std::optional<std::int32_t> expires = seconds_in(response, "Session-Expires");
    if (expires) {
        call.session_expires = *expires;
        call.min_se = host_.min_se;
    }
    log_update(call);
    // The owner gets half the agreed interval as its refresh time: 1800 gives 900, and 0 means
    // that the answer named no interval.
    raise_info(st_protocol_session_connected, call.handle, response, names_refresher_uac(response),
               expires.value_or(0) / 2);
}

// False when nothing is left to offer. The minimum only ever rises, and a timer that was dropped stays dropped.
bool st_protocol_rsip_sess_utl::renegotiate_session_timer(call_record& call, const received_message& response) {
    // An answer without a usable Min-SE counts as 0, which does not exceed our own minimum and so
    // leads to dropping the timer.
    const std::int32_t suggested = seconds_in(response, "Min-SE").value_or(0);
    answer_log.status("Session timer value rejected suggested value=%d", suggested);
    if (call.terminated || !call.has_session_timer()) return false;

    sip::message& request = call.invite.request;
    if (suggested > host_.min_se) {
        // With our minimum at 90, a suggested 120 is taken and sent. If the server then rejects
        // that with 120 again, it is no longer above call.min_se, and giving up here prevents an
        // endless exchange.
        if (suggested <= call.min_se) return false;
        answer_log.status("Accepting Server specified session timer value");
        // The interval itself also becomes the suggested minimum, even where we had asked for a
        // longer one: 1800 with a suggestion of 120 is offered again as 120.
        call.session_expires = call.min_se = suggested;
        call.add_session_timer(request);
    } else {
        answer_log.status("Cant negotiate session timer removing session timer attributes Call=[%zx]", call.handle);
        for (const char* header : {"Supported", "Session-Expires", "Min-SE"}) request.headers.remove(header);
    }
    resend_invite(call);
    return true;
}

// The owner's ACK for a connected call. It does nothing for an incoming call or when no ACK is
// awaited, so a repeated request is harmless.
void st_protocol_rsip_sess_utl::ack_invite_response(handle session) {
    call_record* call = find_call(logger("st_protocol_rsip_sess_utl::ack_invite_response"), session);
    if (call && call->caller && call->invite.awaits_ack()) send_ack(*call, call->invite);
}

// Also used by hang_up and for repeated 200s. Setting acknowledged is what lets later repeats be
// answered without asking the owner.
void st_protocol_rsip_sess_utl::send_ack(call_record& call, invitation& accepted) {
    runloop_.send(sip::make_ack(accepted.request, call.remote_party));
    accepted.acknowledged = true;
    log_update(call);
    logger("st_protocol_rsip_sess_utl::ack_invite_response").status("Sent ACK message Call=[%zx]", call.handle);
}

}  // namespace st_protocol
