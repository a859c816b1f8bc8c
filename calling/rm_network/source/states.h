// start -> ready -> building -> detecting -> available -> connecting <-> connected, disconnected, reconnecting
#pragma once

#include <optional>

#include "quib/sf/event_timer.h"
#include "quib/smx/state.h"
#include "system.h"

namespace rm_network::fsm {

namespace smx = quib::smx;
using smx::transition;

// Declared ahead because the transition lists name states that are defined further down, as
// `start` does with `ready` and `stoppable` with `final`.
struct ready;
struct building;
struct detecting;
struct available;
struct connecting;
struct connected;
struct reconnecting;
struct disconnected;
struct final;

using stoppable = transition<event::stop, final>;
using connect_outcomes =
    smx::list<transition<event::connect_ok, connected>, transition<event::connect_fail, disconnected>>;

// Gives every state an answer to `change_conn_mode`, so a request for it completes whatever the
// machine is doing. A state that declares its own `handles` hides this list and must name that
// event again.
struct base : smx::state {
    using handles = smx::list<event::change_conn_mode>;

    base(const char* name, system& host) : state(event::machine_log, name, host) {}
    base(const char* name, system& host, const smx::event& cause) : state(event::machine_log, name, cause, host) {}

    void on_event(system& host, const event::change_conn_mode& request) {
        change_mode(host, request, "rm_network::fsm::base::on_event");
    }

    static void change_mode(system& host, const event::change_conn_mode& request, const char* function) {
        logger(function).status("on_event change connection mode=%d", request.mode);
        // The mode is stored before the request completes, so whoever waits for the answer finds
        // it in force.
        host.set_mode(request.mode);
        request.completion.complete(true);
    }
};

struct start : base {
    using transitions = smx::list<transition<event::start, ready>, stoppable>;

    explicit start(system& host) : base("start", host) {}
};

struct ready : base {
    using transitions = smx::list<transition<event::build_channel, building>, stoppable>;

    ready(system& host, const smx::event& cause) : base("ready", host, cause) {
        const scribo::scope lines(host.log(), "start service -- begin", "start service -- end");
    }
};

// Waits for the helper to say which channels to gather. A state starts its work in its
// constructor, and the outcome comes back as an event in the queue, which picks the next state.
struct building : base {
    using transitions = smx::list<transition<event::build_channel_ok, detecting>,
                                  transition<event::build_channel_fail, final>, stoppable>;

    building(system& host, const event::build_channel& request) : base("building", host, request) {
        host.build_channels(request);
    }
};

// Gathers the local endpoints over the channels the helper chose. Failure here is final, as it is
// in `building`: a stream without local endpoints has nothing to offer the peer.
struct detecting : base {
    using transitions =
        smx::list<transition<event::detect_ok, available>, transition<event::detect_fail, final>, stoppable>;

    detecting(system& host, const event::build_channel_ok& built) : base("detecting", host, built) {
        host.detect(built.channels);
    }
};

// The local endpoints have been reported, and the machine now waits for the application to bring
// the peer's in a `connect` event.
struct available : base {
    using transitions = smx::list<transition<event::connect, connecting>, stoppable>;

    available(system& host, const event::detect_ok& detected) : base("available", host, detected) {
        host.log().status("%s connlist has %zu entries", detected.name(), detected.endpoints.size());
        host.report_local(detected.endpoints);
    }
};

struct connecting : base {
    using transitions = smx::list<connect_outcomes, stoppable>;

    // There is no connection yet, so even candidates that have been tried before are tried again.
    connecting(system& host, const event::connect& request) : base("connecting", host, request) {
        host.accept_remote(request);
        host.connect();
    }
};

// Reached from `connecting` and from `reconnecting`, so the status is reported again after each
// successful reconnect, even one that changed nothing.
struct connected : base {
    using transitions =
        smx::list<transition<event::connect, reconnecting>, transition<event::connect_fail, disconnected>, stoppable>;
    using handles = smx::list<event::change_conn_mode, event::ka_timer>;

    connected(system& host, const smx::event& cause) : base("connected", host, cause) {
        // A period of zero or less turns keep-alives off: no timer is made and no `ka_timer` event
        // comes from it.
        if (const milliseconds period = host.keep_alive_period(); period > milliseconds::zero()) {
            keep_alive_timer_.emplace(host.queue(), period, true);
            host.log().status("Starting keep alive timer %u", static_cast<unsigned>(period.count()));
        }
        host.report_status({}, rm_network_connected);
    }

    // Repeated here because declaring any `on_event` in this class hides the one in `base`.
    void on_event(system& host, const event::change_conn_mode& request) { change_mode(host, request, handler_name); }

    void on_event(system& host, const event::ka_timer&) {
        logger(handler_name).status("Enter");
        host.keep_alive();
        logger(handler_name).status("Sending keep alive message");
    }

private:
    static constexpr const char* handler_name = "rm_network::fsm::connected::on_event";

    std::optional<quib::sf::event_timer<event::ka_timer>> keep_alive_timer_;
};

// Handles a new `connect` while connected. Unchanged candidates count as success at once; changed
// ones lead to a new attempt if this end owns the relay, and otherwise to `disconnected`.
struct reconnecting : base {
    using transitions = smx::list<connect_outcomes, stoppable>;

    reconnecting(system& host, const event::connect& request) : base("reconnecting", host, request) {
        if (!host.accept_remote(request)) {
            // The outcome is posted and not acted on here, because the machine is still entering
            // this state.
            host.post(event::connect_ok{});
        } else if (host.relay_owner()) {
            host.connect();
        } else {
            host.log().status("relay_owner=%d; report re-connect error", false);
            host.post(event::connect_fail{.text = "Cant re-connect. Not the relay owner",
                                          .code = rm_network_connect_unknown});
        }
    }
};

// Not the end: another `connect` goes to `connecting`, which tries the candidates even if they are
// the same as before.
struct disconnected : base {
    using transitions = smx::list<transition<event::connect, connecting>, stoppable>;

    disconnected(system& host, const event::connect_fail& failure) : base("disconnected", host, failure) {
        host.report_status(failure.text, failure.code);
    }
};

// Has no transitions, so the machine stays here. It still completes mode requests and swallows
// late results.
struct final : base {
    using handles = smx::list<event::change_conn_mode, event::build_channel_ok, event::detect_ok, event::connect_ok>;

    final(system& host, const event::stop& cause) : base("final", host, cause) {
        // Closing comes before `finished` is set, so that whoever waits for it finds the helper
        // and the handler already closed.
        host.close();
        host.finished().set();
    }
    final(system& host, const event::build_channel_fail& cause) : final(host, cause, "Failed to allocate relay") {}
    final(system& host, const event::detect_fail& cause) : final(host, cause, "Failed to detect local channels") {}

    using base::on_event;
    /// Results that were under way when the service stopped.
    void on_event(system&, const smx::event&) {}

private:
    final(system& host, const smx::event& cause, const char* failure) : base("final", host, cause) {
        // Closes only this service's handler and leaves the shared helper open, so the other
        // component can still receive its own result.
        host.report_local_failure(failure);
        host.finished().set();
    }
};

}  // namespace rm_network::fsm
