// The system machine.
//
//     start -> login -> challenge_reply -> authenticate -> idle
//                ^                                          |    a failure in any of these four
//                +------ relogin_timeout <- relogin <-------+
//
// A stop leads from each of them through shutdown to final.
#pragma once

#include <optional>

#include "machine/handlers.h"
#include "quib/sf/event_timer.h"
#include "quib/smx/state.h"

namespace vokla::fsm {

using quib::smx::any_event;
using quib::smx::list;
using quib::smx::transition;
using cause = quib::smx::event;

// The transition lists name states before their definitions, and the states form a cycle (login,
// relogin, relogin_timeout, login), so no order of definitions could do without these
// declarations.
struct login;
struct challenge_reply;
struct authenticate;
struct idle;
struct relogin;
struct relogin_timeout;
struct shutdown;
struct final;

using stoppable = transition<api::stop, shutdown>;
using login_can_fail = list<transition<streg::login_failed, relogin>, transition<streg::network_error, relogin>>;

/// What a call still has to say while it is being closed.
using last_notifications = list<event::notify_session_info, event::notify_session_audio_event, event::notify_call_stats,
                                event::notify_session_incoming_dtmf>;

/// What needs no SIP service and starts nothing, and so is served even after the end.
using passive_events =
    list<api::register_callback, api::unregister_callback, api::get_session_stat, api::log_level, api::detect_bw_result,
         api::set_default_devices, api::set_default_ringtone, api::set_default_ringing_info, event::session_api_call,
         api::initiate_outgoing_session, api::set_media, api::update_media, api::hangup, api::stop_local_video,
         api::video_render, api::local_video_snapshot, api::free_snapshot, rmch::local_frame_rate,
         rmch::local_frame_size, rmch::channel_error, rmch::video_snapshot, last_notifications,
         event::notify_sound_board_status, event::notify_sound_track_status, event::notify_sound_track_streaming_status,
         event::notify_sound_track_streaming_pos, event::notify_send_message, event::notify_remote_message,
         event::notify_call_forward, event::notify_remote_video_snapshot>;

using base_events = list<passive_events, api::create_outgoing_session, api::create_conf_session, api::detect_bw,
                         api::start_local_video>;
using call_bookkeeping = list<event::notify_session_state, event::session_stopped, api::destroy_session>;

// Tells at compile time whether Event is an entry of the list. Only direct entries are compared,
// so a nested list has to be flattened first; an empty list gives false.
template <class Event, class... Entries>
constexpr bool among(list<Entries...>) {
    return (std::is_same_v<Event, Entries> || ...);
}

// What the states have in common: each names the events it takes in `handles` and those that lead
// out of it in `transitions`. An event that is handled gets logged and then goes to the overload
// of handle() for its type.
class base : public quib::smx::state {
public:
    using handles = base_events;

    template <class Event>
    void on_event(system& host, const Event& handled) {
        // Selects only the name in the log. In idle, `api::hangup` belongs to `base_events` and is
        // logged under base, while `api::connect_ack` is logged under the state's own name. A
        // state that takes events beyond `base_events` must therefore pass a handler name, or a
        // null one would be logged.
        constexpr bool everywhere = among<Event>(quib::smx::detail::flat<base_events>());
        log_handled(everywhere ? "vokla::fsm::base::on_event" : handler_name_, host, handled);
        handle(host, handled);
    }
    /// For `any_event`.
    void on_event(system&, const cause&, int) {}

protected:
    base(const char* name, system& host) : state(event::log, name, host) {}
    base(const char* name, system& host, const cause& event, const char* handler_name = nullptr)
        : state(event::log, name, event, host), handler_name_(handler_name) {}

    static void log_handled(const char* function, system& host, const cause& handled) {
        logger(function).status("on_event: %s, vokla::system=[%p]", handled.name(), static_cast<void*>(&host));
    }

private:
    const char* handler_name_ = nullptr;
};

// Adds the calls' bookkeeping to the common events. Calls can outlive a lost registration, so they
// must be able to report, stop and be destroyed while the system logs in again.
struct startup_states : base {
    using handles = list<base_events, call_bookkeeping>;

    startup_states(const char* name, system& host, const cause& event)
        : base(name, host, event, "vokla::fsm::startup_states::on_event") {}
};

struct start : base {
    using transitions = list<transition<api::start, login>, stoppable>;

    explicit start(system& host) : base("start", host) { host.on_start(); }
};

struct login : startup_states {
    using transitions = list<transition<streg::authenticating, challenge_reply>, transition<streg::login_ok, idle>,
                             login_can_fail, stoppable>;

    login(system& host, const api::start& event) : startup_states("login", host, event) {
        scribo_perf(logger.component, "vokla::fsm::login::login", 2);
        // Only now can the application be listening.
        if (!host.has_video()) host.app().raise_status(vokla_status_no_video);
        // Raised before the login begins, so the application hears of the attempt before its
        // result.
        host.app().raise_status(vokla_status_logging_in);
        host.login();
    }
    // A repeated attempt raises no status from here; the application hears of `logging_in` only on
    // the first entry.
    login(system& host, const event::relogin_timeout& event) : startup_states("login", host, event) { host.login(); }
};

/// Waits for the application's credentials, for as long as registration does.
struct challenge_reply : startup_states {
    using transitions = list<transition<api::challenge_reply, authenticate>, login_can_fail, stoppable>;

    challenge_reply(system& host, const streg::authenticating& asked) : startup_states("challenge_reply", host, asked) {
        host.app().raise(nullptr, vokla_ev_auth_challenge, asked.challenge);
    }
};

struct authenticate : startup_states {
    using transitions = list<transition<streg::login_ok, idle>, login_can_fail, stoppable>;

    authenticate(system& host, const api::challenge_reply& answer) : startup_states("authenticate", host, answer) {
        // The outcome comes as an event: `login_ok` leads to idle, a failure to relogin.
        host.authenticate(answer);
    }
};

struct idle : base {
    using transitions = list<transition<streg::network_error, relogin>, stoppable>;
    using handles =
        list<base_events, call_bookkeeping, api::connect_ack, event::stacct::account_info, event::notify_pstn_billing,
             streg::new_incoming_session, event::nat_type_detected, event::nat_type_detection_error>;

    idle(system& host, const streg::login_ok& result)
        : base("idle", host, result, "vokla::fsm::ready_states::on_event") {
        // The order is deliberate: the system takes in the result, then the calls that survived a
        // relogin receive it, and the application is told last, when both have been served.
        host.on_logged_in(result);
        host.calls().broadcast(result);
        scribo_perf(logger.component, "vokla::fsm::idle::idle", 3);
        host.app().raise_status(vokla_status_logged_in);
    }

    using base::on_event;
    // Being an exact match, this overload is preferred to base's template. It would also hide
    // base's overloads, which is why they are brought in by the using declaration above; without
    // that, the other events would find no handler.
    void on_event(system& host, const api::create_outgoing_session& request) {
        log_handled("vokla::fsm::idle::on_event", host, request);
        host.factory().create_outgoing_session(request, true);
    }
};

// Waits for the old registration to end. Only `logout_ok` or a stop leads on, and `logout_ok` is
// also posted when unregistering fails.
struct relogin : startup_states {
    using transitions = list<transition<streg::logout_ok, relogin_timeout>, stoppable>;

    relogin(system& host, const cause& failure) : startup_states("relogin", host, failure) {
        host.on_relogin();
        // One failure is not worth the user's attention, unless it came through a proxy: a proxy that refuses us is
        // the likeliest cause there, and does not go away by itself.
        const std::int32_t first_told = host.settings().proxy.type == VOKLA_PROXY_NONE ? 2 : 1;
        // Without a proxy, a first failed attempt (1 >= 2) stays silent and the second is
        // reported; through a proxy the first is reported already. Every later failure in the same
        // series is reported too.
        if (host.login_attempts() >= first_told) host.app().raise<std::int32_t>(nullptr, vokla_ev_relogin_status, 1);
    }
};

/// Backs off before the next login, which a call that the user places starts at once.
struct relogin_timeout : startup_states {
    using transitions = list<transition<event::relogin_timeout, login>, stoppable>;

    // Delegates so that the delay is computed once and the timer and the log use the same value.
    relogin_timeout(system& host, const cause& event)
        : relogin_timeout(host, event, host.settings().relogin_delay(host.login_attempts())) {}

    using base::on_event;
    void on_event(system& host, const api::initiate_outgoing_session& request) {
        // The call gets its request first, and the login follows. The event is the one the timer
        // uses, so both ways out of this state are the same transition.
        base::on_event(host, request);
        host.queue().post(event::relogin_timeout{});
    }

private:
    relogin_timeout(system& host, const cause& event, std::int32_t delay)
        : startup_states("relogin_timeout", host, event), timer_(host.queue(), quib::sys::milliseconds(delay)) {
        constexpr auto log = logger("vokla::fsm::relogin_timeout::create_timer");
        log.status("*** the relogin attempt=[%d]", host.login_attempts());
        log.status("*** the relogin timeout=[%d]", delay);
    }

    quib::sf::event_timer<event::relogin_timeout> timer_;
};

/// Closes the calls, and passes their last notifications on.
struct shutdown : base {
    using transitions = list<transition<event::sdk_stopped, final>, transition<api::stop, final>>;
    // Whoever has removed a callback may free its user data, so that request is served here too.
    using handles = list<last_notifications, event::notify_session_state, event::session_stopped,
                         api::unregister_callback, any_event>;

    // The timer limits the wait: if some call never reports its end, `sdk_stopped` still comes
    // after `shutdown_delay`. A second stop request does not wait even that long and leads to
    // final at once.
    shutdown(system& host, const cause& event)
        : base("shutdown", host, event, "vokla::fsm::shutdown::on_event"),
          timer_(host.queue(), quib::sys::milliseconds(host.settings().shutdown_delay)) {
        host.calls().destroy_all_sessions();
        // With no calls open, no `session_stopped` would ever arrive, and the shutdown would last
        // until the timer ran out.
        finish_when_empty(host);
    }

    using base::on_event;
    void on_event(system& host, const event::session_stopped& stopped) {
        // The call list must process the stop before the calls are counted. With two calls open,
        // the first stop leaves one and nothing happens; the second leaves none and ends the
        // shutdown.
        base::on_event(host, stopped);
        finish_when_empty(host);
    }

private:
    static void finish_when_empty(system& host) {
        // Posted rather than acted on directly, because this also runs in the constructor, while
        // the state is still being entered.
        if (host.calls().size() == 0) host.queue().post(event::sdk_stopped{});
    }

    quib::sf::event_timer<event::sdk_stopped> timer_;
};

// Has no transitions, so the machine stays here. Passive requests are still served, so that
// callers waiting for a completion get it; whatever else arrives is swallowed by `any_event`.
struct final : base {
    using handles = list<passive_events, any_event>;

    final(system& host, const cause& event) : base("final", host, event) {
        // The services are shut down before `finished` is set, since a thread waiting in stop()
        // may go on to destroy the service as soon as it wakes.
        host.shutdown_services();
        host.finished().set();
    }
};

}  // namespace vokla::fsm
