// The side of the audio devices that faces the engine: 16-bit mono sound at one fixed rate.
#pragma once

#include "devar/audio_device.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace devar {

inline constexpr int sample_rate = 16000;

/// Names a device independently of any handle.
struct sound_device {
    devar_audio_device_kind kind = devar_audio_capture;
    std::string name;
    std::string provider;
    bool is_virtual = false;
    bool is_default = false;
    int system_index = 0;
    bool is_default_for_calls = false;
};

class sound_input {
public:
    virtual ~sound_input() = default;

    /// Fills `samples` without blocking, with silence where the device has nothing yet. False once it has failed.
    virtual bool read(std::span<std::int16_t> samples) = 0;
};

class sound_output {
public:
    virtual ~sound_output() = default;

    /// Queues `samples` without blocking. False once the device has failed.
    virtual bool write(std::span<const std::int16_t> samples) = 0;
};

/// The device behind `handle`, or for a null handle the default device of `kind`.
std::optional<sound_device> describe(devar_audio_device_kind kind, const void* handle);

/// Null when the device cannot be opened. Opening and closing may block for a moment.
std::unique_ptr<sound_input> open_input(const sound_device& device);
std::unique_ptr<sound_output> open_output(const sound_device& device);

}  // namespace devar
