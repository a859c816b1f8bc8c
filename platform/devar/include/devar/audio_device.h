// Microphones and speakers, presented by kind and index. Every function may be called from any thread.
//
// DEVAR_MICROPHONE and DEVAR_SPEAKER put virtual devices in the place of the sound card; see docs/media.md.
#pragma once

#include <cstddef>
#include <cstdint>

enum devar_audio_device_kind : std::int32_t { devar_audio_capture = 0, devar_audio_playback = 1 };

enum devar_audio_device_flag : std::int32_t {
    devar_audio_default = 1,            ///< The system's default device of its kind.
    devar_audio_default_for_calls = 2,  ///< The device that the user prefers for calls, where the system knows one.
};

struct tag_devar_audio_device_create_info {
    std::int32_t version = 1;
    std::int32_t revision = 1;
    std::int32_t use = 0;  ///< 1 to carry sound, 0 only to read the description.
    std::int32_t kind = devar_audio_capture;
    std::int32_t index = 0;
};

struct devar_audio_device_info {
    static constexpr std::size_t text_size = 516;

    std::int32_t id_;
    std::int32_t type_;  ///< A devar_audio_device_kind.
    char name_[text_size];
    std::int32_t flag;       ///< devar_audio_device_flag bits.
    char pname_[text_size];  ///< The sound system that provides the device.
    std::int32_t sysid_;
};

/// The number of devices of a kind; 0 on a machine without a sound card.
std::int32_t devar_audio_device_count_devices(std::int32_t kind);

/// A handle that the caller releases, or null for an unknown device. It is cheap and claims no hardware.
void* devar_audio_device_create(const tag_devar_audio_device_create_info* info);
bool devar_audio_device_release(void* device);

/// Bracket a use of the handle. The hardware itself runs only while the audio engine has a stream on it.
bool devar_audio_device_start(void* device);
bool devar_audio_device_stop(void* device);

bool devar_audio_device_get_info(void* device, devar_audio_device_info* info);

/// The mute switch of a microphone, shared by all its handles and streams. Both fail for a speaker.
bool devar_audio_device_is_muted(void* device, bool* muted);
bool devar_audio_device_mute(void* device, bool muted);
