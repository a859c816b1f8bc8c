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

constexpr std::int16_t saturate(std::int32_t sample) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(sample, INT16_MIN, INT16_MAX));
}

/// A sum of frames, clipped only when it is read.
class mix {
public:
    void clear() { sum_.fill(0); }

    void add(const frame& sound) {
        for (std::size_t i = 0; i < frame_samples; ++i) sum_[i] += sound[i];
    }
    void add(const mix& other) {
        for (std::size_t i = 0; i < frame_samples; ++i) sum_[i] += other.sum_[i];
    }
    void subtract(const frame& sound) {
        for (std::size_t i = 0; i < frame_samples; ++i) sum_[i] -= sound[i];
    }

    frame result() const {
        frame sound;
        for (std::size_t i = 0; i < frame_samples; ++i) sound[i] = saturate(sum_[i]);
        return sound;
    }

private:
    std::array<std::int32_t, frame_samples> sum_{};
};

}  // namespace medra::audio_engine
