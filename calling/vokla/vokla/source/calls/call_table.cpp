/*
 * Keeps the live calls by handle and makes an exclusively acknowledged call wait until the others
 * have given way. connect_ack asks the others to hold or hang up and marks the call as pending;
 * the state reports and hold refusals that come back run the same check again, and the
 * acknowledgement is posted once no call is left to wait for. Requests go through the calls'
 * queues, so their answers arrive later as reports. A destroyed call stays in the table until its
 * stopped event is handled.
 */
#include "calls/call_table.h"

#include "vokla_types/events/internal.h"

namespace vokla {

namespace event = fsm::event;
namespace api = event::api;

namespace {

void log_session(scribo::writer log, const char* what, const session_base& call) {
    log.status("%s session: system=[%p], type=[%d], state=[%d]", what, static_cast<void*>(call.get_system()),
               static_cast<int>(call.kind()), call.state);
}

}  // namespace

void call_table::add(std::shared_ptr<session_base> call) {
    // Entered before it starts, so that its first reports find it.
    session_table_[call->handle()] = call;
    call->start();
}

session_base* call_table::find(call_handle call) const {
    const auto found = session_table_.find(call);
    return found == session_table_.end() ? nullptr : found->second.get();
}

session_base* call_table::find(call_handle call, const char* function) const {
    session_base* const found = find(call);
    if (!found) logger(function).error("session not found");
    return found;
}

session_base* call_table::find_conference(const std::string& id) const {
    for (const auto& [handle, call] : session_table_) {
        // An empty id names no conference, and a closed one that still waits for its stopped event
        // is passed over.
        if (id.empty() || call->kind() != session_kind::conference || call->closed()) continue;
        if (static_cast<const conference_session&>(*call).conference_id() == id) return call.get();
    }
    return nullptr;
}

session_base* call_table::find_connecting_session() const {
    for (const auto& [handle, call] : session_table_)
        if (call->connect_pending) return call.get();
    return nullptr;
}

quib::sf::event_queue* call_table::queue_of(call_handle call) const {
    const session_base* const found = find(call, "vokla::fsm::base::on_event");
    return found ? &found->get_queue() : nullptr;
}

void call_table::connect_ack(call_handle call, bool exclusive) {
    constexpr auto log = logger("vokla::system::connect_ack");
    session_base* const acknowledged = find(call, log.function);
    // Only one call can wait at a time: while one is pending, a further exclusive request is
    // dropped and no acknowledgement is posted for it.
    if (!acknowledged || (exclusive && find_connecting_session())) return;

    // A new round begins: the other calls may be asked again, whatever they answered in the last
    // one.
    if (exclusive) asked_.clear();
    const bool wait = exclusive && deactivate_other_sessions(*acknowledged);
    if (wait) {
        acknowledged->connect_pending = true;
    } else {
        acknowledged->get_queue().post(api::connect_ack{.call = call, .exclusive = exclusive});
    }
    log.status("exited, wait=[%d]", wait);
}

void call_table::arbitrate(session_base& notifying) {
    constexpr auto log = logger("vokla::system::update_session_state");
    session_base* const waiting = find_connecting_session();
    if (!waiting) return;
    log.error("found connecting");
    // A state report of the waiting call itself, for instance that it has disconnected, ends its
    // wait without an acknowledgement.
    if (waiting == &notifying) {
        log.error("connecting changed");
        waiting->connect_pending = false;
        return;
    }

    acknowledge_when_free(*waiting);
}

// A hold is answered by the call's being held, by its end, or by this refusal; any other report of the call, such as
// the peer's offer, is no answer. A call that has refused would refuse again, so it is not asked twice.
void call_table::hold_refused(session_base& call) {
    const auto asked = asked_.find(call.handle());
    if (asked == asked_.end() || asked->second != giving_way::holding) return;
    // From now on deactivate no longer counts this call as one to wait for, though it is not held.
    asked->second = giving_way::answered;
    if (session_base* const waiting = find_connecting_session()) acknowledge_when_free(*waiting);
}

void call_table::acknowledge_when_free(session_base& waiting) {
    if (deactivate_other_sessions(waiting)) return;
    logger("vokla::system::update_session_state").error("send connect ack");
    waiting.get_queue().post(api::connect_ack{.call = waiting.handle(), .exclusive = true});
    waiting.connect_pending = false;
}

bool call_table::deactivate_other_sessions(const session_base& acknowledged) {
    bool wait = false;
    // There is no early exit, since the other calls all have to be asked, not just the first that
    // makes this one wait.
    for (const auto& [handle, call] : session_table_) {
        log_session(logger("vokla::system::deactivate_other_sessions"), "connect_ack", *call);
        // A conference cannot be held, so it is asked but not waited for.
        if (call.get() != &acknowledged && deactivate(*call) && call->kind() != session_kind::conference) wait = true;
    }
    return wait;
}

// True while the call has yet to comply.
bool call_table::deactivate(session_base& other) {
    giving_way& progress = asked_[other.handle()];
    const auto ask = [&](giving_way next, auto request) {
        // This relies on the order of the enumerators. A call that was silenced while ringing can
        // still be asked to hold once it is connected, but one that is holding, hanging up or has
        // answered gets nothing more, however often the check runs.
        const bool asked_before = progress == next || progress > giving_way::silenced;
        if (asked_before) return;
        other.get_queue().post(std::move(request));
        progress = next;
    };

    switch (other.state) {
        case vokla_state_held:
        case vokla_state_disconnected:
        case vokla_state_stopped: return false;
        // Muting is enough: a silenced call is not waited for, so a ringing one delays nobody.
        case vokla_state_alerting: ask(giving_way::silenced, api::ringer_cmd{.command = api::ringer_cmd::mute}); break;
        case vokla_state_new:
            // An incoming call that does not ring yet is left alone and not waited for.
            if (other.kind() == session_kind::incoming) break;
            [[fallthrough]];
        case vokla_state_calling:
        case vokla_state_invitation_sent:
        case vokla_state_ringback:
        case vokla_state_media_updated: ask(giving_way::hanging_up, api::hangup{}); break;
        default: ask(giving_way::holding, api::hold{});
    }
    return progress == giving_way::holding || progress == giving_way::hanging_up;
}

void call_table::destroy_session(call_handle call, bool verify_finished) {
    if (session_base* const found = find(call)) {
        // Nothing is erased here, which lets destroy_all_sessions call this while it walks the
        // table.
        found->close();
        return queue_.post(event::session_stopped{.call = call});
    }
    logger("vokla::system::destroy_session")
        .error("**invalid call: session=[%p], verify_finished=[%d]", static_cast<void*>(call), verify_finished);
    app_.raise_info(call, vokla_info_unknown_call);
}

void call_table::destroy_all_sessions() {
    for (const auto& [handle, call] : session_table_) {
        log_session(logger("vokla::fsm::shutdown::shutdown"), "destroy", *call);
        destroy_session(handle, false);
    }
}

void call_table::on_session_stopped(call_handle call) {
    constexpr auto log = logger("vokla::system::on_session_stopped");
    log.status("stopping session: session=[%p]", static_cast<void*>(call));
    // Dropped with the call, so that a later call with the same handle value starts as not asked.
    asked_.erase(call);
    if (session_table_.erase(call) > 0) log.status("session stopped: session=[%p]", static_cast<void*>(call));
}

void call_table::close_sessions() {
    for (const auto& entry : session_table_) entry.second->close();
    session_table_.clear();
}

}  // namespace vokla
