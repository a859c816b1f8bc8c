// The SIP protocol service: registration, subscriptions and calls over one TCP connection.
//
// Any thread may call these functions. Those that return bool only say that the request was queued, which it is
// for every service handle but null; the outcome is a callback code. Records are copied before a function returns.
// Callbacks run on the service's thread, and their data is valid only during the call.
#pragma once

#include <chrono>

#include "quib/sf/system.h"
#include "st_protocol/records.h"

namespace st_protocol {
class service;
}
using st_protocol_handle = st_protocol::service*;

/// Numbers that are never used twice, so that a stale one is refused. 0 is none.
using st_protocol_session = std::uintptr_t;
using st_protocol_subscription = std::uintptr_t;

using st_protocol_callback_fn = quib::sf::callback_fn;

struct tag_st_protocol_create_info {
    std::int32_t thread_mode;  ///< a quib::sys::thread_priority
    std::int32_t required_major;
    std::int32_t required_minor;
    std::int32_t reserved;
    bool detailed_log;
    counted_string local_address;  ///< only handed back by st_protocol_get_local_ip: the list of SIP servers
    bool use_tcp;                  ///< the transport is TCP either way
    rmp_array custom_types;        ///< of counted_string; carried only, since body parts of any type are passed on
    std::int32_t session_expires;  ///< seconds; when negative, this and `min_se` are both 90
    std::int32_t min_se;           ///< seconds; when negative, 90
    vokla_proxy_info proxy;
    callstat_handle callstat;  ///< gets the traffic report; must outlive the service
};

/// Every registered callback gets every code but 7, and picks its own by their handles.
enum st_protocol_cb_code : int {
    st_protocol_register_ok = 0,                ///< register_ok_info
    st_protocol_register_fail = 1,              ///< register_failure
    st_protocol_register_authenticating = 2,    ///< counted_string: the nonce in double quotes
    st_protocol_register_connection_fail = 3,   ///< connection_failure
    st_protocol_network_connected = 4,          ///< never raised
    st_protocol_unregister_ok = 5,              ///< no data
    st_protocol_unregister_fail = 6,            ///< no data
    st_protocol_register_incoming_session = 7,  ///< incoming_session; to the notification callback only
    st_protocol_subscribe_ok = 8,               ///< subscription_event, as for the next three
    st_protocol_subscribe_fail = 9,
    st_protocol_subscribe_notification = 10,
    st_protocol_unsubscribe_ok = 11,
    st_protocol_allocation_ok = 12,               ///< session_data
    st_protocol_allocation_fail = 13,             ///< allocation_failure
    st_protocol_session_trying = 14,              ///< session_event
    st_protocol_session_ringing = 15,             ///< session_info
    st_protocol_session_progress = 16,            ///< session_info
    st_protocol_session_authenticating = 17,      ///< session_data
    st_protocol_session_connected = 18,           ///< session_info
    st_protocol_session_connect_fail = 19,        ///< session_failure
    st_protocol_session_acknowledge = 20,         ///< session_event
    st_protocol_session_cancel = 21,              ///< session_event; also when the peer withdraws its re-INVITE
    st_protocol_session_terminate = 22,           ///< session_data
    st_protocol_session_terminate_ok = 23,        ///< session_event
    st_protocol_session_update = 24,              ///< session_info
    st_protocol_session_update_acknowledge = 25,  ///< session_event
    st_protocol_session_update_ok = 26,           ///< session_info
    st_protocol_session_update_fail = 27,         ///< session_failure
    st_protocol_session_timer = 28,               ///< session_event
    st_protocol_session_timer_ok = 29,            ///< session_event
    st_protocol_session_timer_fail = 30,          ///< session_failure
    st_protocol_session_custom_msg_ok = 31,       ///< custom_msg_result
    st_protocol_session_custom_msg_fail = 32,     ///< session_failure
    st_protocol_session_custom_msg = 33           ///< session_data
};

namespace st_protocol {

struct register_ok_info {
    bool registered;
    counted_string local_address;  ///< the connection's
    std::uint16_t server_port;
    rmp_custom_params custom;
};

enum class register_cause : std::int32_t { no_challenge = 0, timeout = 1, unavailable = 2, forbidden = 3, other = 4 };

struct register_failure {
    register_cause cause;
    std::uint32_t retry_after;  ///< seconds, or 0
    rmp_custom_params custom;
};

struct connection_failure {
    std::int32_t reason;  ///< always 0
};

/// The receiver owns the session and must destroy its handle.
struct incoming_session {
    st_protocol_session session;
    st_session_params params;
    bool refresher_uac;
    std::int32_t refresh_interval;  ///< half of Session-Expires in seconds, or 0
};

struct subscription_event {
    st_protocol_subscription subscription;
    rmp_custom_params custom;  ///< of a NOTIFY
};

// The data of each code from 12 on starts with the session's handle.

struct session_event {
    st_protocol_session session;
};

struct session_data {
    st_protocol_session session;
    rmp_custom_params custom;
};

struct allocation_failure {
    st_protocol_session session;
    std::int32_t status;
};

struct session_info {
    st_protocol_session session;
    st_session_description description;
    rmp_custom_params custom;
    bool refresher_uac;             ///< only when the call connects, as is the interval
    std::int32_t refresh_interval;  ///< half of Session-Expires in seconds, or 0
};

enum class session_cause : std::int32_t { session_timer = 3, request = 4, update = 5 };

struct session_failure {
    st_protocol_session session;
    session_cause cause;
    std::int32_t status;
    rmp_custom_params custom;
    std::uintptr_t context;  ///< of a custom message
};

struct custom_msg_result {
    st_protocol_session session;
    std::uintptr_t context;
};

}  // namespace st_protocol

// Life cycle: create, register the callbacks, start, register, ..., destroy the registration, stop, destroy.

/// Null on failure.
st_protocol_handle st_protocol_create(const tag_st_protocol_create_info* info);
/// Refused, with false, on the service's own thread, as in its callbacks.
bool st_protocol_destroy(st_protocol_handle service);
void st_protocol_start(st_protocol_handle service);
/// Overtakes the queued requests, which are dropped, and waits.
bool st_protocol_stop(st_protocol_handle service);
/// Both wait, but not in a callback: there registering gives 0, and a callback removed may still be called for the
/// rest of the current event.
quib::callback_cookie st_protocol_register_cb(st_protocol_handle service, st_protocol_callback_fn function,
                                              void* context);
bool st_protocol_unregister_cb(st_protocol_handle service, quib::callback_cookie cookie);
/// Installs the one callback for incoming calls; false when there is one already. Without it they are answered 480.
bool st_protocol_set_notification_cb(st_protocol_handle service, st_protocol_callback_fn function, void* context);
/// Removes it, and waits for a call of it that is under way.
void st_protocol_clear_notification_cb(st_protocol_handle service);
/// Copies the create-info's `local_address`, or the empty text unless the buffer has two bytes to spare.
void st_protocol_get_local_ip(st_protocol_handle service, char* buffer, std::int32_t length);

// Registration.

void st_protocol_create_register(st_protocol_handle service, const st_login_info* login,
                                 const rmp_custom_params* custom);
/// Opens a new connection, in place of any earlier one.
bool st_protocol_register(st_protocol_handle service, const st_login_info* login, const rmp_custom_params* custom);
bool st_protocol_register_auth_response(st_protocol_handle service, const rmp_custom_params* answer);
bool st_protocol_register_refresh(st_protocol_handle service);
bool st_protocol_register_keepalive(st_protocol_handle service);
bool st_protocol_unregister(st_protocol_handle service);
/// Closes the connection, and waits, unless the service's own thread calls it: then it closes after the current event.
void st_protocol_destroy_register(st_protocol_handle service);

// Subscriptions.

/// Waits. 0 on failure, such as a package that is not a token or a negative expiry.
st_protocol_subscription st_protocol_create_subscription(st_protocol_handle service, const st_subscribe_params* params);
bool st_protocol_subscribe(st_protocol_handle service, st_protocol_subscription subscription);
/// Sends nothing; later NOTIFYs are answered 481.
bool st_protocol_unsubscribe(st_protocol_handle service, st_protocol_subscription subscription);
void st_protocol_destroy_subscription(st_protocol_handle service, st_protocol_subscription subscription);

// Calls.

/// Waits. 0 on failure.
st_protocol_session st_protocol_create_session_handle(st_protocol_handle service);
/// Waits, unless the service's own thread calls it: afterwards the session's statistics store is not used any more.
void st_protocol_destroy_session_handle(st_protocol_handle service, st_protocol_session session);
/// The store whose summary goes into "O-Call-Stats" when the call ends.
void st_protocol_set_callstat_handle(st_protocol_handle service, st_protocol_session session, callstat_handle store);

/// Asks for relay tokens with an INVITE that belongs to no call.
bool st_protocol_get_allocation_info(st_protocol_handle service, st_protocol_session session,
                                     const st_session_params* params);
bool st_protocol_create_outgoing_session(st_protocol_handle service, st_protocol_session session,
                                         const st_session_params* params);
bool st_protocol_session_auth_response(st_protocol_handle service, st_protocol_session session,
                                       const st_session_params* params);
bool st_protocol_acknowledge_outgoing_session(st_protocol_handle service, st_protocol_session session);

/// For whoever takes an incoming call over: raises the cancel code again if the caller has given up meanwhile.
bool st_protocol_check_incoming_session(st_protocol_handle service, st_protocol_session session);
/// 183 with `progress`, else 180.
bool st_protocol_alert_incoming_session(st_protocol_handle service, st_protocol_session session,
                                        const st_session_params* params, bool progress);
bool st_protocol_accept_incoming_session(st_protocol_handle service, st_protocol_session session,
                                         const st_session_params* params);
/// `status` is a refusal, 300 to 699; any other is sent as 500, as for st_protocol_reject_session_update.
bool st_protocol_reject_incoming_session(st_protocol_handle service, st_protocol_session session, std::int16_t status);

/// How long the peer's ACK of our 200 to its re-INVITE is awaited, from st_protocol_accept_session_update on (each call
/// of it starts the wait again): the owner takes the update as failed then, so the service too stops waiting, and the
/// next INVITE may start from either side.
inline constexpr std::chrono::seconds st_protocol_update_ack_limit{20};

/// Sends a re-INVITE. While the call's INVITE or our last re-INVITE waits for its answer or its ACK, it is refused at
/// once as st_protocol_session_update_fail with the status 491, and the other goes on.
bool st_protocol_update_session_media(st_protocol_handle service, st_protocol_session session,
                                      const st_session_params* params);
bool st_protocol_acknowledge_session_update(st_protocol_handle service, st_protocol_session session);
/// 200 to the peer's last re-INVITE. Its ACK is awaited for `st_protocol_update_ack_limit` from this call at most.
bool st_protocol_accept_session_update(st_protocol_handle service, st_protocol_session session,
                                       const st_session_params* params);
bool st_protocol_reject_session_update(st_protocol_handle service, st_protocol_session session, std::int16_t status);

bool st_protocol_send_session_timer(st_protocol_handle service, st_protocol_session session);
/// `context` comes back with the outcome.
bool st_protocol_send_session_custom_msg(st_protocol_handle service, st_protocol_session session,
                                         const rmp_custom_params* custom, std::uintptr_t context);
/// BYE, CANCEL or 486, as the call's state asks. The flag is not used.
bool st_protocol_terminate_session(st_protocol_handle service, st_protocol_session session, bool = true);
