// The conference's machine.
//
//     start -> startup -> sess_connecting -> connected -> mixer_release -> sess_release -> final
//
// A stop or a hang-up before `connected` leads straight to final.
#include "conference/system.h"
#include "quib/smx/state.h"

namespace vokla::conf {

namespace fsm {
namespace {

namespace event = vokla::fsm::event;
namespace api = event::api;
using event::notify_session_state;
using quib::smx::list;
using quib::smx::transition;
using cause = quib::smx::event;

constexpr quib::log_writer log = logger("conf");

// Declared ahead because the transition lists below name states that are defined further down.
struct startup;
struct sess_connecting;
struct connected;
struct mixer_release;
struct sess_release;
struct final;

// Sends a stop and a hang-up to the same state: final for a conference that is not yet connected,
// mixer_release for one that is.
template <class Target>
using ends_in = list<transition<api::stop, Target>, transition<api::hangup, Target>>;
using base_events = list<api::set_media, api::update_media, api::accept_update, api::reject_update, api::get_call_stats,
                         api::send_text_message>;

// Holds the answers that the states share. A state with a longer handles list repeats base_events
// in it, and one that adds an on_event overload needs a using declaration, because the new
// overload would otherwise hide these.
class base : public quib::smx::state {
public:
    using handles = base_events;

    void on_event(system& host, const api::set_media& request) {
        log_handled("vokla::conf::fsm::base::on_event", "system", host, request);
        // Builds a fresh request from the two fields named here, whereas the answers to an offer
        // below are handed on whole.
        host.post_to_leg(api::set_media{.enable = request.enable, .media = request.media});
    }
    void on_event(system& host, const api::update_media& request) {
        log_handled("vokla::conf::fsm::base::on_event", "system", host, request);
        host.post_to_leg(api::update_media{});
    }
    // The leg's far end may offer a change, which the leg puts to the application as the conference's; its answer
    // goes back to the leg, or the offer would wait for as long as the conference lasts.
    void on_event(system& host, const api::accept_update& answer) {
        log_handled("vokla::conf::fsm::base::on_event", "system", host, answer);
        host.post_to_leg(answer);
    }
    void on_event(system& host, const api::reject_update& answer) {
        log_handled("vokla::conf::fsm::base::on_event", "system", host, answer);
        host.post_to_leg(answer);
    }
    /// A conference carries no texts; the application still hears of each one's outcome.
    void on_event(system& host, const api::send_text_message& request) {
        log_handled("vokla::conf::fsm::base::on_event", "system", host, request);
        host.refuse_text(request);
    }
    void on_event(system& host, const api::get_call_stats& request) {
        std::string text;
        callstat_getstat(host.callstat(), request.key, text);
        // The reply is filled before the completion is signalled, so that whoever waits on the
        // completion finds the text in place.
        request.reply.fill(text);
        request.completion.complete(true);
    }

protected:
    // Serves the initial state, which no event has led to; the overload below serves states
    // entered by a transition.
    base(const char* name, system& host) : state(log, name, host) {}
    base(const char* name, system& host, const cause& event) : state(log, name, event, host) {}

    static void log_handled(const char* function, const char* label, system& host, const cause& handled) {
        logger(function).status("on_event: %s, %s=[%p]", handled.name(), label, static_cast<void*>(&host));
    }
};

// A hang-up has no transition here, so the conference leaves this state by a start or a stop. Even
// that early stop goes through final, which has a mixer to take down, since the service builds one
// before its worker runs.
struct start : base {
    using transitions = list<transition<api::start, startup>, transition<api::stop, final>>;

    explicit start(system& host) : base("start", host) {}
};

// Common to the two states before the connection, in which the leg's reports go on to the owner as
// the conference's own.
struct startup_states : base {
    using handles = list<base_events, notify_session_state>;

    using base::base;
    using base::on_event;
    void on_event(system& host, const notify_session_state& report) {
        log_handled("vokla::conf::fsm::startup_states::on_event", "vokla::system", host, report);
        host.process_out_session_startup_state(report);
    }
};

struct startup : startup_states {
    using transitions = list<ends_in<final>, transition<api::initiate_outgoing_session, sess_connecting>>;

    // Entering a state does its work. Here the leg starts and the owner hears that the conference
    // is calling, but the call itself waits for initiate_outgoing_session.
    startup(system& host, const cause& event) : startup_states("startup", host, event) { host.start_leg(); }
};

struct sess_connecting : startup_states {
    using transitions = list<ends_in<final>, transition<api::connect_ack, connected>>;

    sess_connecting(system& host, const cause& event) : startup_states("sess_connecting", host, event) {
        host.place_call();
    }
};

// The state that hands incoming calls to the mixer; add_incoming is in no other handles list.
struct connected : base {
    using transitions = ends_in<mixer_release>;
    using handles = list<base_events, notify_session_state, event::conf::add_incoming, api::connect_ack>;

    // The acknowledgement that caused the transition is used up by it, so the constructor hands it
    // to the leg, which would otherwise not receive it.
    connected(system& host, const api::connect_ack& request) : base("connected", host, request) {
        host.post_to_leg(request);
    }

    using base::on_event;
    /// Each change of the leg's media waits for one, as the first connection did.
    void on_event(system& host, const api::connect_ack& request) {
        log_handled("vokla::conf::fsm::connected_states::on_event", "vokla::system", host, request);
        host.post_to_leg(request);
    }
    // A disconnection is not passed on from here: the host keeps it and posts a hang-up, which
    // brings the machine to mixer_release.
    void on_event(system& host, const notify_session_state& report) {
        log_handled("vokla::conf::fsm::connected_states::on_event", "vokla::system", host, report);
        host.process_out_session_connected_state(report);
    }
    void on_event(system& host, const event::conf::add_incoming& call) { host.add_incoming(call); }
};

/// The mixer has been taken down, and its report of that is on the way.
struct mixer_release : base {
    using transitions = list<transition<event::conf::mixer_finished, sess_release>>;
    using handles = list<base_events, notify_session_state, api::stop>;

    // Blocks until the mixer has closed its calls. The mixer's finishing code comes back as
    // mixer_finished, the one event that leads out of this state.
    mixer_release(system& host, const api::hangup& event) : base("hangup", host, event) { host.take_mixer_down(); }
    mixer_release(system& host, const api::stop& event) : base("hangup", host, event) {
        // Remembered for later states: release_leg then tells the leg to stop as well, and final
        // does not report a local hang-up.
        host.stop_requested = true;
        host.stop();
    }

    using base::on_event;
    void on_event(system& host, const notify_session_state& report) {
        log_handled("vokla::conf::fsm::mixer_release::on_event", "conf::fsm::connected::system", host, report);
        host.process_out_session_mixer_release_state(report);
    }
    // A stop during a hang-up changes no state, as the mixer is already down. For example, hangup,
    // stop, mixer_finished gives a release_leg that posts both a hang-up and a stop to the leg.
    void on_event(system& host, const api::stop&) { host.stop_requested = true; }
};

// Waits for the leg to stop, which arrives as out_sess_finished. A stop from the application cuts
// the wait short.
struct sess_release : base {
    using transitions = list<transition<api::stop, final>, transition<event::conf::out_sess_finished, final>>;
    using handles = list<base_events, notify_session_state>;

    // If the leg stopped while the mixer was closing, release_leg posts out_sess_finished at once,
    // since no further report of that stop would come.
    sess_release(system& host, const cause& event) : base("hangup", host, event) { host.release_leg(); }

    using base::on_event;
    void on_event(system& host, const notify_session_state& report) {
        log_handled("vokla::conf::fsm::sess_release::on_event", "conf::fsm::connected::system", host, report);
        host.process_out_session_sess_release_state(report);
    }
};

// Does not take in base_events: statistics and texts are still answered, while other requests fall
// to the catch-all below.
struct final : base {
    using handles =
        list<api::stop, api::get_call_stats, api::send_text_message, notify_session_state, quib::smx::any_event>;

    // The causing event decides whether a local hang-up is reported. A stop does not report it, a
    // hang-up does, and the leg's end does unless a stop was asked for on the way. The host still
    // drops the report if a disconnection has already gone out.
    final(system& host, const api::stop& event) : final(host, event, false) {}
    final(system& host, const api::hangup& event) : final(host, event, true) {}
    final(system& host, const event::conf::out_sess_finished& event) : final(host, event, !host.stop_requested) {}

    using base::on_event;
    // Repeating the stop is harmless to the statistics and the mixer, which the host handles once;
    // the leg is posted another stop.
    void on_event(system& host, const api::stop& request) {
        log_handled("vokla::conf::fsm::final::on_event", "system", host, request);
        host.stop();
    }
    void on_event(system& host, const notify_session_state& report) {
        log_handled("vokla::conf::fsm::final::on_event", "system", host, report);
        host.process_out_session_final_state(report);
    }
    // The unused int keeps this overload out of two-argument calls, where an event could otherwise
    // convert to its base type and land here unnoticed.
    void on_event(system&, const cause& other, int) {
        logger("vokla::conf::fsm::final::on_event").status("the final state: unexpected event id=[%s]", other.name());
    }

private:
    // The order matters: finished is set last, so whoever waits for it finds the mixer closed and
    // the disconnection reported.
    final(system& host, const cause& event, bool report) : base("final", host, event) {
        host.stop();
        if (report) host.report_disconnect(release_kind::local_hangup);
        host.finished().set();
    }
};

}  // namespace
}  // namespace fsm

namespace {

class service final : public session_service {
public:
    explicit service(const std::shared_ptr<service_create_info>& info)
        : session_service(info), host_(info, get_queue()), machine_(*this, host_, quib::smx::initial<fsm::start>()) {
        // The leg and the mixer must exist before the worker handles its first event, because even
        // a stop in the first state uses both.
        host_.create_sessions();
        start_worker();
    }

    quib::sf::isystem& host() override { return host_; }
    std::optional<std::int32_t> media_failure_code() const override { return std::nullopt; }

private:
    // Declared before the machine, which works on it, and so destroyed after it.
    system host_;
    quib::smx::state_machine_th machine_;
};

}  // namespace

std::shared_ptr<session_service> create_service(std::shared_ptr<service_create_info> info) {
    return std::make_shared<service>(info);
}

}  // namespace vokla::conf
