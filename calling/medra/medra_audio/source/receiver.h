#pragma once

#include "codecs.h"
#include "devar/resampler.h"
#include "devar/sample_ring.h"
#include "frame.h"
#include "medra_core/rtp_session.h"

#include <random>
#include <vector>

struct JitterBuffer_;

namespace medra::audio_engine {

/// Turns the packets of one source and one voice codec into steady sound: it buffers against jitter, conceals loss
/// and fills the sender's pauses with comfort noise.
class receiver {
public:
    explicit receiver(const codec& voice);

    const codec& voice() const { return voice_; }

    void put_voice(const rtp_packet& packet, std::size_t duration);
    void put_comfort_noise(const rtp_packet& packet);

    /// The next frame to be heard.
    void play(frame& out);

private:
    /// The jitter buffer only orders packets; their payloads wait here, so that no packet allocates.
    struct slot {
        std::uint32_t timestamp = 0;
        std::size_t duration = 0;  ///< 0 for comfort noise.
        std::size_t size = 0;
        std::uint64_t taken_in = 0;  ///< The frame in which the buffer got it.
        std::array<std::uint8_t, samples_in(longest_packet, 8000)> payload{};
    };

    void put(const rtp_packet& packet, std::size_t duration);
    void decode_next();
    void decode(const slot& packet);
    void fill_gap(std::size_t length);

    const codec& voice_;
    std::size_t frame_size_;
    std::size_t step_;  ///< What is asked of the jitter buffer at a time: it divides both frames and packets.
    std::unique_ptr<decoder> decoder_;
    std::unique_ptr<JitterBuffer_, void (*)(JitterBuffer_*)> jitter_buffer_;
    std::vector<slot> slots_;
    std::size_t next_slot_ = 0;
    std::vector<std::int16_t> scratch_;
    devar::sample_ring decoded_;
    devar::resampler resampler_;
    std::size_t concealed_ = 0;
    std::uint64_t frames_played_ = 0;
    std::size_t missed_ = 0;                  ///< Turns in a row that found no packet.
    std::optional<std::uint32_t> next_turn_;  ///< The timestamp that the buffer plays next.
    std::size_t unhurried_ = 0;               ///< Packets in a row that were there a frame or more before their turn.
    std::optional<int> noise_amplitude_;      ///< Set during the sender's pauses.
    std::minstd_rand noise_;
};

}  // namespace medra::audio_engine
