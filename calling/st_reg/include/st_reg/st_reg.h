// Keeps the user registered: create, register a callback, start, log in and out any number of times, stop, destroy.
// Any thread may call these functions; records are copied before they return. Callbacks run on the service's thread,
// and their data is valid only during the call.
#pragma once

#include "st_protocol/st_protocol.h"

namespace st_reg {
class service;
}
using st_reg_handle = st_reg::service*;

struct tag_st_reg_create_info {
    std::int32_t thread_priority;  ///< a quib::sys::thread_priority
    std::int32_t version_major;
    std::int32_t version_minor;
    st_protocol_handle protocol_handle;  ///< must outlive the service
    bool reserved;
    callstat_handle callstat;  ///< must outlive the service
};

struct st_reg_login_params {
    counted_string user;
    counted_string alias;
    counted_string password;   ///< of the digest
    rmp_custom_params custom;  ///< sent with every REGISTER but the answer to a challenge
};

using st_reg_auth_params = rmp_custom_params;

enum st_reg_notify_code : int {
    st_reg_registered = 1,         ///< st_reg_login_info
    st_reg_login_failed = 2,       ///< st_reg_login_failure; log out before the next login
    st_reg_auth_required = 3,      ///< counted_string: the challenge; answer with st_reg_auth_response
    st_reg_network_error = 4,      ///< st_reg_network_failure; log out before the next login
    st_reg_logged_out = 5,         ///< no data
    st_reg_unregister_failed = 6,  ///< no data; logged out all the same
    st_reg_incoming_session = 7    ///< st_reg_incoming_info
};

struct st_reg_login_info {
    counted_string local_address;
    std::uint16_t server_port;
    rmp_custom_params custom;
};

enum class st_reg_login_cause : std::int32_t {
    connection_failed = 0,
    server_unavailable = 1,
    authentication_impossible = 2,
    request_timeout = 3,
    forbidden = 4,
    no_answer = 5,
    no_server_address = 6,
    other = 7
};

struct st_reg_login_failure {
    st_reg_login_cause cause;
    std::uint32_t retry_after;  ///< seconds, or 0
};

struct st_reg_network_failure {
    /// Lower values are the protocol service's own reason.
    enum : std::int32_t { registration_refused = 4, other = 5 };

    std::int32_t cause;
};

/// The owner takes the call's session handle over.
struct st_reg_incoming_info {
    st_reg_handle service;
    st_protocol::incoming_session call;
};

/// Null on failure. It reads the settings, so their root must be published.
st_reg_handle st_reg_create(const tag_st_reg_create_info* info);
bool st_reg_destroy(st_reg_handle service);
void st_reg_start(st_reg_handle service);
/// Ends the service for good and waits: while the user is registered, or the server reads a REGISTER that it may still
/// accept, after an un-REGISTER and its answer, for half a second at most; during a logout, for the logout's answer
/// alike.
bool st_reg_stop(st_reg_handle service);

void st_reg_login(st_reg_handle service, const st_reg_login_params* params);
void st_reg_auth_response(st_reg_handle service, const st_reg_auth_params* answer);
void st_reg_logout(st_reg_handle service);

/// Both wait.
quib::callback_cookie st_reg_register_cb(st_reg_handle service, quib::sf::callback_fn function, void* user_data);
bool st_reg_unregister_cb(st_reg_handle service, quib::callback_cookie cookie);
