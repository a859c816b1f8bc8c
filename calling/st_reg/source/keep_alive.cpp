// While registered: the refresh, and the keep-alive line that holds the NAT's pinhole open.

#include <algorithm>

#include "quib/settings.h"
#include "system.h"

namespace st_reg {
namespace {

using namespace fsm::event;
using std::chrono::seconds;

constexpr auto pinhole_setting = "LoginPinholeDuration";
constexpr auto default_pinhole_server = "pinhole.voice.invalid";
// The keep-alive period while detection is running, and for as long as it yields nothing.
constexpr seconds undetected_pinhole_duration{60};
constexpr int pinhole_detection_step_seconds = 60;

enum statistic : std::int32_t {
    pinhole_duration = 8,
    registered_seconds = 14,
    server_ip = 651,
    server_port = 652,
    local_address = 653
};

std::string line(const std::string& text) { return text + '\n'; }

// Measures how long the NAT keeps an idle TCP connection.
class reg_pinhole_detector final : public st_stun_client {
public:
    // The detection begins during construction, within the limits the server gave when it accepted
    // the registration; its outcome arrives later in onPinholeDetected.
    reg_pinhole_detector(const register_response& accepted, quib::sf::event_queue& owner)
        : st_stun_client(accepted.local_address, owner) {
        std::string server;
        quib::settings("CallService").get_string("CsPinholeServer", server, default_pinhole_server);
        bool ok = true;
        client().detectPinholeDuration(static_cast<int>(accepted.keepalive_minimum),
                                       static_cast<int>(accepted.keepalive_maximum), pinhole_detection_step_seconds,
                                       server, accepted.server_port, false, ok);
    }
    // Must happen here and not in the base: a result arriving on the network thread would
    // otherwise call into an object whose derived part is already gone.
    ~reg_pinhole_detector() override { close(); }

private:
    void onStunResult(P2PCENatType, const std::string&, bool) override {}

    // Runs on the network thread, so it touches nothing of the system and only posts. After a
    // failure no event is posted, and the period in use stays.
    void onPinholeDetected(int duration, bool success) override {
        if (success) return owner().post(ev_set_pinhole{.seconds = static_cast<std::uint32_t>(duration)});
        logger("st_reg::reg_pinhole_detector::onPinholeDetected")
            .error("reg_pinhole_detector::onPinholeDetected - PineholeDetection Failed!");
    }
};

}  // namespace

// Takes over an accepted registration. The response is stored first because the pinhole handling
// reads its limits from accepted_, and the callback comes last, when the timers are already
// running.
void system::handle_register_ok(const register_response& response) {
    accepted_ = response;
    // The server's value replaces the interval read from the settings; from here on it sets the
    // refresh period.
    re_register_interval_ = seconds(response.ping_expiry);
    registered_since_ = quib::sys::clock::now();
    bound_ = true;
    // Ends the time limit that start_protocol_register or answer_challenge set for the server's
    // answer.
    login_timer.stop();

    logger("st_reg::system::handle_register_ok")
        .status("system::handle_register_ok m_CurrentServerPort=[%d]", response.server_port);
    ports_.remember(response.server_port);
    start_re_register_timer();
    initiate_pinhole_handling();
    callstat_addstats(callstat(), server_ip, line(server_.ip).c_str());
    callstat_addstats(callstat(), server_port, line(std::to_string(response.server_port)).c_str());
    callstat_addstats(callstat(), local_address, line(response.local_address).c_str());

    // The record only points to the strings, so it is good for the length of the callback.
    const st_reg_login_info info{vokla::to_counted_string(response.local_address), response.server_port,
                                 response.custom.get()};
    fire_callbacks(st_reg_registered, &info);
}

void system::start_re_register_timer() {
    // With an interval of 0 no timer is started, since it would fire at once and refresh without
    // pause.
    if (re_register_interval_ != seconds(0)) return re_register_timer.start(re_register_interval_);
    logger("st_reg::system::start_re_register_timer").error("*** start_re_register_timer INVALID Timer Value");
}

void system::handle_re_register() {
    constexpr quib::log_writer log = logger("st_reg::system::handle_re_register");
    log.status("handle_re_register");
    // The timer fires once, so each successful refresh has to start it again.
    if (st_protocol_register_refresh(protocol_)) return start_re_register_timer();
    log.error("st_protocol_register REGISTER_REFRESH UNSUCCESSFUL");
    // A refresh that could not be sent counts as a lost connection, and goes through the queue
    // like one the protocol reports.
    post(ev_connection_fail{.type = ev_connection_fail::not_sent});
}

void system::initiate_pinhole_handling() {
    constexpr quib::log_writer log = logger("st_reg::system::initiate_pinhole_handling");
    if (std::uint32_t stored = 0; quib::settings("CallService").get_dword(pinhole_setting, stored, 0)) {
        // A stored duration saves the detection but must fit this server's limits: with limits of
        // 30 and 300, a stored 500 gives 300 and a stored 10 gives 30.
        pinhole_duration_ = seconds(std::clamp(stored, accepted_.keepalive_minimum, accepted_.keepalive_maximum));
        callstat_replacestats_int(callstat(), pinhole_duration, static_cast<std::int32_t>(stored));
    } else {
        pinhole_duration_ = undetected_pinhole_duration;
        log.status("initiate_pinhole_handling, Starting Pinhole Detection...");
        start_pinhole_detection();
    }
    log.status("initiate_pinhole_handling, m_curPinholeDuration=%ld", pinhole_duration_.count());
    start_pinhole_timer();
}

void system::start_pinhole_detection() {
    constexpr quib::log_writer log = logger("st_reg::system::start_pinhole_detection");
    log.status("start_pinhole_detection enter");
    // Closes an earlier detector before the new one is built, so that two never measure at once.
    pinhole_detector_.reset();
    quib::guarded(log, [this] { pinhole_detector_ = std::make_unique<reg_pinhole_detector>(accepted_, queue()); });
}

void system::start_pinhole_timer() {
    if (pinhole_duration_ != seconds(0)) return pinhole_timer.start(pinhole_duration_);
    logger("st_reg::system::start_pinhole_timer").error("*** start_pinhole_timer INVALID Timer Value");
}

void system::handle_pinhole() {
    constexpr quib::log_writer log = logger("st_reg::system::handle_pinhole");
    log.status("handle_pinhole");
    if (st_protocol_register_keepalive(protocol_)) return start_pinhole_timer();
    log.error("handle_pinhole PINHOLE UNSUCCESSFUL");
    post(ev_connection_fail{.type = ev_connection_fail::not_sent});
}

// Takes a measured duration and stores it for later registrations too. Without with_timer a
// running timer keeps its old period, and the new one applies from the next start_pinhole_timer.
void system::handle_set_pinhole_value(std::uint32_t detected, bool with_timer) {
    constexpr quib::log_writer log = logger("st_reg::system::handle_set_pinhole_value");
    log.status("handle_set_pinhole_value, with value_ = %u, curPinhole = %ld, do_timer=%d", detected,
               pinhole_duration_.count(), with_timer);
    // A 0 would leave start_pinhole_timer without a usable period, and would be stored as well.
    if (detected == 0) return log.error("handle_set_pinhole_value, INVALID Value");

    pinhole_duration_ = seconds(detected);
    quib::settings("CallService").set_dword(pinhole_setting, detected);
    if (!with_timer) return;
    pinhole_timer.stop();
    // The result came as an event, so the detector is not destroyed from within its own callback.
    pinhole_detector_.reset();
    // Sends a keep-alive now and then starts the timer with the new period. If 60 seconds were
    // running and 120 were measured, the next one follows 120 seconds from here.
    handle_pinhole();
    callstat_replacestats(callstat(), pinhole_duration, line(std::to_string(detected)).c_str());
}

void system::handle_connection_lost(std::int32_t type) {
    // 0 to 3 pass unchanged. not_sent is 4, which the owner would read as registration_refused, so
    // it becomes 5, as does a negative type.
    network_failure.cause = type >= 0 && type < ev_connection_fail::not_sent ? type : st_reg_network_failure::other;
    // The keep-alives may have been too rare, so the next registration measures again.
    quib::settings("CallService").delete_value(pinhole_setting);
    start_protocol_unregister(unregister_cause::network_failure);

    const seconds lasted = std::chrono::duration_cast<seconds>(quib::sys::clock::now() - registered_since_);
    callstat_replacestats(callstat(), registered_seconds, line(std::to_string(lasted.count())).c_str());
}

void system::report_incoming_session(const incoming_call& incoming) {
    quib::sf::completion_guard guard(incoming.completion);
    // claim() returns pointers into the call that the event holds, so the event must live until
    // the callbacks have returned.
    const st_reg_incoming_info info{&owner_, incoming->call->claim()};
    fire_callbacks(st_reg_incoming_session, &info);
    // Reached only after the callbacks, so whoever posted the event learns of success when the
    // owner has had the call.
    guard.succeed();
}

}  // namespace st_reg
