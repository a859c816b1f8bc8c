// The end of a call, from either side.

#include "session/sess_utl.h"
#include "sip/builders.h"

namespace st_protocol {
namespace {

namespace status = sip::status;

constexpr quib::log_writer terminate_log = logger("st_protocol_rsip_sess_utl::terminate");

}  // namespace

// For a known handle the owner gets st_protocol_session_terminate_ok in each case, even with no
// call or one already ended, so it can wait for that event. An unknown handle is just logged.
void st_protocol_rsip_sess_utl::terminate(handle session) {
    session_entry* entry = find_session(terminate_log, session);
    if (!entry) return;

    if (!entry->call) {
        terminate_log.debug("Nothing to do for Call=[%zx]", session);
    } else if (entry->call->terminated) {
        terminate_log.status("already terminated Call=[%zx]", session);
    } else {
        hang_up(*entry->call);
        terminate_log.status("reporting  st_protocol_session_terminate_ok for Call=[%zx]", session);
    }
    raise_event(st_protocol_session_terminate_ok, session);
}

// Picks the message by how far the INVITE got: BYE once it is accepted, CANCEL for our own
// unanswered one, 486 for the peer's. The record stays, so that late messages still find the call.
void st_protocol_rsip_sess_utl::hang_up(call_record& call) {
    call.terminated = true;
    // The peer's open re-INVITE gets its 487 before our BYE leaves.
    end_remote_update(call);
    if (call.invite.accepted()) {
        // An accepted INVITE of ours needs its ACK even when the call is given up at once, so one
        // is sent ahead of the BYE unless the call is already connected.
        if (call.caller && !call.connected()) send_ack(call, call.invite);
        sip::message bye = call.next_request(sip::method::bye);
        terminate_log.status("BYE callid=%s", bye.call_id.c_str());
        bye.headers.add("Supported", "timer");
        add_call_stats(terminate_log, call.handle, bye);
        runloop_.send(std::move(bye));
        terminate_log.status("Sent BYE message Call=[%zx]", call.handle);
    } else if (call.caller) {
        // Built from the stored INVITE, since a CANCEL has to match the request it stops.
        sip::message cancel = sip::make_cancel(call.invite.request);
        cancel.headers.add("Supported", "timer");
        set_allow(cancel);
        runloop_.send(std::move(cancel));
        terminate_log.status("Sent CANCEL message Call=[%zx]", call.handle);
    } else {
        send_invite_resp(call, call.invite, status::busy_here);
        terminate_log.status("Sent 486 message Call=[%zx]", call.handle);
    }
    log_update(call);
}

// Somebody has answered a call that we have forgotten, and would otherwise wait in it.
void st_protocol_rsip_sess_utl::hang_up_unwanted(const sip::message& acceptance) {
    // A throwaway record that lets hang_up do the work. As caller of an INVITE answered with 200
    // and not yet acknowledged, it takes the path of ACK and then BYE. It is not entered in
    // calls_.
    call_record call{.caller = true,
                     .invite = {acceptance, acceptance.status},
                     .local_party = acceptance.from,
                     .remote_party = acceptance.to,
                     .sequence = acceptance.cseq};
    // The stored message is a response, so it is given a target and stripped of the peer's headers
    // before requests are derived from it.
    call.invite.request.request_uri = acceptance.to.uri;
    call.invite.request.headers.clear();
    hang_up(call);
}

void st_protocol_rsip_sess_utl::add_call_stats(const quib::log_writer& log, handle session,
                                               sip::message& message) const {
    // Without a session or a statistics store the message goes out all the same, just without the
    // header.
    const auto entry = sessions_.find(session);
    if (entry == sessions_.end() || !entry->second.statistics)
        return log.error("Couldn't find stats handle in map ***error adding callstats");
    std::string summary;
    callstat_summary(entry->second.statistics, summary);
    message.headers.add("O-Call-Stats", summary);
    log.status("Added callstats=%s", summary.c_str());
}

void st_protocol_rsip_sess_utl::handleBye(call_record& call, const received_message& bye) {
    const auto log = enter_handler("st_protocol_rsip_sess_utl::handleBye", call.handle);
    // A BYE that crosses ours still gets its 200, but the owner has already been told of the end.
    const bool told = std::exchange(call.terminated, true);
    log_update(call);

    log.status("st_protocol_rsip_sess_utl::handleBye creating %d response Call=[%zx]", status::ok, call.handle);
    sip::message response = sip::make_response(bye, status::ok);
    add_call_stats(log, call.handle, response);
    runloop_.send(std::move(response));
    log.status("sent bye response %d message for Call=[%zx]", status::ok, call.handle);

    // For an incoming call that we had not answered yet, the INVITE is still waiting and gets 487
    // besides the 200 for the BYE. An INVITE of our own is for the peer to answer.
    if (!call.caller && call.invite.is_open()) send_invite_resp(call, call.invite, status::request_terminated);
    end_remote_update(call);
    if (!told) raise_data(st_protocol_session_terminate, call.handle, bye);
}

// The peer's re-INVITE still gets its final answer when the dialog ends before we gave one (RFC 3261 section 15.1.2);
// else its transaction would wait until it expires.
bool st_protocol_rsip_sess_utl::end_remote_update(call_record& call) {
    // Covers both a call without a re-INVITE from the peer and one whose re-INVITE has its final
    // answer, so callers need not check first.
    if (!call.remote_update || !call.remote_update->is_open()) return false;
    send_invite_resp(call, *call.remote_update, status::request_terminated);
    return true;
}

}  // namespace st_protocol
