#pragma once

#include "codecs.h"
#include "devar/resampler.h"
#include "devar/sample_ring.h"
#include "frame.h"
#include "medra_core/rtp_session.h"

#include <deque>
#include <functional>
#include <vector>

namespace medra::audio_engine {

/// The peer's payload numbers for what we send.
struct send_format {
    const codec* voice = nullptr;
    std::uint8_t voice_type = 0;
    std::size_t packet_size = 0;
    std::optional<std::uint8_t> comfort_noise_type;
    std::optional<std::uint8_t> event_type;

    /// Nothing when the list holds no voice codec of ours.
    static std::optional<send_format> choose(const medra_audio_codec_list& list);
};

/// Turns frames into packets: voice, comfort noise in pauses (RFC 3389) and digits in place of either (RFC 4733).
class sender {
public:
    using packet_sink = std::function<void(bytes)>;

    sender(const send_format& format, rtp_session& session, packet_sink sink);

    const send_format& format() const { return format_; }

    /// Sends frame number `frame`'s worth: `sound`, and `narrow` at half its rate. Takes the next digit from `digits`
    /// when it is ready for one.
    void send(std::uint64_t frame, const mix& sound, const narrow_mix& narrow, const medra_audio_vad_info& vad,
              std::deque<std::uint8_t>& digits);

private:
    /// The frame at the codec's rate.
    std::span<const std::int16_t> convert(const mix& sound, const narrow_mix& narrow);
    bool send_digit(std::deque<std::uint8_t>& digits);
    bool is_pause(double level_db, const medra_audio_vad_info& vad);
    void send_comfort_noise(double level_db);
    void send_voice(std::span<const std::int16_t> sound);
    void emit(std::uint8_t payload_type, bool marker, std::uint32_t timestamp, bytes payload);

    send_format format_;
    rtp_session& session_;
    packet_sink sink_;
    std::unique_ptr<encoder> encoder_;
    devar::resampler resampler_;
    devar::resampler narrow_resampler_;
    /// Whether the last frame was silent, which leaves only silence in `resampler_`.
    bool was_empty_ = false;
    std::vector<std::int16_t> converted_;
    devar::sample_ring pending_;
    std::vector<std::int16_t> packet_;
    std::uint32_t frame_size_;
    std::uint32_t timestamp_ = 0;  ///< Of the frame being sent, on the session's timeline.
    bool talk_spurt_begins_ = true;
    int quiet_frames_ = 0;

    struct digit {
        std::uint8_t tone;
        std::uint32_t timestamp;
        int frames_done = 0;
    };
    std::optional<digit> digit_;
};

}  // namespace medra::audio_engine
