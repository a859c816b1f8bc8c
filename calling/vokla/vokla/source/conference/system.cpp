/*
 * Runs a conference as one outgoing leg plus a mixer, on behalf of the state machine, whose states
 * call these methods. The leg's reports come in through the process_out_session methods, and those
 * meant for the owner leave through pass_on, which keeps the order: a disconnection first, then
 * one stop. When the leg ends first, its report is held in leg_release_ until the mixer is down.
 * Both the mixer's end and the leg's end return to the machine as posted events.
 */
#include "conference/system.h"

#include <chrono>
#include <utility>

namespace vokla::conf {

namespace event = fsm::event;
namespace api = event::api;

namespace {

constexpr quib::log_writer mixer_log = logger("mixer");

enum stat_key : std::int32_t { call_type = 51, role = 53, peer = 54 };

}  // namespace

system::system(std::shared_ptr<const service_create_info> info, quib::sf::event_queue& queue)
    : system_base(queue, event::log), info_(std::move(info)) {
    // Must precede create_mixer, which gives callstat() to the mixer. The statistics are declared
    // before the mixer, so they outlive it.
    set_callstat(statistics_.get());
}

system::~system() { logger("vokla::conf::system::~system").status("conf::vokla::conf::system::~system() enter"); }

void system::create_sessions() {
    // The leg works on its own copy of the create info and sends its reports to this conference's
    // queue.
    leg_.attach(queue(), out::create_service(std::make_shared<out::service_create_info>(*info_)));
    create_mixer();
}

void system::create_mixer() {
    mixer_.emplace(info_->thread_priority, callstat());
    // Registered before the start, so that the finishing code cannot be missed.
    mixer_cookie_ = mixer_->register_callback(mixer_log, &on_mixer_event, this);
    mixer_->start();
}

// On the mixer's thread.
void system::on_mixer_event(int code, void*, void* self) {
    if (code != mixer::mixer_finished_code) return;
    logger("vokla::conf::system::on_mixer_event").status("on_mixer_event::mixer_finished_code");
    // Touches no state of the conference on this thread; the machine acts when it takes the event
    // from its queue.
    static_cast<system*>(self)->post(event::conf::mixer_finished{});
}

void system::start_leg() {
    leg_.start();
    pass_on({.state = vokla_state_calling});
}

void system::place_call() {
    // Without registration nothing is posted, and the machine stays in sess_connecting until an
    // acknowledgement, a stop or a hang-up.
    if (info_->registered) post_to_leg(api::initiate_outgoing_session{});
}

void system::log_leg_state(const char* function, const char* step, const state_report& report) const {
    logger(function).status("Enter %s(), system=[%p], State=<%d>", step, static_cast<const void*>(this), report.state);
}

// Example: the leg disconnects while connected, then stops while the mixer closes. The stop sets
// leg_stopped_ but is held; release_leg reports the disconnection and passes a stop again, which
// now goes out. A further stop finds stop_reported_ set and is dropped.
void system::pass_on(const state_report& report) {
    if (report.state == vokla_state_disconnected) disconnect_reported_ = true;
    if (report.state == vokla_state_stopped) {
        leg_stopped_ = true;
        // Nothing may follow it, so it waits for the conference's own report of the disconnection.
        if ((leg_release_ && !disconnect_reported_) || std::exchange(stop_reported_, true)) return;
        write_call_stats();
    }
    fire_callbacks(static_cast<int>(state_report::owner_code), &report);
}

void system::process_out_session_startup_state(const state_report& report) {
    log_leg_state("vokla::conf::system::process_out_session_startup_state", "process_out_session_state", report);
    pass_on(report);
}

void system::process_out_session_connected_state(const state_report& report) {
    constexpr auto log = logger("vokla::conf::system::process_out_session_connected_state");
    log_leg_state(log.function, "process_out_session_state", report);
    if (report.call != leg_.handle())
        return log.error("conf::vokla::conf::system::process_out_session_state() - Invalid Session");
    if (report.state != vokla_state_disconnected) return pass_on(report);
    // Kept rather than passed on, so that the mixer closes before the owner hears of the end;
    // report_disconnect later takes the end codes from it.
    leg_release_ = report;
    post(api::hangup{});
}

void system::process_out_session_mixer_release_state(const state_report& report) {
    log_leg_state("vokla::conf::system::process_out_session_mixer_release_state",
                  "process_out_session_mixer_release_state", report);
    pass_on(report);
}

void system::process_out_session_sess_release_state(const state_report& report) {
    log_leg_state("vokla::conf::system::process_out_session_sess_release_state",
                  "process_out_session_sess_release_state", report);
    pass_on(report);
    // Looked at after pass_on, which sets the flag even when it holds the report back.
    if (leg_stopped_) post(event::conf::out_sess_finished{});
}

void system::process_out_session_final_state(const state_report& report) {
    log_leg_state("vokla::conf::system::process_out_session_final_state", "process_out_session_final_state", report);
    if (report.state == vokla_state_stopped) pass_on(report);
}

void system::take_mixer_down() {
    // A cookie of 0 marks the mixer as already down, which lets several states call this.
    if (mixer_cookie_ == 0) return;
    // The callback stays registered during the wait, because the finishing code arrives through it
    // and the machine needs it to leave mixer_release.
    mixer_->stop();
    mixer_->unregister_callback(mixer_log, std::exchange(mixer_cookie_, 0));
}

void system::release_leg() {
    // If the far end has ended the leg, there is nothing to hang up: the held disconnection is
    // reported, then any held stop. Otherwise the leg is hung up and its own reports follow.
    if (leg_release_) {
        report_disconnect(release_kind::signalling);
        if (leg_stopped_) pass_on({.state = vokla_state_stopped});
    } else {
        post_to_leg(api::hangup{});
    }
    // Whoever is closing the conference must not have to wait for the network.
    if (stop_requested) post_to_leg(api::stop{});
    if (leg_stopped_) post(event::conf::out_sess_finished{});
}

void system::write_call_stats() {
    if (std::exchange(call_stats_written_, true)) return;
    callstat_replacestats(callstat(), stat_key::call_type, "CONF");
    callstat_replacestats(callstat(), stat_key::role, "CALLER");
    callstat_replacestats(callstat(), stat_key::peer, info_->caller_identity().c_str());
}

void system::stop() {
    write_call_stats();
    take_mixer_down();
    post_to_leg(api::stop{});
}

void system::refuse_text(const api::send_text_message& text) {
    // Carries the request's own value as the message id, so the application can tell which text
    // failed.
    const event::notify_send_message outcome{.delivered = false, .message_id = text.value};
    fire_callbacks(static_cast<int>(event::notify_send_message::owner_code), &outcome);
}

void system::report_disconnect(release_kind release) {
    if (disconnect_reported_) return;
    state_report report{
        .state = vokla_state_disconnected,
        .release = release,
        .duration = std::chrono::duration_cast<std::chrono::seconds>(quib::sys::clock::now() - connect_time_).count(),
        .peer_name = info_->caller_identity()};
    // The leg's far end ends the conference as it would end a call, with the same end code.
    if (release == release_kind::signalling && leg_release_) {
        report.release_type = leg_release_->release_type;
        report.sip_status = leg_release_->sip_status;
        report.custom = leg_release_->custom;
    }
    pass_on(report);
}

}  // namespace vokla::conf
