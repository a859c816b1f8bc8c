// The INVITE of an incoming call: its answers, its ACK and its CANCEL.

#include "quib/text.h"
#include "session/sess_utl.h"
#include "sip/builders.h"

namespace st_protocol {
namespace {

namespace status = sip::status;

// refuses_body logs under this name too, even when it turns down a re-INVITE.
constexpr quib::log_writer invite_log = logger("st_protocol_rsip_sess_utl::handleInInvite");

// A multipart body is taken when one of its parts is an SDP.
constexpr auto accepted_bodies = "application/sdp, multipart/mixed";

void log_answer(const quib::log_writer& log, int code, st_protocol_session session) {
    log.status("Sent Invite response %d message for Call=[%zx]", code, session);
}

// The callee from To comes first, then the caller from From; the braces fill the fields by
// position, so the order matters.
session_params params_of(const received_message& invite) {
    using quib::url::unescape;
    return {{unescape(invite.to.uri.user), unescape(invite.to.display_name), unescape(invite.from.uri.user),
             unescape(invite.from.display_name)},
            extract_sdp_params(invite),
            extract_custom_params(invite)};
}

}  // namespace

// A body that describes no session would ring, or update the call, with no media (RFC 3261 section 21.4.16). None
// offers it later.
bool st_protocol_rsip_sess_utl::refuses_body(const received_message& invite, handle session) {
    // An empty body passes: such an INVITE leaves the offer to our answer.
    if (invite.body.empty() || invite.content.sdp) return false;
    sip::message refusal = sip::make_response(invite, status::unsupported_media_type);
    refusal.headers.add("Accept", accepted_bodies);
    runloop_.send(refusal);
    log_answer(invite_log, refusal.status, session);
    return true;
}

// Returns true once a refusal has been sent, so the caller must stop there. No handle exists yet,
// hence the 0 in the logs.
bool st_protocol_rsip_sess_utl::refuses_invite(const received_message& invite) {
    if (refuses_body(invite, 0)) return true;
    const bool has_taker = host_.has_notification_cb();
    // An INVITE without Session-Expires counts as having exactly our minimum and passes. With a
    // minimum of 90, a value of 60 is refused and 90 is taken.
    if (has_taker && seconds_in(invite, "Session-Expires").value_or(host_.min_se) >= host_.min_se) return false;

    sip::message refusal =
        sip::make_response(invite, has_taker ? status::interval_too_small : status::temporarily_unavailable);
    if (has_taker) refusal.headers.add("Min-SE", std::to_string(host_.min_se));
    runloop_.send(refusal);
    log_answer(invite_log, refusal.status, 0);
    if (!has_taker) invite_log.error(" couldnt find service/callback for incoming session");
    return true;
}

void st_protocol_rsip_sess_utl::handleInInvite(const received_message& invite) {
    enter_handler(invite_log.function, 0);
    if (refuses_invite(invite)) return;

    // The number is taken after the refusals, so a refused INVITE uses up no handle.
    const handle session = ++last_handle_;
    const std::optional<std::int32_t> expires = seconds_in(invite, "Session-Expires");
    if (expires) invite_log.status("Reporting session timer value %d for Call=[%zx]", *expires / 2, session);

    // Our half of the dialog's identity is made here, once; send_invite_resp puts this same tag in
    // each answer, and refuses_foreign_dialog compares later re-INVITEs with it.
    sip::name_addr local_party = invite.to;
    local_party.params.set("tag", runloop_.generate_uuid());
    // Our numbering starts from the peer's CSeq: after an INVITE with CSeq 1, next_request gives
    // our first request 2. Without Session-Expires both timer fields stay 0.
    call_record& call = add_call_info({.handle = session,
                                       .invite = {invite},
                                       .local_party = std::move(local_party),
                                       .remote_party = invite.from,
                                       .sequence = invite.cseq,
                                       .session_expires = expires.value_or(0),
                                       .min_se = expires ? host_.min_se : 0});

    invite_log.status(" reporting incoming session Call=[%zx]", session);
    const session_params params = params_of(invite);
    // The owner is told half the interval, 900 for a Session-Expires of 1800, and 0 when no timer
    // was asked for.
    incoming_session incoming{session, params.to_c(), false, call.session_expires / 2};
    // The record is already in place when the owner is told, so the handle can be looked up from
    // then on. If nobody takes the call, the INVITE still gets a final answer before the record
    // goes, and call must not be used after destroy.
    if (!host_.notify(incoming)) {  // the taker has left this very moment
        send_invite_resp(call, call.invite, status::temporarily_unavailable);
        return destroy(session);
    }
    send_trying(invite);
    log_answer(invite_log, status::trying, session);
}

// Goes straight to the run loop and not through send_invite_resp, so the invitation's state stays
// untouched; re-INVITEs use it as well.
void st_protocol_rsip_sess_utl::send_trying(const sip::message& invite) {
    sip::message trying = sip::make_response(invite, status::trying);
    set_allow(trying);
    runloop_.send(std::move(trying));
}

// Answers the call's INVITE and the peer's re-INVITEs alike, and decides whether an answer may
// still go out. The status is recorded only once the answer is complete, so a description that
// fails leaves the invitation as it was for the fallback.
void st_protocol_rsip_sess_utl::send_invite_resp(call_record& call, invitation& answered, int code,
                                                 const session_params* params) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::send_invite_resp");
    // One final answer per INVITE, except that a 200 may be repeated while the owner waits for the
    // ACK. After a 200 a 486 is dropped, and after a 486 a 200 is dropped too.
    const bool repeats_acceptance = code == status::ok && answered.accepted();
    if (!answered.is_open() && !repeats_acceptance)
        return log.status("not sending %d after %d Call=[%zx]", code, answered.final_status, call.handle);

    log.status("creating %d response", code);
    sip::message response = sip::make_response(answered.request, code);
    response.to.params.set("tag", call.local_party.tag());
    // Provisional and 2xx answers, such as 180 and 200, carry our Contact; a 486 does not.
    if (code < status::multiple_choices) response.headers.add("Contact", own_contact(host_.login));
    // Without an offer in the request, ours is in this answer.
    const std::optional<sip::sdp::session> offer = params ? offer_in(answered.request) : std::nullopt;
    // An answer follows the media lines of the offer in their order; an offer of our own keeps the
    // places the session already has.
    const line_places places =
        offer ? line_places{&offer->media, true, status::is_success(code)} : line_places{&call.lines};
    // The fallback passes no params, so describe is skipped and the recursion ends after one
    // level. For a repeated 200 that fails here, the fallback is dropped above and the acceptance
    // stands.
    if (params && !describe(response, *params, places)) {
        // A provisional answer may be left out; a final one may not, or the INVITE would never be answered and the
        // peer's next re-INVITE would be refused as overlapping it.
        if (!status::is_provisional(code)) send_invite_resp(call, answered, status::server_internal_error, nullptr);
        return;
    }
    // Our 200 settles the session's lines, which later offers on either side are laid out by.
    if (code == status::ok) {
        call.add_session_timer(response);
        call.agree_on(response, answered);
    }
    set_allow(response);
    // A 180 or 183 leaves the invitation open, so a later answer or a CANCEL can still end it.
    if (!status::is_provisional(code)) answered.final_status = code;
    runloop_.send(std::move(response));
    log_answer(log, code, call.handle);
}

// Raises the cancel event again for a call that has ended by then, whatever ended it; otherwise it
// does nothing.
void st_protocol_rsip_sess_utl::check_invite(handle session) {
    const call_record* call = find_call(logger("st_protocol_rsip_sess_utl::check_invite"), session);
    if (call && call->terminated) raise_event(st_protocol_session_cancel, session);
}

// The caller check keeps us from answering an INVITE that we sent ourselves. An alert that comes
// after the final answer is dropped by send_invite_resp.
void st_protocol_rsip_sess_utl::alert_invite(handle session, const session_params& params, bool progress) {
    if (call_record* call = find_call(logger("st_protocol_rsip_sess_utl::alert_invite"), session);
        call && !call->caller)
        send_invite_resp(*call, call->invite, progress ? status::session_progress : status::ringing, &params);
}

void st_protocol_rsip_sess_utl::accept_invite(handle session, const session_params& params) {
    if (call_record* call = find_call(logger("st_protocol_rsip_sess_utl::accept_invite"), session);
        call && !call->caller)
        send_invite_resp(*call, call->invite, status::ok, &params);
}

// The owner gets its terminate event in each case, even if the handle is unknown or the INVITE
// already has its answer; the refusal and the ended mark need an open incoming INVITE.
void st_protocol_rsip_sess_utl::reject_invite(handle session, int code) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::reject_invite");
    call_record* call = find_call(log, session);
    if (call && !call->caller && call->invite.is_open()) {
        send_invite_resp(*call, call->invite, refusal_status(log, code));
        call->terminated = true;
    }
    raise_event(st_protocol_session_terminate_ok, session);
}

void st_protocol_rsip_sess_utl::handleInviteAck(call_record& call, const received_message& ack) {
    enter_handler("st_protocol_rsip_sess_utl::handleInviteAck", call.handle);
    // An ACK counts once, for a 2xx and with the INVITE's CSeq. A repeated one, or the ACK of a
    // refusal, raises no event.
    if (call.caller || !call.invite.awaits_ack(ack)) return;
    call.invite.acknowledged = true;
    log_update(call);
    raise_event(st_protocol_session_acknowledge, call.handle);
}

// The CANCEL gets its own 200 whatever it matches; the INVITE it names is then settled separately,
// a re-INVITE first and the call's own after it.
void st_protocol_rsip_sess_utl::handleCancel(call_record& call, const received_message& cancel) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleCancel", call.handle);
    log.status("creating %d response Call=[%zx]", status::ok, call.handle);
    sip::message response = sip::make_response(cancel, status::ok);
    response.to.params.set("tag", call.local_party.tag());
    runloop_.send(std::move(response));
    log.status("sent cancel response %d message for Call=[%zx]", status::ok, call.handle);

    // The peer withdraws its re-INVITE before our answer: the owner must not take it up any more (RFC 3261 section
    // 9.2).
    if (call.remote_update && cancel.branch() == call.remote_update->request.branch() &&
        cancel.cseq == call.remote_update->request.cseq && end_remote_update(call)) {
        log_update(call);
        return raise_event(st_protocol_session_cancel, call.handle);
    }
    // Too late to change anything, or a CANCEL of another INVITE, such as one that was refused as overlapping.
    if (call.caller || !call.invite.is_open() || cancel.branch() != call.invite.request.branch()) return;
    // The INVITE needs a final answer of its own besides the CANCEL's 200. From then on it is no
    // longer open, so a late accept_invite is dropped and a second CANCEL stops at the check
    // above.
    send_invite_resp(call, call.invite, status::request_terminated);
    call.terminated = true;
    log_update(call);
    raise_event(st_protocol_session_cancel, call.handle);
}

}  // namespace st_protocol
