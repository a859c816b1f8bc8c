// The requests to the protocol service, from the allocation to the in-call messages.

#include "sip/message.h"
#include "system.h"

namespace st_session {
namespace {

using namespace fsm::event;
using namespace std::chrono_literals;
namespace status = sip::status;

}  // namespace

// Joins the parties of the call with the offer, converts them to the C structure and calls the
// given protocol function with it. Further arguments follow the structure, such as the flag for
// alerting. The result is that of the protocol function.
template <class Request, class... More>
bool system::send(Request request, const session_offer& offer, More... more) const {
    const st_protocol::session_params params{parties_, offer.description, offer.custom};
    const st_session_params plain = params.to_c();
    // The structure is a local, so its address holds only until the request returns.
    return request(protocol_, session_, &plain, more...);
}

// A telephone rings for longer.
std::chrono::seconds system::answer_limit() const { return is_pstn_ ? 120s : 60s; }

std::int16_t system::reject_kind_to_status(st_session_reject_kind kind) {
    switch (kind) {
        case st_session_reject_kind::busy: return status::busy_here;
        case st_session_reject_kind::unsupported_media: return status::unsupported_media_type;
        case st_session_reject_kind::not_acceptable: return status::not_acceptable_here;
        case st_session_reject_kind::busy_everywhere: return status::busy_everywhere;
        case st_session_reject_kind::decline: return status::decline;
        // Takes unavailable and any value not listed, so there is a status for each kind. A peer's
        // update that crosses a local one is refused this way.
        default: return status::temporarily_unavailable;
    }
}

// Posts an event instead of releasing here, so that the machine enters its release state first and
// the release runs from there with cause protocol_failure.
void system::report_protocol_fail_self(outcome failure) {
    report_self("report_protocol_fail_self", ev_protocol_fail(std::move(failure)));
}

// Like the protocol failure, but the release that takes this event has cause connect_failure and
// also records the status in the call statistics.
void system::report_connect_fail_self(outcome failure) {
    report_self("report_connect_fail_self", ev_connect_fail(std::move(failure)));
}

// Asks for the allocation with the custom parameters alone. A request that cannot be sent is
// reported to the application as an allocation failure and also ends the attempt to connect.
void system::send_allocate(const rmp::custom_params& custom) {
    is_pstn_ = vokla::is_pstn_call(custom.headers);
    if (send(st_protocol_get_allocation_info, {.custom = custom})) return;

    // Not one of the two timeout codes, so report_allocation_failure sets its flag to true for it.
    constexpr std::int32_t not_sent_status = 1;
    logger("st_session::system::send_allocate").error("****send_allocate Failed");
    report_allocation_failure(not_sent_status);
    // The empty outcome carries reason not_sent and status 0; the code 1 above goes to the
    // callbacks only.
    report_connect_fail_self({});
}

// The flag is false for a request timeout or a server timeout and true for any other code. The
// code itself is passed on unchanged.
void system::report_allocation_failure(std::int32_t code) {
    const st_session_allocation_failure failure{code != status::request_timeout && code != status::server_timeout,
                                                code};
    fire_callbacks(st_session_allocation_failed, &failure);
}

void system::create_outgoing(const session_offer& offer) {
    // Set before the timer is started, because answer_limit() reads it: 120 s for a telephone
    // call, 60 s otherwise. It is worked out here again, as a call may be made without an
    // allocation request.
    is_pstn_ = vokla::is_pstn_call(offer.custom.headers);
    if (send(st_protocol_create_outgoing_session, offer)) return connect_timer.start(answer_limit());
    logger("st_session::system::create_outgoing").error("****create_outgoing Create Outgoing Failed");
    report_connect_fail_self({});
}

// Each ringing or progress message begins the wait for the answer anew. If a call with the 60 s
// limit rings after 50 s, it has until 110 s after the start.
void system::handle_received_provisional(st_session_notify_code code, const session_offer& answer) {
    connect_timer.start(answer_limit());
    notify(code, answer);
}

void system::handle_received_connected(const connected_answer& connected) {
    connect_timer.stop();
    // Both values have to be stored before restart_session_timer(), which takes the length of the
    // wait from them.
    refresher_ = connected.refresher;
    refresh_interval_ = connected.refresh_interval;
    restart_session_timer();
    notify(st_session_connected, connected.answer);
}

void system::acknowledge_outgoing() { st_protocol_acknowledge_outgoing_session(protocol_, session_); }

// The caller may have given up before this service existed to hear of it.
void system::present_incoming() { st_protocol_check_incoming_session(protocol_, session_); }

void system::alert_incoming(const session_offer& offer) { send(st_protocol_alert_incoming_session, offer, false); }

// Once the answer is sent, the call waits for the ACK under the same limit as for an answer. If it
// cannot be sent, the call is released as a protocol failure.
void system::accept_incoming(const session_offer& answer) {
    if (send(st_protocol_accept_incoming_session, answer)) return in_acknowledge_timer_.start(answer_limit());
    logger("st_session::system::accept_incoming").error("****accept_incoming Failed");
    report_protocol_fail_self({});
}

// Runs again for an ACK that arrives when the call is already connected, so the application can be
// notified more than once.
void system::handle_received_acknowledge() {
    in_acknowledge_timer_.stop();
    logger("st_session::system::handle_received_acknowledge")
        .status("handle_received_acknowledge [ACK] Received - Call=%zx", session_);
    notify(st_session_acknowledged);
}

void system::process_local_update(const session_offer& offer) {
    if (send(st_protocol_update_session_media, offer)) return;
    logger("st_session::system::process_local_update").error("****process_local_update Failed");
    // Ends the update but not the call: this event leads back to the connected state, which tells
    // the application.
    report_self("report_local_update_fail_self", ev_local_update_fail(outcome()));
}

void system::handle_received_update_ok(const session_offer& answer) {
    // The application hears of the new media only after the acknowledgement has been taken. If
    // that fails, the call ends instead.
    if (st_protocol_acknowledge_session_update(protocol_, session_)) return notify(st_session_update_ok, answer);
    logger("st_session::system::handle_received_update_ok").error("****st_protocol_acknowledge_session_update Failed");
    report_protocol_fail_self({});
}

// Also called directly when a local update meets a remote one that is still open; the reason is
// then update_pending, and the state does not change.
void system::handle_received_update_fail(const outcome& failure) {
    logger("st_session::system::handle_received_update_fail")
        .status("handle_received_update_fail [UPDATE] Failed - Call=%zx", session_);
    notify(st_session_update_failed, failure);
}

void system::accept_update(const session_offer& answer) {
    constexpr quib::log_writer log = logger("st_session::system::accept_update");
    log.status("accept_update ENTER");
    if (send(st_protocol_accept_session_update, answer)) return;
    log.error("****accept_update Failed");
    report_protocol_fail_self({});
}

// When the application refuses an update, the caller posts ev_remote_update_fail to the front of
// the queue, so that is handled before a protocol failure reported from here.
void system::reject_update(st_session_reject_kind kind) {
    constexpr quib::log_writer log = logger("st_session::system::reject_update");
    const std::int16_t code = reject_kind_to_status(kind);
    log.status("reject_update, with UPDATE Reject Status =[%d]", code);
    if (st_protocol_reject_session_update(protocol_, session_, code)) return;
    log.error("****reject_update Failed");
    report_protocol_fail_self({});
}

void system::send_custom_msg(const custom_message& message) {
    constexpr quib::log_writer log = logger("st_session::system::send_custom_msg");
    const rmp_custom_params plain = message.custom.get();
    // Success means only that the message was handed over; the final result comes later as an
    // event of its own.
    if (st_protocol_send_session_custom_msg(protocol_, session_, &plain, message.context))
        return log.status("send_custom_msg [Sent] - Call=%zx", session_);
    // Reported through the queue, so a failure to send reaches the application by the same
    // callback as a later one, with its context.
    report_self("report_local_custom_msg_fail_self",
                ev_local_custom_msg_fail(st_session_message_result{message.context}));
    log.error("send_custom_msg [FAILED] - Call=%zx", session_);
}

}  // namespace st_session
