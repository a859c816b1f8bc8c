// The host's life, and its links to the protocol service below and the owner above.

#include "system.h"

#include "quib/text.h"

namespace st_session {
namespace {

using namespace fsm::event;
using st_common::posts;

// From st_protocol_allocation_ok on.
constexpr const char* protocol_code_names[] = {
    "st_protocol_allocation_ok",       "st_protocol_allocation_fail",       "st_protocol_session_trying",
    "st_protocol_session_ringing",     "st_protocol_session_progress",      "st_protocol_session_authenticating",
    "st_protocol_session_connected",   "st_protocol_session_connect_fail",  "st_protocol_session_acknowledge",
    "st_protocol_session_cancel",      "st_protocol_session_terminate",     "st_protocol_session_terminate_ok",
    "st_protocol_session_update",      "st_protocol_session_acknowledge",   "st_protocol_session_update_ok",
    "st_protocol_session_update_fail", "st_protocol_session_timer",         "st_protocol_session_timer_ok",
    "st_protocol_session_timer_fail",  "st_protocol_session_custom_msg_ok", "st_protocol_session_custom_msg_fail",
    "st_protocol_session_custom_msg"};

// A refused request and a failed session refresh keep their own reason; the default turns any
// other cause, including one added to the enum later, into release_reason::other.
release_reason failure_kind_to_reason(st_protocol::session_cause kind) {
    switch (kind) {
        case st_protocol::session_cause::session_timer: return release_reason::session_timer;
        case st_protocol::session_cause::request: return release_reason::refused;
        default: return release_reason::other;
    }
}

// The data of a protocol callback, copied out as the record that its code carries.
struct protocol_report {
    // The cast checks nothing: Record has to be the type that goes with the code in
    // post_event_for, or memory is read as the wrong type. The reference points into the caller's
    // data, so an event has to copy what it needs during the callback.
    template <class Record>
    const Record& as() const {
        return *static_cast<const Record*>(data);
    }

    rmp::custom_params custom() const { return rmp::custom_params(as<st_protocol::session_data>().custom); }

    session_offer offer() const {
        const auto& info = as<st_protocol::session_info>();
        return session_offer::from(info.description, info.custom);
    }

    connected_answer connected() const {
        const auto& info = as<st_protocol::session_info>();
        return {offer(), info.refresher_uac, std::chrono::seconds(info.refresh_interval)};
    }

    outcome failure() const {
        const auto& failed = as<st_protocol::session_failure>();
        return {failure_kind_to_reason(failed.cause), failed.status, rmp::custom_params(failed.custom)};
    }

    const void* data;
};

// Nothing is acted on here. The code becomes an event in the queue, which the machine's thread
// handles later, so the states are not touched from the thread on which the protocol service
// calls.
void post_event_for(const system& host, int code, protocol_report report) {
    switch (code) {
        case st_protocol_allocation_ok: return host.post(ev_allocation_ok(report.custom()));
        case st_protocol_allocation_fail:
            return host.post(ev_allocation_fail(report.as<st_protocol::allocation_failure>().status));
        case st_protocol_session_trying: return host.post(ev_out_trying());
        case st_protocol_session_ringing: return host.post(ev_out_ringing(report.offer()));
        case st_protocol_session_progress: return host.post(ev_out_progress(report.offer()));
        case st_protocol_session_authenticating: return host.post(ev_out_auth_challenge(report.custom()));
        case st_protocol_session_connected: return host.post(ev_out_connected(report.connected()));
        case st_protocol_session_connect_fail: return host.post(ev_connect_fail(report.failure()));
        // Both kinds of ACK become one event, and the state that receives it gives it its meaning:
        // state_in_connecting moves to state_connected, while state_remote_updating handles it as
        // the answer to its acceptance.
        case st_protocol_session_acknowledge:
        case st_protocol_session_update_acknowledge: return host.post(ev_in_acknowledge());
        case st_protocol_session_cancel: return host.post(ev_in_cancel());
        case st_protocol_session_terminate: return host.post(ev_remote_release(report.custom()));
        case st_protocol_session_terminate_ok: return host.post(ev_local_release_ok());
        case st_protocol_session_update: return host.post(ev_remote_update(report.offer()));
        case st_protocol_session_update_ok: return host.post(ev_local_update_ok(report.offer()));
        case st_protocol_session_update_fail: return host.post(ev_local_update_fail(report.failure()));
        case st_protocol_session_timer: return host.post(ev_session_timer());
        case st_protocol_session_timer_ok: return host.post(ev_session_timer_ok());
        case st_protocol_session_timer_fail: return host.post(ev_session_timer_fail(report.failure()));
        case st_protocol_session_custom_msg_ok:
            return host.post(
                ev_local_custom_msg_ok(st_session_message_result{report.as<st_protocol::custom_msg_result>().context}));
        // The context is read from session_failure here and from custom_msg_result above, so the
        // owner can match either result to its message. The status of the failure is not passed
        // on.
        case st_protocol_session_custom_msg_fail:
            return host.post(
                ev_local_custom_msg_fail(st_session_message_result{report.as<st_protocol::session_failure>().context}));
        case st_protocol_session_custom_msg: return host.post(ev_remote_custom_msg(report.custom()));
        default: return;
    }
}

st_protocol_session session_for(const tag_st_session_create_info& info) {
    const st_protocol_session session = info.direction == st_session_direction::outgoing
                                            ? st_protocol_create_session_handle(info.protocol_handle)
                                            : info.incoming_session;
    // An incoming call without a session and an outgoing one for which none could be created meet
    // the same check. It runs in the initializer list, before attach_protocol uses either handle.
    if (!session || !info.protocol_handle)
        quib::error_site(machine_log).raise("Could not create Session Internal Handle");
    return session;
}

}  // namespace

system::system(quib::sf::event_queue& queue, const tag_st_session_create_info& info)
    : system_base(queue, machine_log),
      direction(info.direction),
      connect_timer(queue, posts<ev_out_connect_timeout>,
                    {"st_session", "connect", "st_session::g_st_ConnectCallback", "g_st_ConnectCallback,"}),
      protocol_(info.protocol_handle),
      session_(session_for(info)),
      parties_{vokla::to_string(info.local_user), vokla::to_string(info.local_name), vokla::to_string(info.remote_user),
               vokla::to_string(info.remote_name)},
      disconnect_timer_(
          queue, posts<ev_local_release_timeout>,
          {"st_session", "disconnect", "st_session::g_st_DisconnectCallback", "g_st_DisconnectCallback,"}),
      in_acknowledge_timer_(
          queue, posts<ev_in_acknowledge_timeout>,
          {"st_session", "in_acknowledge", "st_session::g_st_InAcknowledgeCallback", "g_st_InAcknowledgeCallback,"}),
      session_timer_(queue, posts<ev_session_timer_expired>,
                     {"st_session", "session", "st_session::g_st_SessionTimerCallback", "g_st_SessionTimerCallback,"}) {
    // Has to precede attach_protocol, which hands callstat() to the protocol session. Attaching
    // comes last because callbacks may arrive from then on, and they read session_ and post to the
    // queue.
    set_callstat(info.callstat);
    attach_protocol();
}

system::~system() { detach_protocol(); }

void system::attach_protocol() {
    st_protocol_set_callstat_handle(protocol_, session_, callstat());
    cookie_ = st_protocol_register_cb(protocol_, st_sess_protocol_callback_fn, this);
}

void system::detach_protocol() {
    // The callback holds a bare pointer to this object, so it is unregistered before the session
    // goes. The session is destroyed for both directions: an incoming one that was handed over in
    // info belongs to the host as well.
    st_protocol_unregister_cb(protocol_, cookie_);
    st_protocol_destroy_session_handle(protocol_, session_);
}

void system::st_sess_protocol_callback_fn(int code, void* data, void* context) {
    constexpr quib::log_writer log = logger("st_session::st_sess_protocol_callback_fn");
    log.status("st_sess_protocol_callback_fn [code =%d, ctx =%p]", code, context);
    // Also keeps the index into the names in bounds: the first code gives 0 and
    // st_protocol_session_custom_msg 21, the last entry. A new code needs its name at the same
    // place in the table.
    if (code < st_protocol_allocation_ok || code > st_protocol_session_custom_msg) return;
    log.status("%s", protocol_code_names[code - st_protocol_allocation_ok]);

    const auto& self = *static_cast<system*>(context);
    // The registration is for the whole protocol handle, so a report may concern another session
    // and is then dropped. The read relies on each record beginning with its session handle.
    if (*static_cast<st_protocol_session*>(data) == self.session_) post_event_for(self, code, {data});
}

void system::notify(st_session_notify_code code, const rmp::custom_params& custom) {
    // This struct lives on the stack for the length of the callbacks, so an owner that wants the
    // data later has to copy it while it is being called.
    const rmp_custom_params plain = custom.get();
    fire_callbacks(code, &plain);
}

void system::notify(st_session_notify_code code, const session_offer& offer) {
    const st_session_offer plain{offer.description.to_c(), offer.custom.get()};
    fire_callbacks(code, &plain);
}

void system::notify(st_session_notify_code code, const outcome& ended) {
    const st_session_failure plain{ended.reason, ended.status, ended.custom.get()};
    fire_callbacks(code, &plain);
}

void system::log_report(const char* name) {
    // The formatted name is a temporary that lasts to the end of the statement. The writer is used
    // within it, since one kept in a variable could be left with a dangling c_str().
    logger(quib::format("st_session::system::%s", name).c_str()).status("system::%s", name);
}

}  // namespace st_session
