#pragma once

#include "session/call_record.h"
#include "transport/runloop.h"

namespace st_protocol {

/// The SIP of every call. An operation on a handle that is unknown, or has no call yet, is logged and refused.
class st_protocol_rsip_sess_utl final : public st_protocol_rsip_runloop_cb {
public:
    using handle = st_protocol_session;

    st_protocol_rsip_sess_utl(system& host, st_protocol_rsip_runloop& runloop);

    // sess_utl.cpp
    handle create();
    void destroy(handle session);
    void set_callstat_handle(handle session, callstat_handle store);
    void process_cb(const received_message& received) override;
    void link_lost() override;

    // outgoing_setup.cpp
    void send_allocation_invite(handle session, const session_params& params);
    void send_invite(handle session, const session_params& params);
    void send_invite_auth(handle session, const session_params& params);
    void ack_invite_response(handle session);

    // incoming_setup.cpp
    void check_invite(handle session);
    void alert_invite(handle session, const session_params& params, bool progress);
    void accept_invite(handle session, const session_params& params);
    void reject_invite(handle session, int status);

    // in_call.cpp
    void update_session(handle session, const session_params& params);
    void ack_session_update(handle session);
    void accept_session_update(handle session, const session_params& params, quib::sys::clock::time_point accepted_at);
    void reject_session_update(handle session, int status);
    void refresh_session(handle session);
    void send_custom_message(handle session, const rmp::custom_params& custom, std::uintptr_t context);

    // release.cpp
    void terminate(handle session);

private:
    struct session_entry {
        callstat_handle statistics = nullptr;
        std::optional<call_record> call;
    };

    session_entry* find_session(const quib::log_writer& log, handle session);
    call_record* find_call(const quib::log_writer& log, handle session);
    call_record& add_call_info(call_record call);
    call_record* get_call_info(const std::string& call_id);
    void remove_call_info(session_entry& entry);
    static void log_update(const call_record& call);
    static quib::log_writer enter_handler(const char* function, handle session);

    void dispatch_request(call_record& call, const received_message& request);
    void dispatch_response(call_record& call, const received_message& response);
    void dispatch_without_call(const received_message& received);
    void answer_other_request(const call_record& call, const received_message& request);

    void raise_event(st_protocol_cb_code code, handle session);
    void raise_data(st_protocol_cb_code code, handle session, const received_message& received);
    void raise_info(st_protocol_cb_code code, handle session, const received_message& received,
                    bool refresher_uac = false, std::int32_t refresh_interval = 0);
    void raise_failure(st_protocol_cb_code code, handle session, session_cause cause, const received_message& response);

    sip::message create_session_request(const session_params& params) const;
    /// Writes the session into the message, its lines in `places` and a line that is off at our own address where it
    /// has none; when it cannot be described the message fails as one that cannot be written, and this is false.
    bool describe(sip::message& message, const session_params& params, line_places places = {});
    /// Gives the call's INVITE the next number and takes it as unanswered again.
    void renumber_invite(call_record& call);
    void resend_invite(call_record& call);
    void send_ack(call_record& call, invitation& accepted);
    void handleAllocateResponse(handle session, const received_message& response);
    void handleInviteResponse(call_record& call, const received_message& response);
    void on_invite_accepted(call_record& call, const received_message& response);
    bool renegotiate_session_timer(call_record& call, const received_message& response);

    void send_invite_resp(call_record& call, invitation& answered, int status, const session_params* params = nullptr);
    void send_trying(const sip::message& invite);
    /// Answers 415 an INVITE whose body describes no session, and is true then.
    bool refuses_body(const received_message& invite, handle session);
    bool refuses_invite(const received_message& invite);
    void handleInInvite(const received_message& invite);
    void handleInviteAck(call_record& call, const received_message& ack);
    void handleCancel(call_record& call, const received_message& cancel);

    /// The status of a refusal that the owner asks for; one that refuses nothing, such as 180, 200 or 700, is 500.
    static int refusal_status(const quib::log_writer& log, int status);
    void accept_in_call(const call_record& call, const sip::message& request);
    /// Answers a request in a call that has ended 481, and is true then.
    bool refuse_after_end(const quib::log_writer& log, const call_record& call, const sip::message& request);
    /// Answers 481 an INVITE whose To tag names another dialog, and is true then.
    bool refuses_foreign_dialog(const quib::log_writer& log, const call_record& call, const sip::message& invite);
    /// Answers an INVITE that would overlap another at once, and is true then.
    bool refuses_overlapping_invite(const quib::log_writer& log, const call_record& call, const sip::message& invite);
    void handleReInvite(call_record& call, const received_message& invite);
    void handleReInviteResponse(call_record& call, const received_message& response);
    void handleReInviteAck(call_record& call, const received_message& ack);
    void handleUpdate(call_record& call, const received_message& update);
    void handleUpdateResponse(call_record& call, const received_message& response);
    void handleMessage(call_record& call, const received_message& message);
    void handleMessageResponse(call_record& call, const received_message& response);

    void add_call_stats(const quib::log_writer& log, handle session, sip::message& message) const;
    void hang_up(call_record& call);
    void hang_up_unwanted(const sip::message& acceptance);
    void handleBye(call_record& call, const received_message& bye);
    /// Answers 487 the peer's re-INVITE that has no final answer yet, and is true then.
    bool end_remote_update(call_record& call);

    system& host_;
    st_protocol_rsip_runloop& runloop_;
    std::map<handle, session_entry> sessions_;
    std::map<std::string, handle> calls_;        // by Call-ID
    std::map<std::string, handle> allocations_;  // by Call-ID, until the final answer
    handle last_handle_ = 0;
};

}  // namespace st_protocol
