/*
 * Each call of `send` takes one engine frame to the codec's rate and sends it as voice, as a
 * comfort-noise level or as part of a digit. The level of the converted frame decides whether it
 * belongs to a pause, and a digit takes precedence over voice and noise alike. `pending_` carries
 * voice samples from frame to frame until they fill a packet and is emptied when voice gives way,
 * while `timestamp_` moves on by one frame per call whatever was sent.
 */
#include "sender.h"

#include <cmath>
#include <utility>

namespace medra::audio_engine {
namespace {

constexpr int digit_frames = 5;
/// The end of a digit is sent three times, in case of loss; that time is also the gap before the next digit.
constexpr int digit_end_frames = 3;
constexpr std::uint8_t digit_end_bit = 0x80;
constexpr std::uint8_t digit_volume_db = 10;

/// Word endings are quiet, so a pause begins only after this many quiet frames.
constexpr int hangover_frames = 15;
constexpr int comfort_noise_period_frames = 25;
constexpr double near_silence_db = -62;
constexpr double quiet_room_db = -54;
constexpr double lowest_level_db = -127;

/// In dB relative to full scale.
double level_of(std::span<const std::int16_t> sound) {
    // A full-scale sample squares to 2^30, so two of them would already overflow a 32-bit sum.
    std::int64_t energy = 0;
    for (const std::int32_t sample : sound) energy += sample * sample;
    if (energy == 0) return lowest_level_db;
    // An RMS of 33 gives about -60 dB: a quiet frame against `quiet_room_db`, but not against
    // `near_silence_db`.
    return 20 * std::log10(std::sqrt(static_cast<double>(energy) / static_cast<double>(sound.size())) / -INT16_MIN);
}

}  // namespace

std::optional<send_format> send_format::choose(const medra_audio_codec_list& list) {
    send_format format;
    for_each_known(list, [&](const medra_audio_codec& record, const codec& known) {
        if (known.role != codec_role::voice || format.voice != nullptr) return;
        format.voice = &known;
        format.voice_type = static_cast<std::uint8_t>(record.payload_type);
        format.packet_size = known.packet_size(record.packet_size);
    });
    if (format.voice == nullptr) return std::nullopt;

    // A second pass, because comfort noise must match the rate of the chosen voice codec, which
    // may stand later in the list than the noise entries.
    for_each_known(list, [&](const medra_audio_codec& record, const codec& known) {
        const auto type = static_cast<std::uint8_t>(record.payload_type);
        if (known.role == codec_role::telephone_event) format.event_type = type;
        if (known.role == codec_role::comfort_noise && known.rate == format.voice->rate)
            format.comfort_noise_type = type;
    });
    return format;
}

// Less than a packet is left in `pending_` after each frame, so room for one packet and one engine
// frame suffices as long as the codec's rate is not above the engine's.
sender::sender(const send_format& format, rtp_session& session, packet_sink sink)
    : format_(format),
      session_(session),
      sink_(std::move(sink)),
      encoder_(format.voice->make_encoder(format.voice->rate)),
      resampler_(engine_rate, format.voice->rate, frame_samples),
      narrow_resampler_(engine_rate / 2, format.voice->rate, frame_samples / 2),
      converted_(samples_in(frame_time, format.voice->rate)),
      pending_(format.packet_size + frame_samples),
      packet_(format.packet_size),
      frame_size_(static_cast<std::uint32_t>(converted_.size())) {}

void sender::send(std::uint64_t frame, const mix& sound, const narrow_mix& narrow, const medra_audio_vad_info& vad,
                  std::deque<std::uint8_t>& digits) {
    // The timeline runs on while nothing is sent, such as between two senders or while the pin is stopped; sound that
    // waited for a packet from before such a gap would be heard at the wrong time.
    const std::uint32_t timestamp = session_.resume_timestamp(frame, frame_size_);
    if (std::exchange(timestamp_, timestamp) != timestamp) {
        pending_.trim_to(0);
        talk_spurt_begins_ = true;
    }
    const auto converted = convert(sound, narrow);
    const double level_db = level_of(converted);
    const bool pause = is_pause(level_db, vad);
    // Asked after `is_pause` and not instead of it, so that quiet frames go on being counted while
    // a digit is sent.
    const bool dialling = send_digit(digits);
    if (pause || dialling) {
        pending_.trim_to(0);
        talk_spurt_begins_ = true;
        if (!dialling) send_comfort_noise(level_db);
    } else {
        send_voice(converted);
    }
    timestamp_ += frame_size_;
    session_.sampled_until(timestamp_, frame);
}

std::span<const std::int16_t> sender::convert(const mix& sound, const narrow_mix& narrow) {
    // A silent frame after a silent frame, which has flushed the filter, converts to silence: the common case of a
    // microphone that was cleaned at the narrowband rate and nothing else to send.
    if (sound.empty() && was_empty_) {
        std::ranges::fill(converted_, 0);
    } else {
        const frame whole = sound.result();
        const auto wide = resampler_.convert(whole);
        std::copy_n(wide.begin(), std::min(wide.size(), converted_.size()), converted_.begin());
    }
    was_empty_ = sound.empty();
    // A silent narrow part is skipped only for a codec at half the engine's rate; for others it
    // still passes through `narrow_resampler_`.
    if (narrow.empty() && 2 * format_.voice->rate == engine_rate) return converted_;

    const narrow_frame narrowband = narrow.result();
    const auto added = narrow_resampler_.convert(narrowband);
    for (std::size_t i = 0; i < std::min(added.size(), converted_.size()); ++i)
        converted_[i] = saturate(converted_[i] + added[i]);
    return converted_;
}

bool sender::send_digit(std::deque<std::uint8_t>& digits) {
    // Digits are dropped when the peer takes no events. This also keeps `digit_` empty then, on
    // which the dereference of `event_type` below relies.
    if (!format_.event_type) digits.clear();
    if (!digit_) {
        if (digits.empty()) return false;
        digit_ = digit{digits.front(), timestamp_};
        digits.pop_front();
    }
    // A copy, since `digit_` is reset on the eighth and last frame, before that frame's packet is
    // built.
    const digit current{digit_->tone, digit_->timestamp, ++digit_->frames_done};
    if (current.frames_done == digit_frames + digit_end_frames) digit_.reset();

    std::array<std::uint8_t, 4> payload{};
    wire_writer out(payload);
    out.write<std::uint8_t>(current.tone);
    out.write<std::uint8_t>(digit_volume_db | (current.frames_done > digit_frames ? digit_end_bit : 0));
    // The duration grows while the digit lasts and then stands still: with 160 samples a frame it
    // reads 160, 320, 480, 640, 800, and 800 three times more with the end bit.
    out.write<std::uint16_t>(static_cast<std::uint32_t>(std::min(current.frames_done, digit_frames)) * frame_size_);
    emit(*format_.event_type, current.frames_done == 1, current.timestamp, payload);
    return true;
}

bool sender::is_pause(double level_db, const medra_audio_vad_info& vad) {
    const bool may_pause = vad.enabled != 0 && !vad.keep_sending && format_.comfort_noise_type;
    if (!may_pause || level_db > (vad.mode == 0 ? near_silence_db : quiet_room_db)) {
        quiet_frames_ = 0;
    } else if (++quiet_frames_ == hangover_frames + comfort_noise_period_frames) {
        // Going back to the hangover count makes the level go out again: on quiet frame 15, then
        // on 40, 65 and so on.
        quiet_frames_ = hangover_frames;
    }
    return quiet_frames_ >= hangover_frames;
}

void sender::send_comfort_noise(double level_db) {
    if (quiet_frames_ != hangover_frames) return;
    // The level is sent without its sign and fraction, -61.7 dB as 61. During a pause it lies
    // between 54 and 127, so it fits in seven bits.
    const std::array payload{static_cast<std::uint8_t>(-level_db)};
    emit(*format_.comfort_noise_type, false, timestamp_, payload);
}

void sender::send_voice(std::span<const std::int16_t> sound) {
    // The time of the oldest waiting sample, so it must be taken before the push. With frames of
    // 160 and packets of 240, the second frame starts at 160 with 160 waiting: its packet gets 0,
    // and the 80 samples left over get 240.
    auto timestamp = timestamp_ - static_cast<std::uint32_t>(pending_.size());
    pending_.push(sound);
    for (; pending_.size() >= packet_.size(); timestamp += static_cast<std::uint32_t>(packet_.size())) {
        pending_.pop(packet_);
        emit(format_.voice_type, std::exchange(talk_spurt_begins_, false), timestamp, encoder_->encode(packet_));
    }
}

void sender::emit(std::uint8_t payload_type, bool marker, std::uint32_t timestamp, bytes payload) {
    sink_(session_.build_packet(payload_type, marker, timestamp, format_.voice->rate, payload));
}

}  // namespace medra::audio_engine
