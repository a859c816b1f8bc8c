#pragma once

#include <memory>
#include <optional>

#include "conference/mixer.h"
#include "quib/sys/clock.h"

namespace vokla::fsm::event::conf {

struct mixer_finished : base<7003, "mixer_finished"> {};
struct out_sess_finished : base<7004, "out_sess_finished"> {};

}  // namespace vokla::fsm::event::conf

namespace vokla::conf {

/// The host of a conference's machine. A conference has no media or signalling of its own: it is one outgoing call,
/// its leg, whose states the application sees as the conference's, and a mixer of incoming calls, which it never sees.
class system final : public quib::sf::light_system {
public:
    using state_report = fsm::event::notify_session_state;

    system(std::shared_ptr<const service_create_info> info, quib::sf::event_queue& queue);
    ~system() override;

    /// Builds the leg, without starting it, and the mixer.
    void create_sessions();
    void start_leg();
    void place_call();
    template <class Request>
    void post_to_leg(Request request) const {
        leg_.get_queue().post(std::move(request));
    }
    void add_incoming(const fsm::event::conf::add_incoming& call) { mixer_->post(call); }

    void process_out_session_startup_state(const state_report& report);
    void process_out_session_connected_state(const state_report& report);
    void process_out_session_mixer_release_state(const state_report& report);
    void process_out_session_sess_release_state(const state_report& report);
    /// Passes on the leg's stop, which comes after the conference's own report of its end.
    void process_out_session_final_state(const state_report& report);

    /// Waits until the mixer has closed its calls. A second time it does nothing.
    void take_mixer_down();
    /// Posts `conf::out_sess_finished`, now or once the leg has stopped.
    void release_leg();
    /// Takes the mixer down and tells the leg to stop, without waiting for that.
    void stop();
    void refuse_text(const fsm::event::api::send_text_message& text);
    /// Tells the owner that the conference is over, unless the leg has.
    void report_disconnect(release_kind release);

    bool stop_requested = false;

private:
    static void on_mixer_event(int code, void* data, void* self);

    void create_mixer();
    void log_leg_state(const char* function, const char* step, const state_report& report) const;
    void pass_on(const state_report& report);
    /// Says what kind of call this was, once: at the conference's stop or before the leg's stop is passed on, whichever
    /// comes first, so that the owner finds it as soon as it hears of the end.
    void write_call_stats();

    const std::shared_ptr<const service_create_info> info_;
    const std::unique_ptr<CStat, decltype(&callstat_destroy)> statistics_{callstat_create(), &callstat_destroy};
    // On the monotonic clock, as a call's times are: a duration must not change with the time of day.
    const quib::sys::clock::time_point connect_time_ = quib::sys::clock::now();
    outgoing_session leg_;
    std::optional<mixer::service> mixer_;
    quib::callback_cookie mixer_cookie_ = 0;   // 0 once the mixer has been taken down
    std::optional<state_report> leg_release_;  // by its far end, while the conference was connected
    bool leg_stopped_ = false;
    bool disconnect_reported_ = false;
    bool stop_reported_ = false;
    bool call_stats_written_ = false;
};

}  // namespace vokla::conf
