/*
 * Takes a call from the hang-up, or from a release by other causes, to its end. The hang-up state
 * waits for the answer of the signalling; the disconnect state tells the application why the call
 * ended while a sound may play; the final state stops the host and wakes those who wait. Waiting
 * tones are refused on entry to each of them. Incoming and outgoing calls share all this and
 * differ only in the names they log.
 */
#include "states/shared_states.h"

namespace vokla::ss {
namespace {

/// What these states are called in the log of each machine.
struct log_names {
    const char* hangup_handler;
    const char* play_disconnect_handler;
    const char* final_state;
    const char* final_handler;
};

constexpr log_names incoming_names{"vokla::in::fsm::hangup::on_event", "vokla::in::fsm::play_disconnect_base::on_event",
                                   "final_base", "vokla::in::fsm::final::on_event"};
constexpr log_names outgoing_names{"vokla::out::fsm::hangup_states::on_event",
                                   "vokla::out::fsm::play_disconnect_base::on_event", "final",
                                   "vokla::out::fsm::final::on_event"};

const log_names& names(const session_system& host) {
    return host.create_info().direction == session_create_info::incoming ? incoming_names : outgoing_names;
}

// Tones and texts still waiting get their outcome before the host stops.
void finish(session_system& host) {
    host.refuse_waiting_tones();
    host.fail_texts_in_flight();
    quib::guarded(host.log(), [&] { host.stop(); });  // Whatever happens, those who wait for the end must see it.
    // Comes last, since whoever waits for this may go on as soon as it is set.
    host.finished().set();
}

}  // namespace

hangup::hangup(session_system& host, const api::hangup& request) : base_shared("hangup", host, request) {
    host.close_held_captures();  // The answer to the hang-up may be long in coming, and no media will start again.
    host.refuse_waiting_tones();
    host.hang_up();
}

void hangup::on_event(session_system& host, const any_cause& other, int id) {
    // Signalling events may still arrive while the hang-up is under way, so those this state does
    // not handle are dropped without a log line.
    if (id < sts::first_id || id > sts::last_id)
        logger(names(host).hangup_handler).status("unexpected event id=[%s]", other.name());
}

// The part common to all causes runs first, so the end time is set before an entry constructor
// reports the disconnection.
play_disconnect::play_disconnect(const any_cause& cause, session_system& host)
    : base_shared("play_disconnect_base", host, cause), host_(host) {
    host.refuse_waiting_tones();
    host.set_end_time();
    host.play_disconnect();
}

play_disconnect::play_disconnect(session_system& host, const sts::released& cause) : play_disconnect(cause, host) {
    // The released event goes along, so that the report can draw on its details; the other causes
    // have only their kind.
    host.notify_disconnected(release_kind::signalling, &cause);
}

play_disconnect::play_disconnect(session_system& host, const api::hangup& cause) : play_disconnect(cause, host) {
    host.notify_disconnected(release_kind::local_hangup);
}

play_disconnect::play_disconnect(session_system& host, const verify_login_timeout& cause)
    : play_disconnect(cause, host) {
    host.notify_disconnected(release_kind::login_timeout);
}

play_disconnect::play_disconnect(session_system& host, const sts::allocation_failed& cause)
    : play_disconnect(cause, host) {
    host.notify_disconnected(release_kind::allocation_failed);
}

play_disconnect::play_disconnect(session_system& host, const allocation_timeout& cause) : play_disconnect(cause, host) {
    host.notify_disconnected(release_kind::allocation_timeout);
}

// The sound ends with the state, whatever event leads out of it.
play_disconnect::~play_disconnect() { host_.stop_stream_playback(); }

void play_disconnect::on_event(session_system& host, const any_cause& other, int) {
    logger(names(host).play_disconnect_handler).status("ignored event id=[%s]", other.name());
}

// For causes that need no report of their own here. The two constructors below report the
// disconnection, and do so before finish lets the waiting side go on.
final::final(session_system& host, const any_cause& cause) : base_shared(names(host).final_state, host, cause) {
    finish(host);
}

final::final(session_system& host, const sts::released& cause) : base_shared(names(host).final_state, host, cause) {
    host.notify_disconnected(release_kind::signalling, &cause);
    finish(host);
}

final::final(session_system& host, const streg::login_failed& cause)
    : base_shared(names(host).final_state, host, cause) {
    // A failed login is reported under the same kind as one that timed out.
    host.notify_disconnected(release_kind::login_timeout);
    finish(host);
}

// The host was already stopped on entry, so a further request to stop is only logged.
void final::on_event(session_system& host, const api::stop& request) { log(host, request, names(host).final_handler); }

void final::on_event(session_system& host, const any_cause& other, int) {
    logger(names(host).final_handler).status("unexpected event id=[%s]", other.name());
}

}  // namespace vokla::ss
