// From the chosen media to running streams: relay tokens, streams, their descriptions, and the start.

#include <algorithm>

#include "host/session_system.h"
#include "vokla_media/streams/audio_stream.h"
#include "vokla_media/streams/video_stream.h"

namespace vokla {
namespace {

namespace event = fsm::event;

/// Each component of a stream is served by a thread of its own.
constexpr std::int32_t network_thread = quib::sys::normal;

// A stream without a transport has nothing to report and counts as done; the others need both an
// RTP and an RTCP connection. Only their presence is tested: a result marked failed counts as a
// report too, and verify_stream_connection_info looks at the mark later.
bool has_reported(const std::shared_ptr<media_stream>& stream) {
    return !stream->has_transport() || (stream->rtp_connection && stream->rtcp_connection);
}

void log_stream_parameters(scribo::writer log, const media_stream_create_info& info) {
    log.status("type=[%d], relay=[%s:%d], stun=[%s:%d], local_ip=[%s], nat_type=[%d], old_peer=[%d], force_relay=[%d], "
               "end_point_type=[%d], caller=[%d]",
               info.media->kind, info.relay.c_str(), info.relay_port, info.stun.c_str(), info.stun_port,
               info.local_ip.c_str(), info.nat_type, info.old_peer, info.force_relay, info.end_point_type, info.caller);
}

}  // namespace

// True means that no tokens are needed and the caller can go on at once. False means that a
// request has gone out, whose answer set_allocation_info stores for create_streams to hand out.
bool session_system::request_allocation() {
    // Without an update at least one token is asked for, even when current_media_ is empty. An
    // update starts from 0, so a hold or a resume, which adds no media, ends in the early return
    // below.
    std::size_t needed = update_ ? 0 : std::max<std::size_t>(current_media_.size(), 1);
    if (is_changing_media()) {
        update_->new_media = requested_media_;
        // A medium needs a token unless the call has both the medium and a running stream of its
        // kind. With audio running and audio plus video requested, new_media keeps the video alone
        // and one token is asked for.
        std::erase_if(update_->new_media, [this](const media_ptr& medium) {
            return find_media(current_media_, *medium) != current_media_.end() && find_stream(streams_, medium->kind);
        });
        needed = update_->new_media.size();
    }
    if (needed == 0) return true;

    rmp::custom_params request;
    request.headers.add("Yes", "O-Need-Token");
    request.headers.add(static_cast<std::int32_t>(needed), "O-Token-Num");
    const rmp_custom_params plain = request.get();
    st_session_allocate(signalling(), &plain);
    return false;
}

// Narrows current_media_ to what the peer's offer can carry, before streams are made for it.
// Without a peer description there is nothing to compare with, and the list stays.
void session_system::leave_out_media_not_offered() {
    if (!peer_description_) return;
    const auto not_offered = [this](const media_ptr& medium) {
        const auto line = find_connection_info(peer_description_->media, to_protocol_media_type(medium->kind));
        // Custom media have no transport of their own, so their line always has port 0.
        return !line || (medium->kind != vokla_media_custom && refuses(*line));
    };
    // When the offer has none of our media, the list is kept whole instead of being emptied. With
    // audio and video wanted and an offer of audio alone, only the video goes.
    if (std::ranges::all_of(current_media_, not_offered)) return;
    std::erase_if(current_media_, [&](const media_ptr& medium) {
        if (!not_offered(medium)) return false;
        logger("vokla::session_system::leave_out_media_not_offered")
            .status("leaving out type=[%d], which the offer does not have", medium->kind);
        return true;
    });
}

void session_system::set_peer_agent(const std::string& agent) {
    peer_agent_ = agent;
    legacy_peer_ = is_legacy_peer_version(agent);
}

// An empty agent leaves the one already known, and with it legacy_peer_, as it was. The tokens
// replace the earlier ones, so streams have to be created after this call to get the new ones.
void session_system::set_allocation_info(std::vector<std::string> tokens, const std::string& peer_agent, bool pstn) {
    if (!peer_agent.empty()) set_peer_agent(peer_agent);
    relay_tokens_ = std::move(tokens);
    pstn_peer_ = pstn;
}

void session_system::set_allocation_info(const event::sts::allocation_info& answer) {
    set_allocation_info(answer.tokens, answer.peer_user_agent, answer.pstn);
}

// Streams for a change of media are gathered in the update, apart from streams_, so that the
// running call is untouched until commit_update moves them over or discard_update destroys them. A
// hold or a resume creates none.
void session_system::create_needed_streams() {
    if (!update_) {
        create_streams(streams_, current_media_, peer_description_ ? &peer_description_->media : nullptr);
    } else if (is_changing_media()) {
        create_streams(update_->new_streams, update_->new_media, nullptr);
    }
}

void session_system::create_streams(stream_list& list, const media_vector& media,
                                    const media_connection_info_list* peer) {
    // Tokens go out in the order of the media, and a medium that already has a stream uses none
    // up. With tokens A and B for audio, video and custom media, all without streams, audio gets
    // A, video B and custom an empty token.
    auto next_token = relay_tokens_.begin();
    for (const media_ptr& medium : media) {
        if (find_stream(list, medium->kind) != nullptr) continue;
        const std::string token = next_token != relay_tokens_.end() ? *next_token++ : std::string();
        // A stream that cannot be made is logged and left out while the loop goes on, so one
        // broken medium does not cost the call the others. Its token is spent all the same.
        try {
            if (auto stream = create_stream(medium, token, peer)) list.push_back(std::move(stream));
        } catch (const std::exception&) {
            logger("vokla::session_system::create_streams")
                .error("unable to create the stream: type=[%d]", medium->kind);
        }
    }
}

// Returns null for an unknown kind and lets exceptions from the stream's making through;
// create_streams deals with both. A stream that is returned has already begun its local discovery.
std::shared_ptr<media_stream> session_system::create_stream(const media_ptr& medium, const std::string& token,
                                                            const media_connection_info_list* peer) {
    constexpr auto log = logger("vokla::session_system::create_stream");
    const media_stream_create_info info{
        .relay = settings().relay_server,
        .relay_port = settings().relay_port,
        .token = token,
        .stun = settings().stun_server,
        .stun_port = settings().stun_port,
        .local_ip = create_info_->local_address,
        .nat_type = create_info_->nat_type,
        .old_peer = legacy_peer_,
        .force_relay = settings().force_relay,
        .end_point_type = pstn_peer_ ? 0 : 1,
        .caller = create_info_->direction == session_create_info::outgoing,
        .media = medium,
        .settings = &settings(),
        .statistics_handle = callstat(),
    };
    log_stream_parameters(log, info);

    std::shared_ptr<media_stream> stream;
    switch (medium->kind) {
        case vokla_media_audio:
            stream = std::make_shared<audio_stream>(queue(), info, network_thread, conference_audio());
            break;
        case vokla_media_video: stream = std::make_shared<video_stream>(queue(), info, network_thread); break;
        case vokla_media_custom: stream = std::make_shared<custom_stream>(queue(), info, network_thread); break;
        default: log.error("Invalid stream media type"); return nullptr;
    }
    // The peer's line for this medium is known only when we create streams for an offer we have
    // received. For an outgoing call without a description, and for updates, the discovery starts
    // with null.
    const auto remote = peer != nullptr ? find_connection_info(*peer, to_protocol_media_type(medium->kind)) : nullptr;
    stream->start_local_discovery(remote, settings().p2p_disco_timeout);
    return stream;
}

// Tells whether discovery is over for the streams now being prepared: those of the call, or in a
// change of media just the new ones. An empty list counts as complete, as does a hold or a resume.
bool session_system::all_connection_info_received() const {
    if (!update_) return std::ranges::all_of(streams_, has_reported);
    return !is_changing_media() || std::ranges::all_of(update_->new_streams, has_reported);
}

// Drops streams whose discovery brought no usable connection and posts an error for each. During
// an update streams_ belongs to the running call, so nothing is touched. A connection with no
// attributes costs the caller the stream but not the callee.
void session_system::verify_stream_connection_info() {
    if (update_) return;
    // A callee that is confined to the relay has no candidates of its own: it joins the caller's.
    const bool needs_candidates = create_info_->direction == session_create_info::outgoing;
    destroy_streams_unless(streams_, [&](media_stream& stream) {
        const auto& found = stream.rtp_connection;
        if (found && !found->failed && !(needs_candidates && found->component.attributes.empty())) return true;
        logger("vokla::session_system::verify_stream_connection_info").error("no connection for this media");
        post(event::media_error{.media_type = stream.get_media_type(), .kind = event::media_error::no_connection});
        return false;
    });
}

// Each call builds a new description, so callers such as with_mode and get_update_list can
// overwrite its mode without changing the stream.
connection_info_ptr session_system::describe(const media_stream& stream) const {
    auto description = std::make_shared<media_connection_info>(stream.get_local_connection_info());
    description->bandwidth = settings().get_upload_bw();
    return description;
}

media_connection_info_list session_system::get_local_connection_info_list() const {
    media_connection_info_list list;
    for (const auto& stream : streams_) list.entries.push_back(describe(*stream));
    return list;
}

media_connection_info_list session_system::prepare_local_description() {
    // Has to come before the list is built, since it may destroy streams that would otherwise be
    // described to the peer.
    verify_stream_connection_info();
    media_connection_info_list list = get_local_connection_info_list();
    swap_send_receive_modes(list);
    if (list.entries.empty())
        post(event::media_error{.kind = event::media_error::no_media, .release_reason = vokla_end_no_media});
    return list;
}

// Runs once per session: a second call returns at once, whatever the first one dropped. It reads
// peer_description_ without a test, so the description has to be set before.
void session_system::match_remote_streams() {
    if (std::exchange(streams_matched_, true)) return;
    destroy_streams_unless(streams_,
                           [this](media_stream& stream) { return stream.connect_to_remote(peer_description_->media); });
}

// Handles a peer whose offer has no attributes on any line. One line with attributes is enough to
// return false and leave the streams unmatched.
bool session_system::connect_plain_peer() {
    const auto offers_candidates = [](const connection_info_ptr& entry) { return !entry->attributes.empty(); };
    if (!peer_description_ || std::ranges::any_of(peer_description_->media.entries, offers_candidates)) return false;
    match_remote_streams();
    // Collected after the matching, so that the plain pointers kept here are of streams that
    // survived it. Streams without a transport have no connection to wait for.
    for (const auto& stream : streams_)
        if (stream->has_transport()) awaiting_connection_.push_back(stream.get());
    return connecting_plain_peer();
}

// May be called again whenever a stream becomes ready: started streams are skipped, and those not
// yet ready are left for a later call. While either side holds the call nothing starts.
void session_system::start_media() {
    if (remote_hold || local_hold) return;
    for (const auto& stream : streams_) {
        if (!stream->transport_ready() || stream->media_started()) continue;
        // The stream is started with the committed medium, not with its own copy, which may be
        // older. One whose medium is no longer in current_media_ stays stopped.
        const auto medium = find_media(current_media_, *stream->media());
        if (medium != current_media_.end()) start_stream(*stream, *medium);
    }

    // Done after the loop, so that video gets the audio handle whichever of the two comes first in
    // the list or becomes ready first.
    const engines::audio::channel* const sound = started_audio_channel();
    for (video_stream* video : streams_of<video_stream>()) {
        if (sound != nullptr && video->media_started()) video->set_audio_engine(sound->handle());
    }
    if (sound != nullptr) send_waiting_tones();
}

void session_system::start_stream(media_stream& stream, const media_ptr& medium) {
    const bool is_video = medium->kind == vokla_media_video;
    // The lambda can only return true, so false means that an exception was caught. The failure
    // ends as a notice to the application, and start_media goes on with the next stream.
    const bool started = quib::guarded(logger("vokla::session_system::start_media"), [&] {
        stream.set_media_info(medium);
        stream.start_media();
        return true;
    });
    if (!started) return notify_info(is_video ? vokla_info_video_failed : vokla_info_audio_failed);
    notify_info(is_video ? vokla_info_video_started : vokla_info_audio_started);
}

void session_system::stop_media() { stop_streams(&media_stream::stop_media); }

void session_system::pause_media() { stop_streams(&media_stream::pause_media); }

void session_system::close_held_captures() {
    for (const auto& stream : streams_) stream->close_held_capture();
}

// The shared path of stopping and pausing; the argument says which of the two each stream does.
// The sound players go first because they were built on the audio channel that is about to stop.
void session_system::stop_streams(void (media_stream::*stop)()) {
    stop_sound_track();
    close_sound_board();
    // Video goes before the rest, since start_media gave it the handle of the audio channel. If a
    // snapshot format is set, a last picture is asked for while the video still runs.
    for (video_stream* video : streams_of<video_stream>()) {
        if (last_snapshot_format_) video->get_snapshot(*last_snapshot_format_);
        (video->*stop)();
    }
    for (const auto& stream : streams_) {
        if (stream->get_media_type() != vokla_media_video) (*stream.*stop)();
    }
}

// Null when there is no audio stream or the first one has not started. Callers use that as their
// test for sound, so they have to ask again after every stop or pause.
const engines::audio::channel* session_system::started_audio_channel() const {
    const auto audio = streams_of<audio_stream>();
    return !audio.empty() && audio.front()->media_started() ? audio.front()->channel() : nullptr;
}

}  // namespace vokla
