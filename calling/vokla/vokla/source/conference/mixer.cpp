/*
 * Hosts a conference as a small state machine, start, ready and final, that takes callers in
 * without asking the application. While ready, it turns a service posted by the call factory into
 * a leg, accepts it, acknowledges it when its media are updated and drops it when it disconnects.
 * A stop leads to final from either earlier state, where the legs that are left are closed and the
 * end is signalled.
 */
#include "conference/mixer.h"

#include "quib/smx/state.h"

namespace vokla::mixer {

namespace event = vokla::fsm::event;
namespace api = event::api;

namespace fsm {
namespace {

using quib::smx::list;
using quib::smx::transition;
using cause = quib::smx::event;

constexpr quib::log_writer log = logger("mixer");

struct ready;
struct final;

struct start : quib::smx::state {
    using transitions = list<transition<api::start, ready>, transition<api::stop, final>>;

    explicit start(system& host) : state(log, "start", host) {}
};

struct ready : quib::smx::state {
    using transitions = list<transition<api::stop, final>>;
    using handles = list<event::notify_session_state, event::conf::add_incoming>;

    ready(system& host, const cause& event) : state(log, "ready", event, host) {}

    void on_event(system& host, const event::notify_session_state& report) { host.answer(report); }
    void on_event(system& host, const event::conf::add_incoming& call) { host.add_incoming(call); }
};

struct final : quib::smx::state {
    using handles = list<quib::smx::any_event>;

    // The closing work runs on entry to the state, so it is done once, whichever state the stop
    // came from.
    final(system& host, const cause& event) : state(log, "final", event, host) { host.finish(); }

    void on_event(system&, const cause& other, int) {
        logger("vokla::mixer::fsm::final::on_event").status("unexpected event id=[%s]", other.name());
    }
};

}  // namespace
}  // namespace fsm

system::system(quib::sf::event_queue& queue) : system_base(queue, event::log) {
    logger("vokla::mixer::system::system").status("created");
}

system::~system() { logger("vokla::mixer::system::~system").status("exit"); }

void system::add_incoming(const event::conf::add_incoming& call) {
    // Marked before attach and start, so that the flag is set by the time the leg runs.
    static_cast<in::service_create_info&>(call.service->create_info()).taken_by_mixer = true;
    incoming_session& leg = *legs_.emplace_back(std::make_unique<incoming_session>());
    // Stays set after the legs have gone, so that finish still records that there were callers.
    took_calls_ = true;
    leg.attach(queue(), call.service);
    leg.start();

    leg.post_settings(call.settings);
    if (!call.media.empty()) leg.post_media(call.media);
    leg.get_queue().post(api::incoming_ack{});
    leg.get_queue().post(api::accept_incoming{});
}

void system::answer(const event::notify_session_state& report) {
    constexpr auto log = logger("vokla::mixer::fsm::ready::on_event");
    if (report.state == vokla_state_media_updated) {
        log.status("MixerService - NotifySession [vokla_request_connect_ack]");
        // Posted straight to the leg, so the call table's rule of one active call does not apply
        // among the legs.
        for (const auto& leg : legs_)
            if (leg->handle() == report.call) leg->get_queue().post(api::connect_ack{.call = report.call});
    } else if (report.state == vokla_state_disconnected) {
        // A caller who has left is let go at once: kept until the conference ends, each would hold its threads.
        std::erase_if(legs_, [&](const auto& leg) { return leg->handle() == report.call; });
    } else {
        log.status("MixerService - NotifySession State=%d, Ctx=%p", report.state, static_cast<void*>(report.call));
    }
}

void system::finish() {
    constexpr std::int32_t had_callers_key = 504;
    for (const auto& leg : legs_) leg->close();
    if (took_calls_) callstat_addstats(callstat(), had_callers_key, "TRUE");
    fire_callbacks(mixer_finished_code);
    // Signalled last, after the legs are closed and the callbacks have run.
    finished().set();
}

service::service(std::int32_t thread_priority, callstat_handle statistics)
    : quib::sf::service(thread_priority), host_(get_queue()), machine_(*this, host_, quib::smx::initial<fsm::start>()) {
    host_.set_callstat(statistics);
    // The worker starts once the host, the machine and the statistics are in place, since events
    // may be handled from then on.
    start_worker();
}

void service::stop() {
    // The stop is only posted here; the machine does the closing work when it handles the event.
    post(api::stop{});
    wait(&host_);
}

}  // namespace vokla::mixer
