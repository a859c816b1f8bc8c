// The subscription to the user's account information. Create it after login; then register, start, stop, destroy.
// Any thread may call these functions. Callbacks run on the service's own thread, and their data is valid only
// during the call.
#pragma once

#include "st_protocol/st_protocol.h"

namespace st_acctinfo {
class service;
}
using st_acctinfo_handle = st_acctinfo::service*;

struct tag_st_acctinfo_create_info {
    std::int32_t thread_priority;  ///< it always has a thread: 0 is normal too
    std::int32_t version_major;
    std::int32_t version_minor;
    st_protocol_handle protocol_handle;  ///< started; must outlive the service
};

enum st_acctinfo_notify_code : int {
    st_acctinfo_received = 0,  ///< rmp_custom_params; the document is the parameter "billing+xml"
    st_acctinfo_failed = 1     ///< st_acctinfo_failure
};

struct st_acctinfo_failure {
    std::int32_t reason = 4;
    std::int32_t status = 0;
};

/// Null on failure. It reads the settings, so their root must be published.
st_acctinfo_handle st_acctinfo_create(const tag_st_acctinfo_create_info* info);
bool st_acctinfo_destroy(st_acctinfo_handle service);
void st_acctinfo_start(st_acctinfo_handle service);
/// These three wait.
bool st_acctinfo_stop(st_acctinfo_handle service);
quib::callback_cookie st_acctinfo_register_cb(st_acctinfo_handle service, quib::sf::callback_fn function,
                                              void* user_data);
bool st_acctinfo_unregister_cb(st_acctinfo_handle service, quib::callback_cookie cookie);
