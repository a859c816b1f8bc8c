#pragma once

#include "devar/sound_stream.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

namespace medra::audio_engine {

/// The engine moves in steps of one frame.
inline constexpr std::chrono::milliseconds frame_time{20};
inline constexpr int engine_rate = devar::sample_rate;

constexpr std::size_t samples_in(std::chrono::milliseconds time, int rate) {
    return static_cast<std::size_t>(time.count() * rate / 1000);
}

inline constexpr std::size_t frame_samples = samples_in(frame_time, engine_rate);
using frame = std::array<std::int16_t, frame_samples>;
/// A frame at half the engine's rate, that of the narrowband codecs.
using narrow_frame = std::array<std::int16_t, frame_samples / 2>;

constexpr std::int16_t saturate(std::int32_t sample) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(sample, INT16_MIN, INT16_MAX));
}

/// A sum of frames of `Samples`, clipped only when it is read. It knows whether anything was added since it was
/// cleared, so that its reader may skip work on silence.
template <std::size_t Samples>
class basic_mix {
public:
    using sound = std::array<std::int16_t, Samples>;

    bool empty() const { return empty_; }

    void clear() {
        sum_.fill(0);
        empty_ = true;
    }

    void add(const sound& added) {
        for (std::size_t i = 0; i < Samples; ++i) sum_[i] += added[i];
        empty_ = false;
    }
    void add(const basic_mix& other) {
        for (std::size_t i = 0; i < Samples; ++i) sum_[i] += other.sum_[i];
        empty_ = empty_ && other.empty_;
    }
    void subtract(const sound& taken) {
        for (std::size_t i = 0; i < Samples; ++i) sum_[i] -= taken[i];
        empty_ = false;
    }

    sound result() const {
        sound clipped;
        for (std::size_t i = 0; i < Samples; ++i) clipped[i] = saturate(sum_[i]);
        return clipped;
    }

private:
    std::array<std::int32_t, Samples> sum_{};
    bool empty_ = true;
};

using mix = basic_mix<frame_samples>;
using narrow_mix = basic_mix<frame_samples / 2>;

}  // namespace medra::audio_engine
