#include "receiver.h"

#include <speex/speex_jitter.h>

#include <cmath>
#include <new>
#include <numeric>

namespace medra::audio_engine {
namespace {

constexpr std::size_t slot_count = 48;
/// After this many made-up frames silence is the better guess.
constexpr std::size_t longest_concealment = 5;
/// The jitter buffer chooses its delay from the timings of the last 1000 packets at most (three windows of 333).
constexpr std::size_t remembered_packets = 1000;
/// After more turns than this without a packet the jitter buffer starts again from the next one.
constexpr std::size_t longest_absence = 20;

/// RFC 3389 gives the level in dB below full scale.
int noise_amplitude(std::uint8_t level) {
    constexpr int loudest_level = 30;
    const double rms = INT16_MAX * std::pow(10.0, -std::max(level & 0x7F, loudest_level) / 20.0);
    return static_cast<int>(rms * std::sqrt(3.0));  // The peak of uniform noise.
}

}  // namespace

receiver::receiver(const codec& voice)
    : voice_(voice),
      frame_size_(samples_in(frame_time, voice.rate)),
      step_(frame_size_),
      decoder_(voice.make_decoder(voice.rate)),
      jitter_buffer_(jitter_buffer_init(static_cast<int>(frame_size_)), jitter_buffer_destroy),
      slots_(slot_count),
      scratch_(samples_in(longest_packet, voice.rate)),
      decoded_(scratch_.size() + frame_size_),
      resampler_(voice.rate, engine_rate, frame_size_) {
    if (!jitter_buffer_) throw std::bad_alloc();
    // With a destroy callback the buffer keeps our pointers instead of copying the payloads.
    void (*keep)(void*) = [](void*) {};
    jitter_buffer_ctl(jitter_buffer_.get(), JITTER_BUFFER_SET_DESTROY_CALLBACK, reinterpret_cast<void*>(keep));
    spx_int32_t any_length = 1;
    jitter_buffer_ctl(jitter_buffer_.get(), JITTER_BUFFER_SET_CONCEALMENT_SIZE, &any_length);

    // Packets are taken at the tick, so one that comes a fraction of a millisecond after it waits a whole frame. The
    // buffer aims to hold each packet a frame before its turn, and starts a frame late, so that such a packet is still
    // in time. Left to itself it would weigh its delay at every tick, growing for packets that were in time but
    // without that frame in hand and shrinking again: a slip of a frame and back on a clean stream. Calling
    // jitter_buffer_update_delay() stops that; the buffer then grows only when a packet misses its turn, and
    // shrinks only when play() asks it to.
    auto margin = static_cast<spx_int32_t>(frame_size_);
    jitter_buffer_ctl(jitter_buffer_.get(), JITTER_BUFFER_SET_MARGIN, &margin);
    jitter_buffer_update_delay(jitter_buffer_.get(), nullptr, nullptr);
    decoded_.push(std::span(scratch_.data(), frame_size_));
}

void receiver::put_voice(const rtp_packet& packet, std::size_t duration) {
    if (duration > scratch_.size()) return;
    step_ = std::gcd(step_, duration);
    put(packet, duration);
}

void receiver::put_comfort_noise(const rtp_packet& packet) { put(packet, 0); }

void receiver::put(const rtp_packet& packet, std::size_t duration) {
    slot& kept = slots_[next_slot_];
    if (packet.payload.size() > kept.payload.size()) return;
    next_slot_ = (next_slot_ + 1) % slots_.size();
    kept.timestamp = packet.timestamp;
    kept.duration = duration;
    kept.size = packet.payload.size();
    kept.taken_in = frames_played_;
    std::ranges::copy(packet.payload, kept.payload.begin());

    // A packet that missed its turn is one that the buffer would grow for, where a lost one is not.
    if (next_turn_ && static_cast<std::int32_t>(packet.timestamp - *next_turn_) < 0) unhurried_ = 0;
    // The buffer would start again at once, without the frame in hand; the sound ahead of it gives it that frame.
    if (missed_ > longest_absence) {
        jitter_buffer_reset(jitter_buffer_.get());
        missed_ = 0;
        next_turn_.reset();
        fill_gap(frame_size_);
    }
    const auto span = static_cast<spx_uint32_t>(duration != 0 ? duration : frame_size_);
    const JitterBufferPacket entry{
        reinterpret_cast<char*>(&kept), sizeof kept, packet.timestamp, span, packet.sequence, 0};
    jitter_buffer_put(jitter_buffer_.get(), &entry);
}

void receiver::play(frame& out) {
    while (decoded_.size() < frame_size_) decode_next();
    const std::span samples(scratch_.data(), frame_size_);
    decoded_.pop(samples);
    jitter_buffer_remaining_span(jitter_buffer_.get(), static_cast<spx_uint32_t>(decoded_.size()));
    // While the buffer remembers a packet that came later than the margin, it would grow again rather than shrink.
    if (unhurried_ >= remembered_packets && jitter_buffer_update_delay(jitter_buffer_.get(), nullptr, nullptr) > 0)
        unhurried_ = 0;
    ++frames_played_;

    const auto converted = resampler_.convert(samples);
    std::copy_n(converted.begin(), std::min(converted.size(), out.size()), out.begin());
}

void receiver::decode_next() {
    JitterBufferPacket entry{};
    spx_int32_t offset = 0;
    const int found = jitter_buffer_get(jitter_buffer_.get(), &entry, static_cast<int>(step_), &offset);
    // An insertion holds the buffer's place.
    next_turn_ = entry.timestamp + (found == JITTER_BUFFER_INSERTION ? 0 : entry.span);
    if (found == JITTER_BUFFER_OK) {
        missed_ = 0;
        // In a flood the slot may have been given to a later packet.
        const auto& kept = *reinterpret_cast<const slot*>(entry.data);
        return kept.timestamp == entry.timestamp ? decode(kept) : fill_gap(step_);
    }
    ++missed_;
    // The buffer asks for a longer gap when it wants to add delay.
    const std::size_t gap = std::clamp<std::size_t>(entry.span, step_, scratch_.size());
    for (std::size_t filled = 0; filled < gap; filled += step_) fill_gap(step_);
}

void receiver::decode(const slot& packet) {
    unhurried_ = frames_played_ > packet.taken_in ? unhurried_ + 1 : 0;
    if (packet.duration == 0) {
        noise_amplitude_ = noise_amplitude(packet.payload.front());
        return fill_gap(frame_size_);
    }
    noise_amplitude_.reset();
    concealed_ = 0;
    const std::span samples(scratch_.data(), packet.duration);
    decoder_->decode({packet.payload.data(), packet.size}, samples);
    decoded_.push(samples);
}

void receiver::fill_gap(std::size_t length) {
    const std::span samples(scratch_.data(), length);
    if (noise_amplitude_) {
        std::uniform_int_distribution<int> noise(-*noise_amplitude_, *noise_amplitude_);
        for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(noise(noise_));
    } else if (concealed_ < longest_concealment * frame_size_) {
        concealed_ += length;
        decoder_->conceal(samples);
    } else {
        std::ranges::fill(samples, 0);
    }
    decoded_.push(samples);
}

}  // namespace medra::audio_engine
