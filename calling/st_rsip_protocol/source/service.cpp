/*
 * Runs the service as a state machine fed from its queue: `start` waits, `ready` carries out API
 * calls and lets the runloop work, and `final` reports the end. A stop leads to `final` from
 * either of the other states.
 */
#include "service.h"

namespace st_protocol {
namespace smx = quib::smx;

namespace fsm {

struct final : smx::state {
    final(system& host, const smx::event& cause) : state(machine_log, "final", cause, host) {
        logger("st_protocol::fsm::final::final").status("### ST_PROTOCOL STOPPED Event:%s", cause.name());
        // Set before the signal, so that whoever wakes on `finished` finds the service marked as
        // stopped.
        host.stopped = true;
        host.finished().set();
    }
};

struct ready : smx::state {
    using transitions = smx::list<smx::transition<event::stop, final>>;
    using handles = smx::list<event::api_event, event::process_event>;

    ready(system& host, const smx::event& cause) : state(machine_log, "ready", cause, host) {
        logger("st_protocol::fsm::ready::ready").status("on_event: %s", cause.name());
    }

    void on_event(system&, const event::api_event& request) {
        logger("st_protocol::fsm::ready::on_event").status("calling function: %s", request.name());
        // Success is reported only once the call has returned; if it throws, `succeed` is not
        // reached.
        quib::sf::completion_guard guard(request.completion);
        request.call();
        guard.succeed();
    }

    void on_event(system& host, const event::process_event&) { host.owner.runloop.process(); }
};

struct start : smx::state {
    using transitions = smx::list<smx::transition<event::start, ready>, smx::transition<event::stop, final>>;

    explicit start(system& host) : state(machine_log, "start", host) {}
};

}  // namespace fsm

service::service(const tag_st_protocol_create_info& info)
    : quib::sf::service(info.thread_mode, info.required_major, machine_log),
      host(*this, get_queue(), info),
      machine_(*this, host, smx::initial<fsm::start>()) {
    // Comes last, when the host and the machine that the worker's events need have been built.
    start_worker();
}

}  // namespace st_protocol
