// The signalling of one call: create, register a callback, start, (the call), stop, unregister, destroy.
// Any thread may call these functions; records are copied before they return. Callbacks run on the service's own
// thread, and their data is valid only during the call.
#pragma once

#include "st_protocol/st_protocol.h"

namespace st_session {
class service;
}
using st_session_handle = st_session::service*;

enum class st_session_direction : std::int32_t { incoming = 0, outgoing = 1 };

struct tag_st_session_create_info {
    std::int32_t thread_priority;  ///< it always has a thread: 0 is normal too
    std::int32_t version_major;
    std::int32_t version_minor;
    st_protocol_handle protocol_handle;  ///< started; must outlive the service
    st_session_direction direction;
    counted_string local_user;
    counted_string local_name;
    counted_string remote_user;
    counted_string remote_name;
    st_protocol_session incoming_session;  ///< taken over when the creation succeeds
    bool refresher;                        ///< these two are an incoming call's, which runs no session timer
    std::int32_t refresh_interval;
    callstat_handle callstat;  ///< must outlive the service
};

/// An offer or an answer, ours or the peer's.
struct st_session_offer {
    st_session_description description;
    rmp_custom_params custom;
};

/// Any other value is "temporarily unavailable" too.
enum class st_session_reject_kind : std::int32_t {
    busy = 0,
    unavailable = 1,
    unsupported_media = 2,
    not_acceptable = 3,
    busy_everywhere = 4,
    decline = 5
};

enum st_session_notify_code : int {
    st_session_allocation_ok = 0,          ///< rmp_custom_params
    st_session_allocation_failed = 1,      ///< st_session_allocation_failure
    st_session_trying = 2,                 ///< no data
    st_session_ringing = 3,                ///< st_session_offer
    st_session_progress = 4,               ///< st_session_offer
    st_session_challenged = 5,             ///< rmp_custom_params
    st_session_connected = 6,              ///< st_session_offer: the callee has answered
    st_session_acknowledged = 7,           ///< no data: the caller has confirmed our answer
    st_session_released = 8,               ///< st_session_failure; once, and not after a stop
    st_session_update_trying = 15,         ///< no data
    st_session_update_ringing = 16,        ///< st_session_offer
    st_session_update_progress = 17,       ///< st_session_offer
    st_session_update_ok = 18,             ///< st_session_offer
    st_session_update_failed = 19,         ///< st_session_failure
    st_session_remote_update = 20,         ///< st_session_offer; accept or reject it
    st_session_remote_update_ok = 21,      ///< no data
    st_session_remote_update_failed = 22,  ///< st_session_failure; remote_cancel when the peer withdrew it
    st_session_custom_msg_ok = 23,         ///< st_session_message_result
    st_session_custom_msg_failed = 24,     ///< st_session_message_result
    st_session_custom_msg = 25             ///< rmp_custom_params
};

struct st_session_allocation_failure {
    bool refused;  ///< false when the request timed out
    std::int32_t status;
};

enum class st_session_release_reason : std::int32_t {
    not_sent = 0,
    remote_bye = 1,
    local = 2,
    remote_cancel = 3,
    refused = 4,  ///< the status tells how
    timeout = 5,  ///< also a failed remote update
    session_timer = 6,
    not_acknowledged = 7,
    update_pending = 8,
    other = 9
};

struct st_session_failure {
    st_session_release_reason reason;
    std::int32_t status;  ///< a SIP status, or 0
    rmp_custom_params custom;
};

struct st_session_message_result {
    std::uintptr_t context;
};

/// Null on failure.
st_session_handle st_session_create(const tag_st_session_create_info* info);
bool st_session_destroy(st_session_handle service);
void st_session_start(st_session_handle service);
/// These three wait. A stop releases a call that is still going.
bool st_session_stop(st_session_handle service);
quib::callback_cookie st_session_register_cb(st_session_handle service, quib::sf::callback_fn function,
                                             void* user_data);
bool st_session_unregister_cb(st_session_handle service, quib::callback_cookie cookie);

/// Asks for relay tokens.
bool st_session_allocate(st_session_handle service, const rmp_custom_params* custom);

/// These four are false, and do nothing, on a call of the other direction.
bool st_session_make_outgoing(st_session_handle service, const st_session_offer* offer);
bool st_session_ring_incoming(st_session_handle service, const st_session_offer* offer);
bool st_session_accept_incoming(st_session_handle service, const st_session_offer* answer);
bool st_session_reject_incoming(st_session_handle service, st_session_reject_kind kind);

void st_session_local_update(st_session_handle service, const st_session_offer* offer);
void st_session_accept_remote_update(st_session_handle service, const st_session_offer* answer);
void st_session_reject_remote_update(st_session_handle service, st_session_reject_kind kind);
/// Only in a connected call. `context` comes back with the outcome.
void st_session_send_custom_msg(st_session_handle service, const rmp_custom_params* custom, std::uintptr_t context);
void st_session_local_release(st_session_handle service);
