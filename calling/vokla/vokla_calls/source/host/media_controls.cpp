// What the application does to a running call: mute, volume, digits, sound files, pictures and text.

#include <algorithm>

#include "host/session_system.h"
#include "host/sound_player.h"
#include "vokla_media/streams/audio_stream.h"
#include "vokla_media/streams/video_stream.h"

namespace vokla {
namespace {

namespace event = fsm::event;

constexpr std::int64_t full_engine_volume = 255;
constexpr std::int64_t full_percent = 100;
/// A second or two of keys pressed while the sound is being set up again.
constexpr std::size_t most_waiting_tones = 32;

/// Applies `action` to every stream, also after a failure, and says whether all went well.
template <class Action>
bool for_all(const std::vector<audio_stream*>& streams, Action action) {
    return std::ranges::count_if(streams, [&](audio_stream* stream) { return !action(*stream); }) == 0;
}

/// Without a pin the wish is kept for the pin to come.
bool set_muted(engines::audio::device_pin* pin, bool& flag, bool muted) {
    const bool done = pin == nullptr || pin->mute(muted);
    flag = done ? muted : !muted;
    return done;
}

bool has_ended(int code) { return code == medra_audio_play_finished || code == medra_code_pin_error; }

}  // namespace

bool session_system::mute_microphone() {
    return for_all(streams_of<audio_stream>(),
                   [](audio_stream& audio) { return set_muted(audio.capture_pin(), audio.capture_muted, true); });
}

bool session_system::unmute_microphone() {
    return for_all(streams_of<audio_stream>(), [](audio_stream& audio) {
        audio.unmute_capture();
        return set_muted(audio.capture_pin(), audio.capture_muted, false);
    });
}

bool session_system::mute_speaker() {
    return for_all(streams_of<audio_stream>(),
                   [](audio_stream& audio) { return set_muted(audio.render_pin(), audio.render_muted, true); });
}

bool session_system::unmute_speaker() {
    return for_all(streams_of<audio_stream>(),
                   [](audio_stream& audio) { return set_muted(audio.render_pin(), audio.render_muted, false); });
}

bool session_system::set_speaker_volume(std::int32_t percent) {
    if (percent < 0 || percent > full_percent) return false;
    const auto volume = static_cast<std::int32_t>(percent * full_engine_volume / full_percent);
    return for_all(streams_of<audio_stream>(), [volume](audio_stream& audio) {
        const auto* const pin = audio.render_pin();
        return pin != nullptr && medra_audio_pin_set_volume(pin->channel_handle(), pin->handle(), volume);
    });
}

bool session_system::get_speaker_volume(std::int32_t& percent) {
    const auto audio = streams_of<audio_stream>();
    const auto* const pin = audio.empty() ? nullptr : audio.front()->render_pin();
    std::int32_t volume = 0;
    if (pin == nullptr || !medra_audio_pin_get_volume(pin->channel_handle(), pin->handle(), &volume)) return false;
    percent = static_cast<std::int32_t>(volume * full_percent / full_engine_volume);
    return true;
}

// Between the agreement on new media and their start a stream has no channel to take a tone, so the tone waits.
void session_system::send_dtmf(std::int32_t digit) {
    if (!sound_comes_back() || waiting_tones_.size() == most_waiting_tones) return notify_info(vokla_info_dtmf_refused);
    waiting_tones_.push_back(digit);
    if (started_audio_channel() != nullptr) send_waiting_tones();
}

// Before the answer only the peer's early media carry a tone: one pressed over our ringback would wait for the answer.
void session_system::send_early_dtmf(std::int32_t digit) {
    if (started_audio_channel() == nullptr) return notify_info(vokla_info_dtmf_refused);
    send_dtmf(digit);
}

void session_system::send_waiting_tones() {
    for (const std::int32_t digit : std::exchange(waiting_tones_, {})) {
        if (!for_all(streams_of<audio_stream>(), [digit](audio_stream& audio) { return audio.send_dtmf(digit); }))
            notify_info(vokla_info_dtmf_refused);
    }
}

void session_system::refuse_waiting_tones() {
    for (std::size_t count = std::exchange(waiting_tones_, {}).size(); count > 0; --count)
        notify_info(vokla_info_dtmf_refused);
}

// While we hold the call, the one update of ours that can be under way is the resume; the answer replaces its header.
bool session_system::sound_comes_back() const {
    const bool held_here = local_hold && !(update_ && update_->local);
    const bool held_there = remote_hold && get_invite_type() != invite_type::remote_resume;
    return !held_here && !held_there && !streams_of<audio_stream>().empty();
}

void session_system::send_custom_message(const std::string& text, std::int32_t message_id) {
    rmp::custom_params message;
    message.params.add(text, custom_data_type);
    const rmp_custom_params plain = message.get();
    st_session_send_custom_msg(signalling(), &plain, static_cast<std::uint32_t>(message_id));
    texts_in_flight_.push_back(message_id);
}

void session_system::text_outcome(bool delivered, std::int32_t message_id) {
    if (const auto sent = std::ranges::find(texts_in_flight_, message_id); sent != texts_in_flight_.end())
        texts_in_flight_.erase(sent);
    notify(fsm::event::notify_send_message{.delivered = delivered, .message_id = message_id});
}

void session_system::fail_texts_in_flight() {
    for (const std::int32_t message_id : std::exchange(texts_in_flight_, {}))
        notify(fsm::event::notify_send_message{.delivered = false, .message_id = message_id});
}

void session_system::play_disconnect() {
    bool playing = false;
    for (const auto& stream : streams_) {
        try {
            stream->start_notification_player();
            playing = playing || stream->get_media_type() == vokla_media_audio;
        } catch (const std::exception&) {
            logger("vokla::session_system::play_disconnect").error("Unable to play disconnect notification");
        }
    }
    if (!playing) post(event::play_disconnect_done{});
}

void session_system::stop_stream_playback() {
    for (const auto& stream : streams_) stream->stop_notification_player();
}

void session_system::send_sound_board(const std::string& path) {
    const engines::audio::channel* const channel = started_audio_channel();
    if (channel == nullptr)
        return logger("vokla::session_system::send_sound_board").error("unable to Send Sound Board - No Audio Channel");
    close_sound_board();
    sound_board_ = std::make_unique<sound_player>(*channel, path, 1.0F, 0,
                                                  [this](int code, medra_event*) { sound_board_callback(code); });
}

void session_system::close_sound_board() { sound_board_.reset(); }

void session_system::sound_board_callback(int code) {
    if (code == medra_audio_play_started || has_ended(code))
        return post(event::notify_sound_board_status{.status = !has_ended(code)});
    logger("vokla::session_system::sound_board_callback")
        .status("session_system::sound_board_callback - Default Code=%d", code);
}

void session_system::start_sound_track(const std::string& path, float volume, std::int32_t option) {
    const engines::audio::channel* const channel = started_audio_channel();
    if (channel == nullptr) {
        // As just after the call connects, before its sound has a path: the application hears that the track ended.
        logger("vokla::session_system::start_sound_track").error("unable to Start Sound Track - No Audio Channel");
        return notify(event::notify_sound_track_streaming_status{.status = false});
    }
    stop_sound_track();
    // Each track's player names its track, so that what the one before said late does not pass for the new one's.
    const std::uint32_t track = ++sound_track_number_;
    sound_track_ = std::make_unique<sound_player>(
        *channel, path, volume, option,
        [this, track](int code, medra_event* record) { sound_track_callback(track, code, *record); });
    // As for a file that cannot be read, the application hears that the track ended.
    if (sound_track_->opened()) return;
    logger("vokla::session_system::start_sound_track").error("unable to Start Sound Track - File Not Opened");
    sound_track_.reset();
    notify(event::notify_sound_track_streaming_status{.status = false});
}

void session_system::set_sound_track_volume(float volume) {
    if (sound_track_) sound_track_->set_volume(volume);
}

bool session_system::stop_sound_track() { return std::exchange(sound_track_, nullptr) != nullptr; }

void session_system::sound_track_callback(std::uint32_t track, int code, const medra_event& record) {
    if (code != medra_audio_play_position)
        return post(event::notify_sound_track_streaming_status{.status = !has_ended(code), .track = track});
    const auto& place = static_cast<const medra_audio_position_event&>(record);
    post(event::notify_sound_track_streaming_pos{.position_ms = place.position_ms, .duration_ms = place.duration_ms});
}

void session_system::video_render(const event::api::video_render& request) {
    for (video_stream* video : streams_of<video_stream>()) {
        switch (request.operation) {
            case event::api::video_render::paint: video->on_paint(request.argument); break;
            case event::api::video_render::display_mode: video->on_display_mode(); break;
            case event::api::video_render::size: video->on_size(); break;
        }
    }
}

void session_system::get_remote_snapshot(std::int32_t format) {
    if (const auto video = streams_of<video_stream>(); !video.empty()) video.front()->get_snapshot(format);
}

void session_system::keep_snapshot(const snapshot_image& image) {
    if (image.data) snapshots_.push_back(image);
}

void session_system::free_snapshot(const std::uint8_t* data) {
    std::erase_if(snapshots_, [data](const snapshot_image& image) { return image.data->data() == data; });
}

}  // namespace vokla
