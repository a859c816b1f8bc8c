#pragma once

#include "brisk/cs_server.h"
#include "events.h"
#include "port_list.h"
#include "st_common/logged_timer.h"
#include "st_common/st_stun_client.h"

namespace st_reg {

/// Why the registration is being taken down.
enum class unregister_cause { register_failure = 0, stop = 1, logout = 2, network_failure = 3, none = 4 };

/// The host of the registration machine: what its states do. Only the machine's thread calls it.
class system : public quib::sf::system {
public:
    system(service& owner, quib::sf::event_queue& queue, const tag_st_reg_create_info& info);
    ~system() override;

    // Logging in (login.cpp).
    void read_re_register_interval();
    void begin_login(const fsm::event::ev_login& login);
    void handle_domain_resolution(const fsm::event::domain_resolution& resolution);
    void start_protocol_register();
    void handle_challenge(const std::string& challenge);
    void answer_challenge(const fsm::event::ev_auth_response& response);
    void record_login_failure(st_reg_login_cause cause);
    void record_login_failure(const fsm::event::ev_register_fail& failure);
    void process_register_fail_report();

    // Staying registered (keep_alive.cpp).
    void handle_register_ok(const register_response& response);
    void handle_re_register();
    void handle_pinhole();
    void handle_set_pinhole_value(std::uint32_t seconds, bool with_timer);
    void handle_connection_lost(std::int32_t type);
    void report_incoming_session(const fsm::event::incoming_call& incoming);

    // Leaving (system.cpp).
    /// Stops the timers. Only a logout, or a stop while registered, sends an un-REGISTER; otherwise the cleanup goes on
    /// at once.
    void start_protocol_unregister(unregister_cause cause);
    void destroy_protocol_register();
    void finish();

    /// Logs `name` and posts the event to the machine itself.
    template <class Event>
    void report_self(const char* name, Event event = {}) {
        logger(name).status("%s", name);
        post(std::move(event));
    }

    unregister_cause cleanup_cause = unregister_cause::none;
    st_reg_network_failure network_failure{st_reg_network_failure::other};

    st_common::logged_timer re_register_timer;
    st_common::logged_timer login_timer;
    st_common::logged_timer unregister_timer;
    st_common::logged_timer pinhole_timer;

private:
    void attach_protocol();
    static void st_reg_protocol_callback_fn(int code, void* data, void* context);
    static void st_reg_notification_callback_fn(int code, void* data, void* context);
    void stop_all_timers();

    bool reset_login_params();
    void report_register_fail_self(st_protocol::register_cause cause);

    void start_re_register_timer();
    void initiate_pinhole_handling();
    void start_pinhole_detection();
    void start_pinhole_timer();

    service& owner_;
    const st_protocol_handle protocol_;
    quib::callback_cookie cookie_ = 0;

    const std::string domain_list_;
    CsServer servers_;
    CsServer::entry server_;
    port_list ports_;

    std::optional<fsm::event::ev_login> login_;
    unsigned login_count_ = 0;
    bool challenged_ = false;
    st_reg_login_failure login_failure_{st_reg_login_cause::other};
    bool registration_destroyed_ = false;

    register_response accepted_;
    quib::sys::clock::time_point registered_since_;
    /// From a REGISTER that the server may accept, or has accepted, until its refusal or the cleanup that ends it.
    bool bound_ = false;
    /// From an un-REGISTER until the cleanup after it, or a stop that waits for its answer.
    bool withdrawing_ = false;
    std::chrono::seconds re_register_interval_{};
    std::chrono::seconds pinhole_duration_{};
    std::unique_ptr<st_stun_client> pinhole_detector_;
};

}  // namespace st_reg
