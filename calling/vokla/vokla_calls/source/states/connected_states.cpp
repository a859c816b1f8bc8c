/*
 * Runs a call from the acknowledgement of its connection through updates of its media by either
 * side. Entering a state does its work in the constructor, chosen by the type of the event that
 * led there; where no waiting is needed, the constructor posts the next event itself. Our own
 * update goes through allocation and candidates before the offer is sent, and the peer's goes
 * through a decision first and ends in an answer. The host carries the pending update, its invite
 * type and the two hold flags from state to state, so these must be read before the update is
 * discarded or abandoned.
 */
#include "states/shared_states.h"

namespace vokla::ss {
namespace {

// A local level has to exceed this to count as voice: 2 leaves the no-voice timer running, 3 ends
// it.
constexpr std::int32_t loudest_silence = 2;

void notify_sound_files(session_system& host, bool usable) {
    host.notify(notify_sound_board_status{.status = usable});
    host.notify(notify_sound_track_status{.status = usable});
}

// Leaving connected ends a track that plays; a call that comes back to it without a report of its connection says
// here that one may play again, unless either side holds it.
void notify_track_usable_again(session_system& host) {
    if (!host.local_hold && !host.remote_hold) host.notify(notify_sound_track_status{.status = true});
}

// Shared by our update and the peer's. The host holds the allocation before it is asked to create
// streams.
void create_streams_for(session_system& host, const sts::allocation_info& allocation) {
    host.set_allocation_info(allocation);
    host.create_needed_streams();
}

}  // namespace

// The answer to a call brings the peer's description, which is stored before the remote streams
// are matched. Nothing is posted here, so the state lasts until another event, such as
// api::connect_ack, moves the call on.
connect_ack::connect_ack(session_system& host, const sts::connected& answer)
    : connected_states_shared("connect_ack", host, answer) {
    host.set_connect_time();
    host.set_peer_description(answer.description);
    host.match_remote_streams();
    host.record_pstn_carrier(answer.description.custom);
    host.notify_media_updated(answer.description.custom);
}

// This cause supplies no description and no custom parameters here, so the application is told of
// the media with an empty set.
connect_ack::connect_ack(session_system& host, const sts::accept_ack& cause)
    : connected_states_shared("connect_ack", host, cause) {
    host.set_connect_time();
    host.match_remote_streams();
    host.notify_media_updated({});
}

connect_ack::connect_ack(session_system& host, const sts::update_ok& answer)
    : connected_states_shared("connect_ack", host, answer) {
    // A hold that the peer has accepted needs no new media: go_next leads straight to the
    // connected state, whose constructor sets local_hold and stops the media. A resume takes the
    // longer way below, and local_hold falls when api::connect_ack arrives.
    if (host.get_invite_type() == invite_type::local_hold) {
        host.post(go_next{});
        return;
    }
    // Media rest while the answer is applied; the connected state starts them again on
    // api::connect_ack.
    host.pause_media();
    host.apply_update_answer(answer.description);
    host.notify_media_updated(answer.description.custom);
}

connect_ack::connect_ack(session_system& host, const sts::remote_update_ok& cause)
    : connected_states_shared("connect_ack", host, cause) {
    const invite_type type = host.get_invite_type();
    // The flag is settled before go_next is posted, because the connected state consults it when
    // it decides whether a track may play. A remote_hold makes it true, a remote_resume false.
    if (type == invite_type::remote_hold || type == invite_type::remote_resume) {
        host.remote_hold = type == invite_type::remote_hold;
        host.post(go_next{});
        return;
    }
    host.pause_media();
    host.commit_media();
    host.notify_media_updated({});
}

// The reversed arguments set this shared constructor apart from the entry constructors, which
// delegate to it. Once it has finished, the object counts as built, so an exception from an entry
// constructor's own body still runs the destructor.
connected::connected(const any_cause& cause, session_system& host)
    : connected_states_shared("connected", host, cause), host_(host) {}

// Both a new connection and an accepted resume arrive here, which is why local_hold is cleared
// without a look at the invite type.
connected::connected(session_system& host, const api::connect_ack& cause) : connected(cause, host) {
    host.local_hold = false;
    host.start_media();
    host.notify_connected();
    // No other constructor of this state arms the timer, so a return from a hold or a failed
    // update does not begin a new wait for voice.
    vad_timer_.emplace(host.queue(), quib::sys::milliseconds(host.settings().reserved_delay_3));
    host.discard_update();
}

connected::connected(session_system& host, const go_next& cause) : connected(cause, host) {
    // The type belongs to the pending update, so the switch comes before discard_update.
    switch (host.get_invite_type()) {
        case invite_type::local_hold:
            // Set only now that the peer has agreed; a hold that was refused leaves the flag as it
            // was.
            host.local_hold = true;
            host.stop_media();
            host.notify_state(vokla_state_held);
            break;
        // While we hold the call, our hold has said that the sound files cannot play, and our resume tells again.
        case invite_type::remote_hold:
            host.stop_media();
            if (!host.local_hold) notify_sound_files(host, false);
            host.notify_info(vokla_info_remote_hold);
            break;
        // The order mirrors the hold: there the sound files are shut before the information goes
        // out, here they are opened after it. With our own hold still in force, the information
        // goes out alone.
        case invite_type::remote_resume:
            host.start_media();
            host.notify_info(vokla_info_remote_resume);
            if (!host.local_hold) notify_sound_files(host, true);
            break;
        default: break;
    }
    host.discard_update();
}

// Reached when the wanted media need no word to the peer. The commit falls between pause and
// start, so that media do not run while the choice changes.
connected::connected(session_system& host, const internal_media_update& cause) : connected(cause, host) {
    host.pause_media();
    host.commit_media();
    host.start_media();
    host.discard_update();
    notify_track_usable_again(host);
}

// The refusal may come from the application or from presenting_remote_update itself, which refuses
// a change while we hold the call.
connected::connected(session_system& host, const api::reject_update& cause) : connected(cause, host) {
    host.abandon_update();
    host.notify_connected();
}

// The peer has withdrawn its offer, or never acknowledged our answer: an application that was asked about it
// learns that the call goes on as it was.
connected::connected(session_system& host, const sts::remote_update_fail& cause) : connected(cause, host) {
    // Saved before the update is discarded, since the type describes that update.
    const bool asked = host.get_invite_type() == invite_type::remote_change;
    host.discard_update();
    if (asked) {
        host.notify_connected();
    } else {
        notify_track_usable_again(host);
    }
}

connected::connected(session_system& host, const sts::update_failed& cause) : connected(cause, host) {
    report_failed_update();
}

connected::connected(session_system& host, const sts::allocation_failed& cause) : connected(cause, host) {
    report_failed_update();
}

// When both sides offer at once, ours gives way. If our hold crosses the peer's change, the
// application hears that the hold was refused and that the call is connected, and the peer's offer
// is then posted again to be handled from this state as a fresh one.
connected::connected(session_system& host, const sts::remote_update& crossing) : connected(crossing, host) {
    report_failed_update();
    host.post(crossing);
}

// Leaving for an update ends playback just as the end of the call does. The two reports go out
// only if a track was in fact stopped, while the sound board is closed in either case.
connected::~connected() {
    // The track that plays ends: the application hears that it stopped, and that no other may play for now.
    if (host_.stop_sound_track()) {
        host_.notify(notify_sound_track_streaming_status{.status = false});
        host_.notify(notify_sound_track_status{.status = false});
    }
    host_.close_sound_board();
    const bool incoming = host_.create_info().direction == session_create_info::incoming;
    logger(incoming ? "vokla::in::fsm::connected::~connected" : "vokla::out::fsm::connected::~connected")
        .status("stop_sound_board done");
}

void connected::report_failed_update() {
    // The type is read before abandon_update. A refused hold has its own code; a refused resume or
    // change of media shares the general one.
    host_.notify_info(host_.get_invite_type() == invite_type::local_hold ? vokla_info_hold_refused
                                                                         : vokla_info_update_refused);
    host_.abandon_update();
    host_.notify_connected();
}

void connected::log(const any_cause& handled) const {
    base_shared::log(host_, handled, "vokla::ss::connected_shared::on_event");
}

// The state does not change here: an accepted request is posted as an update of kind hold, and
// that event starts the exchange with the peer. A second hold is refused at once.
void connected::on_event(session_system& host, const api::hold& request) {
    log(request);
    host.local_hold ? host.notify_info(vokla_info_hold_refused)
                    : host.post(api::update_media{.kind = api::update_media::hold});
}

void connected::on_event(session_system& host, const api::resume& request) {
    log(request);
    host.local_hold ? host.post(api::update_media{.kind = api::update_media::resume})
                    : host.notify_info(vokla_info_resume_refused);
}

void connected::on_event(session_system& host, const api::send_sound_board& request) {
    log(request);
    host.send_sound_board(request.path);
}

// Nothing is reported here. The player's streaming status comes through the shared handler, which
// passes it on if that track still plays.
void connected::on_event(session_system& host, const api::start_sound_track& request) {
    log(request);
    host.start_sound_track(request.path, request.volume, request.value);
}

void connected::on_event(session_system& host, const api::stop_sound_track& request) {
    log(request);
    host.stop_sound_track();
    // Said here because a late report from the player would be dropped by the shared handler once
    // its track has stopped. It goes out even if no track was playing.
    host.notify(notify_sound_track_streaming_status{.status = false});
}

void connected::on_event(session_system& host, const api::set_sound_track_vol& request) {
    log(request);
    host.set_sound_track_volume(request.volume);
}

void connected::on_event(session_system& host, const rmnet::connection_status& report) {
    log(report);
    host.process_connection_status(report.stream, report.status, !report.is_rtcp);
    // The shared handler takes such a report without starting media. Here they are started too, so
    // a stream that connects after entry need not wait for another event.
    host.start_media();
}

void connected::on_event(session_system& host, const rmch::audio_signal_level& report) {
    // One local level above the limit ends the wait for voice; remote levels do not count. The
    // report then goes on to the shared handler, so the application still gets its levels.
    if (report.side == rmch::audio_signal_level::local && report.level > loudest_silence) vad_timer_.reset();
    connected_states_shared::on_event(host, report);
}

void connected::on_event(session_system& host, const vad_timeout& expiry) {
    log(expiry);
    // The expiry may already have been in the queue when a voice reset the timer; an empty timer
    // marks it as out of date.
    if (vad_timer_) host.notify_info(vokla_info_no_voice);
}

void connected::audio_quality(std::int32_t quality) {
    constexpr auto lines = logger("vokla::ss::connected_shared::audio_quality");
    // Zero is good and any other value bad, and only a change is reported. Starting from good, the
    // values 0, 3, 5, 0 give nothing, bad audio, nothing, good audio.
    if (std::exchange(bad_audio_, quality != 0) == (quality != 0)) return;
    bad_audio_ ? lines.error("bad audio: q=[%d]", quality) : lines.status("good audio");
    host_.notify_info(bad_audio_ ? vokla_info_bad_audio : vokla_info_good_audio);
}

// Our own update

void local_update_states_shared::on_event(session_system& host, const api::set_media& ignored) {
    // The base handler would store the choice. During our own update it is only logged, so the
    // media being offered stay as they were.
    base_shared::log(host, ignored, "vokla::ss::local_update_states_shared::on_event");
}

// Settles what an update needs and posts the event that follows. If request_allocation returns
// false, nothing is posted and the state waits for the allocation or its failure.
wait_update_allocation::wait_update_allocation(session_system& host, const api::update_media& request)
    : local_update_states_shared("wait_update_allocation", host, request) {
    const bool resuming = request.kind == api::update_media::resume;
    const bool changing = !resuming && request.kind != api::update_media::hold;
    // A change with nothing left to commit fails before a local update is set up.
    if (changing && host.committed()) {
        host.post(sts::update_failed{});
        return;
    }
    rmp::custom_params custom;
    // Only a hold or a resume carries this header; a change of media goes without it. The value is
    // the first argument.
    if (!changing) custom.headers.add(resuming ? "resume" : "hold", invite_type_header);
    host.set_local_update(std::move(custom));

    // While we hold the call, only a resume may go on, and it asks for no allocation. A first hold
    // finds the flag still false and so reaches request_allocation.
    if (host.local_hold) {
        resuming ? host.post(go_next{}) : host.post(sts::update_failed{});
    } else if (changing && host.media_lists_equal()) {
        host.post(internal_media_update{});
    } else if (host.request_allocation()) {
        host.post(go_next{});
    }
}

updating::updating(session_system& host, const sts::allocation_info& allocation)
    : local_update_states_shared("updating", host, allocation) {
    create_streams_for(host, allocation);
    // The update goes at once if the candidates of all streams are known; otherwise the last
    // connection_info report sends it.
    if (ready_to_tell_peer(host, allocation)) host.send_update();
}

updating::updating(session_system& host, const go_next& cause) : local_update_states_shared("updating", host, cause) {
    if (ready_to_tell_peer(host, cause, "vokla::ss::updating_shared::updating_shared")) host.send_update();
}

void updating::on_event(session_system& host, const rmnet::connection_info& report) {
    constexpr const char* function = "vokla::ss::updating_shared::on_event";
    base_shared::log(host, report, function);
    if (ready_after(host, report, function)) host.send_update();
}

// The peer's update

presenting_remote_update::presenting_remote_update(session_system& host, const sts::remote_update& offer)
    : connected_states_shared("presenting_remote_update", host, offer) {
    const session_description& wanted = offer.description;
    // Stored first, because get_invite_type below judges this offer.
    host.set_remote_update(wanted);
    if (host.get_invite_type() != invite_type::remote_change) {
        // A hold or a resume by the peer is accepted without asking the application, and with no
        // media named.
        host.post(api::accept_update{});
    } else if (host.local_hold) {
        host.post(api::reject_update{});
    } else if (host.local_media_differs(wanted.media)) {
        // The application is asked, and its api::accept_update or api::reject_update decides. The
        // media are given in the form in which it would choose them.
        host.notify(notify_session_state{.state = vokla_state_remote_update,
                                         .media = host.to_reported_media(wanted.media),
                                         .custom = wanted.custom});
    } else {
        // The offer asks for nothing that differs from our media, so it is accepted on the
        // application's behalf.
        host.post(api::accept_update{.media = host.to_reported_media(wanted.media)});
    }
}

wait_remote_update_allocation::wait_remote_update_allocation(session_system& host, const api::accept_update& accepted)
    : connected_states_shared("wait_remote_update_allocation", host, accepted) {
    // The accepted media are set before the allocation is requested. The state waits if that
    // returns false.
    host.set_requested_media(accepted.media);
    if (host.request_allocation()) host.post(go_next{});
}

accepting_remote_update::accepting_remote_update(session_system& host, const sts::allocation_info& allocation)
    : connected_states_shared("accepting_remote_update", host, allocation) {
    create_streams_for(host, allocation);
    // Works as our own update does, except that an answer goes to the peer once the candidates are
    // complete.
    if (ready_to_tell_peer(host, allocation)) host.accept_remote_update();
}

accepting_remote_update::accepting_remote_update(session_system& host, const go_next& cause)
    : connected_states_shared("accepting_remote_update", host, cause) {
    if (ready_to_tell_peer(host, cause)) host.accept_remote_update();
}

void accepting_remote_update::on_event(session_system& host, const rmnet::connection_info& report) {
    constexpr const char* function = "vokla::ss::accepting_remote_update_shared::on_event";
    base_shared::log(host, report, function);
    if (ready_after(host, report, function)) host.accept_remote_update();
}

}  // namespace vokla::ss
