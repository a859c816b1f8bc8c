#pragma once

#include <chrono>

namespace medra::audio_engine {

/// While one exists the engine's clock thread rests and its owner moves time, so that tests need not wait for sound.
class manual_clock {
public:
    manual_clock();
    manual_clock(const manual_clock&) = delete;
    manual_clock& operator=(const manual_clock&) = delete;
    ~manual_clock();

    /// Runs every frame that falls into `time`, callbacks included, on the calling thread.
    void advance(std::chrono::milliseconds time);
};

}  // namespace medra::audio_engine
