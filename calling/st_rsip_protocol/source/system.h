#pragma once

#include <atomic>
#include <functional>

#include "rmp/proxy_info.h"
#include "st_protocol/st_protocol.h"

namespace st_protocol {

inline constexpr scribo::logger logger{"st_protocol"};
inline constexpr quib::log_writer machine_log = logger("st_protocol_log");

inline constexpr auto user_agent = "Orsolo Voice,2.0";

class service;

namespace fsm::event {

template <int Id, quib::smx::literal Name>
using named = quib::smx::named_event<machine_log, Id, Name>;

struct start : named<2, "start"> {};
struct stop : named<3, "stop"> {};
/// Work for the service's thread.
struct api_event : named<4, "api_event"> {
    std::function<void()> call;
    quib::sf::completion completion;
};
struct process_event : named<5, "process_event"> {};

}  // namespace fsm::event

/// What the run loop and the three utilities share. Apart from the constants and the notification callback, it
/// belongs to the service's thread.
class system : public quib::sf::system {
public:
    system(service& owner, quib::sf::event_queue& queue, const tag_st_protocol_create_info& info);
    ~system() override;

    void run_later(std::function<void()> call) const { post(fsm::event::api_event{.call = std::move(call)}); }

    template <class Record>
    void raise(st_protocol_cb_code code, const Record& data) {
        fire_callbacks(code, &data);
    }
    void raise_connection_fail() { raise(st_protocol_register_connection_fail, connection_failure{}); }

    bool set_notification_cb(st_protocol_callback_fn function, void* context);
    void clear_notification_cb();
    bool has_notification_cb();
    /// False when there is nobody to take the call.
    bool notify(incoming_session& incoming);

    void set_local_ip(const std::string& address);
    const std::string& local_ip() const { return local_ip_; }
    void store_traffic_report(const std::string& report);

    service& owner;
    /// Set when the machine has stopped, after which it runs no request.
    std::atomic<bool> stopped = false;
    const std::string local_address;
    const proxy_info proxy;
    const std::int32_t session_expires;
    const std::int32_t min_se;
    login_info login;

private:
    std::string local_ip_;
    quib::sys::mutex notification_mutex_;
    st_protocol_callback_fn notify_fn_ = nullptr;
    void* notify_context_ = nullptr;
};

}  // namespace st_protocol
