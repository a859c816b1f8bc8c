// Handles, call records, and the way from a received message to its handler.

#include "session/sess_utl.h"

#include "sip/builders.h"

namespace st_protocol {
namespace {

namespace status = sip::status;
using sip::method;

constexpr quib::log_writer dispatch_log = logger("st_protocol_rsip_sess_utl::process_cb");

}  // namespace

st_protocol_rsip_sess_utl::st_protocol_rsip_sess_utl(system& host, st_protocol_rsip_runloop& runloop)
    : host_(host), runloop_(runloop) {
    // Hands the run loop a reference to this object, through which received messages reach
    // process_cb.
    runloop.set_sess_utl(*this);
}

st_protocol_session st_protocol_rsip_sess_utl::create() {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::create");
    log.status("entering function");
    // The counter is raised first, so handles start at 1 and 0 stays free to mean that none was
    // created.
    sessions_.try_emplace(++last_handle_);
    log.status("username=%s Call=[%zx]", host_.login.user.c_str(), last_handle_);
    return last_handle_;
}

// Forgets the session without sending anything; an active call has to be terminated first. If a
// 200 to its INVITE still arrives, no call is found and hang_up_unwanted ends it.
void st_protocol_rsip_sess_utl::destroy(handle session) {
    session_entry* entry = find_session(logger("st_protocol_rsip_sess_utl::destroy"), session);
    if (!entry) return;
    remove_call_info(*entry);
    // Probes of this session that still wait for an answer go too, or that answer would raise an
    // event for a handle that no longer exists.
    std::erase_if(allocations_, [&](const auto& allocation) { return allocation.second == session; });
    sessions_.erase(session);
}

void st_protocol_rsip_sess_utl::set_callstat_handle(handle session, callstat_handle store) {
    if (session_entry* entry = find_session(logger("st_protocol_rsip_sess_utl::set_callstat_handle"), session))
        entry->statistics = store;
}

st_protocol_rsip_sess_utl::session_entry* st_protocol_rsip_sess_utl::find_session(const quib::log_writer& log,
                                                                                  handle session) {
    log.status("Call=[%zx]", session);
    log.status("username=%s", host_.login.user.c_str());
    const auto found = sessions_.find(session);
    if (found != sessions_.end()) return &found->second;
    log.status("invalid session handle Call=[%zx]", session);
    return nullptr;
}

// Returns null both for an unknown handle and for a session without a call, each with its own log
// line. The pointer leads into the session entry and is stale once the call is removed or
// replaced.
call_record* st_protocol_rsip_sess_utl::find_call(const quib::log_writer& log, handle session) {
    session_entry* entry = find_session(log, session);
    if (entry && entry->call) return &*entry->call;
    if (entry) log.error("***error*** couldnt find session service handle dropping message Call=[%zx]", session);
    return nullptr;
}

// Keeps sessions_ and calls_ in step: a session holds at most one call, and its Call-ID leads back
// to the handle. A previous call is removed first, or its Call-ID would lead to the new record.
call_record& st_protocol_rsip_sess_utl::add_call_info(call_record call) {
    session_entry& entry = sessions_[call.handle];
    remove_call_info(entry);
    // Refers into the parameter, so it must not be used after the move in the last line.
    const std::string& call_id = call.invite.request.call_id;
    calls_.emplace(call_id, call.handle);
    logger("st_protocol_rsip_sess_utl::add_call_info")
        .status("added map for callid callid=[%s], info=[%s]", call_id.c_str(), call.log_text().c_str());
    return entry.call.emplace(std::move(call));
}

call_record* st_protocol_rsip_sess_utl::get_call_info(const std::string& call_id) {
    constexpr quib::log_writer log = logger("st_protocol_rsip_sess_utl::get_call_info");
    const auto found = calls_.find(call_id);
    if (found == calls_.end()) {
        log.status("match not found callid=[%s]", call_id.c_str());
        return nullptr;
    }
    // Relies on an entry in calls_ going with a session that has a call. Whoever erases a session
    // or resets its call must go through remove_call_info, or at() throws or an empty optional is
    // read.
    call_record& call = *sessions_.at(found->second).call;
    log.status("match found callid=[%s], info=[%s]", call_id.c_str(), call.log_text().c_str());
    return &call;
}

void st_protocol_rsip_sess_utl::remove_call_info(session_entry& entry) {
    if (!entry.call) return;
    const std::string& call_id = entry.call->invite.request.call_id;
    logger("st_protocol_rsip_sess_utl::remove_call_info").status("removed from map callid=[%s]", call_id.c_str());
    // The map entry goes first, because call_id refers into the record that reset destroys.
    calls_.erase(call_id);
    entry.call.reset();
}

void st_protocol_rsip_sess_utl::log_update(const call_record& call) {
    logger("st_protocol_rsip_sess_utl::update_call_info")
        .status("updated map for callid callid=[%s], info=[%s]", call.invite.request.call_id.c_str(),
                call.log_text().c_str());
}

int st_protocol_rsip_sess_utl::refusal_status(const quib::log_writer& log, int status) {
    // 486 passes unchanged, as do the other codes from 300 up to the highest.
    if (status >= status::multiple_choices && status <= status::highest) return status;
    // Else the peer would be told that we accept, or ring, or be sent what is no SIP; 0 even reads as a request.
    log.error("refusing with %d in place of %d, which refuses nothing", status::server_internal_error, status);
    return status::server_internal_error;
}

// Logs the entry and returns a writer under the same name, so a handler names itself once.
quib::log_writer st_protocol_rsip_sess_utl::enter_handler(const char* function, handle session) {
    logger(function).status("entering function Call=[%zx]", session);
    return logger(function);
}

// Entry point for what the run loop receives. The Call-ID decides first: with a call, the message
// goes on as request or response; without one, it may be a new call, an allocation answer or a
// stray.
void st_protocol_rsip_sess_utl::process_cb(const received_message& received) {
    dispatch_log.status("recd message");
    call_record* call = get_call_info(received.call_id);
    if (!call)
        dispatch_without_call(received);
    else if (received.is_request())
        dispatch_request(*call, received);
    else
        dispatch_response(*call, received);
}

void st_protocol_rsip_sess_utl::dispatch_request(call_record& call, const received_message& request) {
    dispatch_log.status("recd message = %d Call=[%zx]", static_cast<int>(request.method()), call.handle);
    switch (request.method()) {
        // The first ACK arrives while the call is not yet connected and completes the initial
        // INVITE; later ones belong to a re-INVITE.
        case method::ack: return call.connected() ? handleReInviteAck(call, request) : handleInviteAck(call, request);
        case method::bye: return handleBye(call, request);
        case method::cancel: return handleCancel(call, request);
        case method::invite: return handleReInvite(call, request);
        case method::message: return handleMessage(call, request);
        case method::update: return handleUpdate(call, request);
        default: return answer_other_request(call, request);
    }
}

// OPTIONS asks what we take (RFC 3261 section 11.2), and any other request gets its refusal, or its transaction would
// wait for an answer until it expires, which many peers take for the end of the dialog.
void st_protocol_rsip_sess_utl::answer_other_request(const call_record& call, const received_message& request) {
    // The end of the call is checked first, so that even OPTIONS is not answered with 200 in a
    // call that is over.
    if (refuse_after_end(dispatch_log, call, request)) return;
    sip::message response =
        sip::make_response(request, request.method() == method::options ? status::ok : status::method_not_allowed);
    set_allow(response);
    dispatch_log.status("sent response %d message for Call=[%zx]", response.status, call.handle);
    runloop_.send(std::move(response));
}

void st_protocol_rsip_sess_utl::dispatch_response(call_record& call, const received_message& response) {
    dispatch_log.status("recd response for message = %d Call=[%zx]", static_cast<int>(response.method()), call.handle);
    switch (response.method()) {
        // Answers to BYE and CANCEL are just logged, since hang_up marked the call as terminated
        // when it sent them.
        case method::bye: enter_handler("st_protocol_rsip_sess_utl::handleByeResponse", call.handle); return;
        case method::cancel: enter_handler("st_protocol_rsip_sess_utl::handleCancelResponse", call.handle); return;
        case method::message: return handleMessageResponse(call, response);
        case method::update: return handleUpdateResponse(call, response);
        case method::invite:
            // The number tells our initial INVITE from a later re-INVITE with the same Call-ID. If
            // the INVITE was resent as 2, an answer numbered 1 goes to the other handler and
            // cannot change its state.
            if (call.caller && response.cseq == call.invite.request.cseq) return handleInviteResponse(call, response);
            return handleReInviteResponse(call, response);
        default: return;
    }
}

void st_protocol_rsip_sess_utl::dispatch_without_call(const received_message& received) {
    const bool invite = received.method() == method::invite;
    // An empty To tag marks an INVITE that opens a dialog. One with a tag claims a dialog that we
    // do not have and falls through to the 481 below.
    if (invite && received.is_request() && received.to.tag().empty()) {
        dispatch_log.status("Incoming invite");
        return handleInInvite(received);
    }
    // There is no return here: if the Call-ID belongs to an allocation probe, the search below
    // must still find it and report the failed allocation.
    if (invite && sip::status::is_success(received.status)) hang_up_unwanted(received);

    if (const auto allocation = allocations_.find(received.call_id);
        allocation != allocations_.end() && !received.is_request()) {
        dispatch_log.status("Allocate response");
        return handleAllocateResponse(allocation->second, received);
    }
    dispatch_log.error("***error*** couldnt find session service handle dropping message ");
    // An ACK takes no answer in SIP, and answering a response would make no sense, so these two
    // are dropped with the log line.
    if (received.is_request() && received.method() != method::ack)
        runloop_.send(sip::make_response(received, sip::status::call_does_not_exist));
}

void st_protocol_rsip_sess_utl::raise_event(st_protocol_cb_code code, handle session) {
    host_.raise(code, session_event{session});
}

// The extracted parameters are temporaries that last until the end of this statement, so the
// pointer in the event is for use during raise and not to be kept. The same holds for raise_info
// and raise_failure.
void st_protocol_rsip_sess_utl::raise_data(st_protocol_cb_code code, handle session, const received_message& received) {
    host_.raise(code, session_data{session, extract_custom_params(received).get()});
}

void st_protocol_rsip_sess_utl::raise_info(st_protocol_cb_code code, handle session, const received_message& received,
                                           bool refresher_uac, std::int32_t refresh_interval) {
    host_.raise(code, session_info{session, extract_sdp_params(received).to_c(), extract_custom_params(received).get(),
                                   refresher_uac, refresh_interval});
}

void st_protocol_rsip_sess_utl::raise_failure(st_protocol_cb_code code, handle session, session_cause cause,
                                              const received_message& response) {
    host_.raise(code, session_failure{session, cause, response.outcome(), extract_custom_params(response).get()});
}

}  // namespace st_protocol
