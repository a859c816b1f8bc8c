/*
 * Settles the session timers when the host object is built, guards the single callback for
 * incoming sessions with a mutex, and keeps the local address and traffic reports that the run
 * loop hands over.
 */
#include "system.h"

namespace st_protocol {
namespace {

constexpr std::int32_t fallback_session_seconds = 90;
constexpr std::int32_t traffic_report_key = 701;

}  // namespace

// A negative session_expires replaces both timers, a negative min_se only itself: 1800 with -1
// gives 1800 and 90, while -1 with 120 gives 90 and 90.
system::system(service& owning, quib::sf::event_queue& queue, const tag_st_protocol_create_info& info)
    : system_base(queue, machine_log),
      owner(owning),
      local_address(vokla::to_string(info.local_address)),
      proxy(info.proxy),
      session_expires(info.session_expires < 0 ? fallback_session_seconds : info.session_expires),
      min_se(info.session_expires < 0 || info.min_se < 0 ? fallback_session_seconds : info.min_se) {
    set_callstat(info.callstat);
    logger("st_protocol::system::system").status("st_rsip_protocol system ctor");
}

system::~system() { logger("st_protocol::system::~system").status("st_rsip_protocol system dtor..."); }

bool system::set_notification_cb(st_protocol_callback_fn function, void* context) {
    const quib::sys::scoped_lock lock(notification_mutex_);
    // A second callback is refused, not swapped in; clear_notification_cb has to come between.
    if (notify_fn_) return false;
    notify_fn_ = function;
    notify_context_ = context;
    return true;
}

void system::clear_notification_cb() {
    const quib::sys::scoped_lock lock(notification_mutex_);
    notify_fn_ = nullptr;
}

bool system::has_notification_cb() {
    const quib::sys::scoped_lock lock(notification_mutex_);
    return notify_fn_ != nullptr;
}

bool system::notify(incoming_session& incoming) {
    const quib::sys::scoped_lock lock(notification_mutex_);
    if (!notify_fn_) return false;
    // Called under the lock, so clear_notification_cb on another thread waits for a call in
    // progress, after which the context is no longer used.
    notify_fn_(st_protocol_register_incoming_session, &incoming, notify_context_);
    return true;
}

void system::set_local_ip(const std::string& address) {
    local_ip_ = address;
    logger("st_protocol::system::set_local_ip").status("local ip=[%s]", address.c_str());
}

void system::store_traffic_report(const std::string& report) {
    callstat_replacestats(callstat(), traffic_report_key, report.c_str());
}

}  // namespace st_protocol
