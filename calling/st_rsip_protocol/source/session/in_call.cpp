// Inside a call: media updates by re-INVITE, session refreshes by UPDATE and custom messages by MESSAGE.

#include "quib/sys/system_info.h"
#include "session/sess_utl.h"
#include "sip/builders.h"

namespace st_protocol {

namespace status = sip::status;
using sip::method;

namespace {

// The peer waits for so many seconds at most before it offers again (RFC 3261 section 14.2).
constexpr std::uint32_t longest_retry_after = 10;

}  // namespace

void st_protocol_rsip_sess_utl::update_session(handle session, const session_params& params) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::update_session");
    call_record* call = find_call(log, session);
    if (!call) return;
    // One INVITE at a time in the dialog, in either direction, and none before the call's own is done (RFC 3261
    // section 14.1): the one under way goes on, and its answer is still taken or given.
    const auto under_way = [](const std::optional<invitation>& update) { return update && update->in_progress(); };
    if (call->invite.in_progress() || under_way(call->local_update) || under_way(call->remote_update)) {
        log.status("refusing an update while another is pending Call=[%zx]", session);
        return host_.raise(st_protocol_session_update_fail,
                           session_failure{session, session_cause::update, status::request_pending});
    }

    sip::message request = call->next_request(method::invite);
    log.status("REINVITE calid=%s", request.call_id.c_str());
    call->add_session_timer(request, call->caller ? "uac" : "uas");
    // when it is not, the failure comes back as an answer
    const bool described = describe(request, params, {.lines = &call->lines});
    call->start_local_update(request);
    log_update(*call);
    if (!described) return;
    runloop_.send(std::move(request));
    log.status("Sent Invite message Call=[%zx]", session);
}

void st_protocol_rsip_sess_utl::handleReInviteResponse(call_record& call, const received_message& response) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleReInviteResponse", call.handle);
    log.status("%d response received Call=[%zx]", response.status, call.handle);
    if (status::is_provisional(response.status)) return;

    invitation* update = call.local_update_numbered(response.cseq);
    if (!update || !update->is_open()) {
        log.status("dropping reinvite resp=%d retransmission Call=[%zx]", response.status, call.handle);
        // A 2xx after the update failed here, as at a lost connection, is acknowledged all the same (RFC 3261 sections
        // 13.2.2.4 and 17.1.1.3), or the peer would end the call; so is one to an update before the last, since only
        // the last one's outcome is still to come. The owner has had the outcome of each. The peer has taken that
        // offer: unless a later one has been taken since, its lines are the session's now, since a later offer with
        // fewer would lose the peer places of its own.
        const bool late = update && status::is_success(response.status) && !update->accepted();
        if (late) call.agree_on(update->request, *update);
        if (late || (update && update->acknowledged)) send_ack(call, *update);
        return;
    }
    update->final_status = response.status;

    // The owner acknowledges only what it is told is a success, and only while the call lasts.
    const bool succeeded = response.outcome() == status::ok;
    if (update->accepted() && (!succeeded || call.terminated)) send_ack(call, *update);
    if (call.terminated) {
        return log.status("dropping reinvite resp=%d of an ended call Call=[%zx]", response.status, call.handle);
    }
    // The peer has taken the offer with any 2xx, also one whose answer cannot be read and so fails the update here.
    if (update->accepted()) call.agree_on(update->request, *update);
    if (succeeded) {
        log.status("reporting update session ok Call=[%zx]", call.handle);
        raise_info(st_protocol_session_update_ok, call.handle, response);
    } else {
        log.status("reporting update session fail Call=[%zx]", call.handle);
        raise_failure(st_protocol_session_update_fail, call.handle, session_cause::update, response);
    }
}

void st_protocol_rsip_sess_utl::ack_session_update(handle session) {
    call_record* call = find_call(logger("st_protocol_rsip_sess_utl::ack_session_update"), session);
    if (call && call->local_update && call->local_update->awaits_ack()) send_ack(*call, *call->local_update);
}

void st_protocol_rsip_sess_utl::handleReInvite(call_record& call, const received_message& invite) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleReInvite", call.handle);
    if (refuse_after_end(log, call, invite) || refuses_foreign_dialog(log, call, invite) ||
        refuses_overlapping_invite(log, call, invite) || refuses_body(invite, call.handle))
        return;
    call.remote_update = {invite};
    call.remote_update->offered = ++call.reinvites;
    log_update(call);
    log.status("reporting update session Call=[%zx]", call.handle);
    raise_info(st_protocol_session_update, call.handle, invite);
    send_trying(invite);
    log.status("Sent ReInvite response %d message for Call=[%zx]", status::trying, call.handle);
}

// A To tag that is not ours names a dialog that this call is not (RFC 3261 section 12.2.2).
bool st_protocol_rsip_sess_utl::refuses_foreign_dialog(const quib::log_writer& log, const call_record& call,
                                                       const sip::message& invite) {
    const std::string_view tag = invite.to.tag();
    if (tag.empty() || tag == call.local_party.tag()) return false;
    log.status("sent response %d message for Call=[%zx]", status::call_does_not_exist, call.handle);
    runloop_.send(sip::make_response(invite, status::call_does_not_exist));
    return true;
}

// An INVITE outside the dialog, or one that comes while the call's INVITE or the peer's last re-INVITE still waits
// for its final answer or the ACK of its 2xx, gets a final answer of its own at once and is not reported: a request
// that merges with the call's INVITE is a loop (RFC 3261 section 8.2.2.2); any other may come again after a while
// (sections 14.1 and 14.2), as may one that crosses our own re-INVITE. Taken in before that ACK, it would take the
// place of the accepted one, whose ACK would then match nothing.
bool st_protocol_rsip_sess_utl::refuses_overlapping_invite(const quib::log_writer& log, const call_record& call,
                                                           const sip::message& invite) {
    const bool outside_dialog = invite.to.tag().empty();
    // Both sides ask to change the session at once: 491 has the peer try again after a while.
    if (!outside_dialog && call.local_update && call.local_update->in_progress()) {
        log.status("sent response %d message for Call=[%zx]", status::request_pending, call.handle);
        runloop_.send(sip::make_response(invite, status::request_pending));
        return true;
    }
    const bool pending = call.invite.in_progress() || (call.remote_update && call.remote_update->in_progress());
    if (!outside_dialog && !pending) return false;

    const sip::message& first = call.invite.request;
    const bool merged = outside_dialog && invite.cseq == first.cseq && invite.from.tag() == first.from.tag();
    sip::message refusal = sip::make_response(invite, merged ? status::loop_detected : status::server_internal_error);
    if (!merged)
        refusal.headers.add("Retry-After",
                            std::to_string(quib::sys::random<std::uint32_t>() % (longest_retry_after + 1)));
    log.status("sent response %d message for Call=[%zx]", refusal.status, call.handle);
    runloop_.send(std::move(refusal));
    return true;
}

// RFC 3261 section 13.3.1.4 waits for the ACK of our 2xx while the 2xx is repeated, which here is up to the owner: it
// takes the update as failed once the limit has passed without the ACK, and the call goes on. So the re-INVITE is no
// longer under way for us either, and the next INVITE may start from either side.
void st_protocol_rsip_sess_utl::accept_session_update(handle session, const session_params& params,
                                                      quib::sys::clock::time_point accepted_at) {
    call_record* call = find_call(logger("st_protocol_rsip_sess_utl::accept_session_update"), session);
    if (!call || !call->remote_update) return;
    invitation& update = *call->remote_update;
    send_invite_resp(*call, update, status::ok, &params);
    if (update.accepted() && !update.acknowledged) update.ack_deadline = accepted_at + st_protocol_update_ack_limit;
}

void st_protocol_rsip_sess_utl::reject_session_update(handle session, int code) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::reject_session_update");
    if (call_record* call = find_call(log, session); call && call->remote_update)
        send_invite_resp(*call, *call->remote_update, refusal_status(log, code));
}

void st_protocol_rsip_sess_utl::handleReInviteAck(call_record& call, const received_message& ack) {
    enter_handler("st_protocol_rsip_sess_utl::handleReInviteAck", call.handle);
    if (!call.remote_update || !call.remote_update->awaits_ack(ack)) return;
    call.remote_update->acknowledged = true;
    raise_event(st_protocol_session_update_acknowledge, call.handle);
}

void st_protocol_rsip_sess_utl::refresh_session(handle session) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::refresh_session");
    call_record* call = find_call(log, session);
    if (!call) return;

    sip::message request = call->next_request(method::update);
    log.status("UPDATE callid=%s", request.call_id.c_str());
    call->add_session_timer(request);
    call->refreshes.insert(request.cseq);
    log_update(*call);
    runloop_.send(std::move(request));
    log.status("Sent Session Refresh message Call=[%zx]", session);
}

// The owner has been told that the call ended, and hears nothing of it afterwards; nor does the peer hear that
// the request was taken.
bool st_protocol_rsip_sess_utl::refuse_after_end(const quib::log_writer& log, const call_record& call,
                                                 const sip::message& request) {
    if (!call.terminated) return false;
    runloop_.send(sip::make_response(request, status::call_does_not_exist));
    log.status("sent response %d message for Call=[%zx]", status::call_does_not_exist, call.handle);
    return true;
}

void st_protocol_rsip_sess_utl::accept_in_call(const call_record& call, const sip::message& request) {
    sip::message response = sip::make_response(request, status::ok);
    call.add_session_timer(response);
    set_allow(response);
    runloop_.send(std::move(response));
}

void st_protocol_rsip_sess_utl::handleUpdate(call_record& call, const received_message& update) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleUpdate", call.handle);
    if (refuse_after_end(log, call, update)) return;
    accept_in_call(call, update);
    log.status("sent update response %d message for Call=[%zx]", status::ok, call.handle);
    raise_event(st_protocol_session_timer, call.handle);
}

void st_protocol_rsip_sess_utl::handleUpdateResponse(call_record& call, const received_message& response) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleUpdateResponse", call.handle);
    log.status("Session refresh response=%d Call=[%zx]", response.status, call.handle);
    if (status::is_provisional(response.status)) return;
    const bool awaited = call.refreshes.erase(response.cseq) != 0;
    // The owner has been told that the call ended, and hears nothing of it afterwards.
    if (call.terminated)
        return log.status("dropping refresh resp=%d of an ended call Call=[%zx]", response.status, call.handle);
    if (!awaited) return log.status("dropping refresh resp=%d already failed Call=[%zx]", response.status, call.handle);
    if (response.outcome() == status::ok) return raise_event(st_protocol_session_timer_ok, call.handle);
    raise_failure(st_protocol_session_timer_fail, call.handle, session_cause::session_timer, response);
}

void st_protocol_rsip_sess_utl::send_custom_message(handle session, const rmp::custom_params& custom,
                                                    std::uintptr_t context) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::send_custom_message");
    call_record* call = find_call(log, session);
    if (!call) return;

    // Unlike every other request, a MESSAGE takes its number before the sequence advances.
    sip::message request = call->make_request(method::message);
    ++call->sequence;
    log.status("UPDATE callid=%s", request.call_id.c_str());
    add_custom_params(request, custom);
    call->message_contexts[request.cseq] = context;
    log_update(*call);
    runloop_.send(std::move(request));
    log.status("Sent Session Custom message Call=[%zx]", session);
}

void st_protocol_rsip_sess_utl::handleMessage(call_record& call, const received_message& message) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleMessage", call.handle);
    if (refuse_after_end(log, call, message)) return;
    accept_in_call(call, message);
    raise_data(st_protocol_session_custom_msg, call.handle, message);
}

void st_protocol_rsip_sess_utl::handleMessageResponse(call_record& call, const received_message& response) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleMessageResponse", call.handle);
    if (status::is_provisional(response.status)) return;
    const auto sent = call.message_contexts.extract(response.cseq);
    if (!sent) return log.error("***error*** couldnt find context for the message for Call=[%zx]", call.handle);
    // The answer may come while the call ends: the sender still hears of it.
    const int code = response.outcome();
    log.status("Message response=%d Call=[%zx]", code, call.handle);
    if (code == status::ok)
        return host_.raise(st_protocol_session_custom_msg_ok, custom_msg_result{call.handle, sent.mapped()});
    host_.raise(st_protocol_session_custom_msg_fail,
                session_failure{call.handle, session_cause::request, code, {}, sent.mapped()});
}

// What went out on a lost connection is never answered (RFC 3261 section 8.1.3.1): each of our messages fails as at a
// transport error, and so do our re-INVITE, after which the call may be updated again, and our refreshes.
void st_protocol_rsip_sess_utl::link_lost() {
    for (auto& [session, entry] : sessions_) {
        if (!entry.call || entry.call->terminated) continue;
        call_record& call = *entry.call;
        for (const auto& [cseq, context] : std::exchange(call.message_contexts, {})) {
            host_.raise(st_protocol_session_custom_msg_fail,
                        session_failure{session, session_cause::request, status::service_unavailable, {}, context});
        }
        if (call.local_update && call.local_update->is_open()) {
            call.local_update->final_status = status::service_unavailable;
            host_.raise(st_protocol_session_update_fail,
                        session_failure{session, session_cause::update, status::service_unavailable});
        }
        for ([[maybe_unused]] const std::uint32_t cseq : std::exchange(call.refreshes, {})) {
            host_.raise(st_protocol_session_timer_fail,
                        session_failure{session, session_cause::session_timer, status::service_unavailable});
        }
    }
}

}  // namespace st_protocol
