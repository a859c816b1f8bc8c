// Open devices, each shared by all the channels that use it. Their frames are touched only under the engine's lock.
#pragma once

#include "frame.h"

#include <memory>

namespace medra::audio_engine {

class microphone {
public:
    /// Null when the device cannot be opened. Opening and the last release may block: keep them outside the lock.
    static std::shared_ptr<microphone> open(const devar::sound_device& device);

    explicit microphone(std::unique_ptr<devar::sound_input> input) : input_(std::move(input)) {}

    /// The sound of frame number `tick`, the same for every caller.
    const frame& sound(std::uint64_t tick);
    bool working() const { return working_; }

private:
    std::unique_ptr<devar::sound_input> input_;
    frame sound_{};
    std::uint64_t tick_ = 0;
    bool working_ = true;
};

class speaker {
public:
    /// As `microphone::open`.
    static std::shared_ptr<speaker> open(const devar::sound_device& device);

    explicit speaker(std::unique_ptr<devar::sound_output> output) : output_(std::move(output)) {}

    void add(const mix& sound) { pending_.add(sound); }
    /// Plays what was added for frame number `tick`; further calls with that number do nothing.
    void flush(std::uint64_t tick);

    const frame& last_played() const { return last_played_; }
    bool working() const { return working_; }

private:
    std::unique_ptr<devar::sound_output> output_;
    mix pending_;
    frame last_played_{};
    std::uint64_t tick_ = 0;
    bool working_ = true;
};

}  // namespace medra::audio_engine
