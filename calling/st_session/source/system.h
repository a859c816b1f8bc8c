#pragma once

#include "events.h"
#include "st_common/logged_timer.h"

namespace st_session {

enum class release_cause { remote = 0, local = 1, protocol_failure = 2, connect_failure = 4, stop = 5, none = 6 };

/// The host of one call's machine: what its states do. Only the machine's thread calls it.
class system : public quib::sf::system {
public:
    system(quib::sf::event_queue& queue, const tag_st_session_create_info& info);
    ~system() override;

    const st_session_direction direction;

    void notify(st_session_notify_code code) { fire_callbacks(code); }
    void notify(st_session_notify_code code, const rmp::custom_params& custom);
    void notify(st_session_notify_code code, const session_offer& offer);
    void notify(st_session_notify_code code, const outcome& ended);

    // Setting the call up (requests.cpp).
    void send_allocate(const rmp::custom_params& custom);
    void report_allocation_failure(std::int32_t status);
    void create_outgoing(const session_offer& offer);
    void handle_received_provisional(st_session_notify_code code, const session_offer& answer);
    void handle_received_connected(const fsm::event::connected_answer& connected);
    void acknowledge_outgoing();
    void present_incoming();
    void alert_incoming(const session_offer& offer);
    void accept_incoming(const session_offer& answer);
    void handle_received_acknowledge();

    // In the call (requests.cpp). No copy of the offers sent is kept to be rolled back: nothing would read one, since
    // every update carries its own description and a session refresh is an UPDATE without a body.
    void process_local_update(const session_offer& offer);
    void handle_received_update_ok(const session_offer& answer);
    void handle_received_update_fail(const outcome& failure);
    void accept_update(const session_offer& answer);
    void reject_update(st_session_reject_kind kind);
    void send_custom_msg(const fsm::event::custom_message& message);
    void report_protocol_fail_self(outcome failure);

    // The session timer and the release (release.cpp).
    void handle_received_session_timer() { refresh_received_ = true; }
    void handle_received_session_timer_fail(const outcome& failure);
    void handle_session_timer_expired();
    void release(release_cause cause, outcome ended);
    void reject_incoming(st_session_reject_kind kind);
    void record_release_status(std::int32_t status);
    /// Lets a release that is under way end without a report.
    void release_for_stop() { release_cause_ = release_cause::stop; }
    void process_release_complete();
    void report_released();
    void finish();

    /// Logs "system::" and `name`, and posts the event to the machine itself.
    template <class Event>
    void report_self(const char* name, Event event = {}) {
        log_report(name);
        post(std::move(event));
    }

    st_common::logged_timer connect_timer;

private:
    void attach_protocol();
    void detach_protocol();
    static void st_sess_protocol_callback_fn(int code, void* data, void* context);

    static void log_report(const char* name);
    static std::int16_t reject_kind_to_status(st_session_reject_kind kind);
    /// Calls one of the protocol's functions that take session parameters.
    template <class Request, class... More>
    bool send(Request request, const session_offer& offer, More... more) const;
    std::chrono::seconds answer_limit() const;
    void report_connect_fail_self(outcome failure);
    void restart_session_timer();
    void stop_all_timers();

    const st_protocol_handle protocol_;
    const st_protocol_session session_;
    const st_protocol::session_parties parties_;
    quib::callback_cookie cookie_ = 0;

    bool is_pstn_ = false;
    bool refresher_ = false;
    bool refresh_received_ = false;
    std::chrono::seconds refresh_interval_{};

    release_cause release_cause_ = release_cause::none;
    outcome release_outcome_{release_reason::other};

    st_common::logged_timer disconnect_timer_;
    st_common::logged_timer in_acknowledge_timer_;
    st_common::logged_timer session_timer_;
};

}  // namespace st_session
