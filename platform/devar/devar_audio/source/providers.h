// The two sources of audio devices.
#pragma once

#include "devar/sound_stream.h"

#include <vector>

/// Devices named by DEVAR_MICROPHONE and DEVAR_SPEAKER.
namespace devar::virtual_sound {

/// Empty when the variable of that kind is not set.
std::vector<sound_device> devices(devar_audio_device_kind kind);
std::unique_ptr<sound_input> open_input(const std::string& name);
std::unique_ptr<sound_output> open_output(const std::string& name);

}  // namespace devar::virtual_sound

/// The machine's own devices, through PortAudio.
namespace devar::sound_card {

std::vector<sound_device> devices(devar_audio_device_kind kind);
std::unique_ptr<sound_input> open_input(const std::string& name);
std::unique_ptr<sound_output> open_output(const std::string& name);

}  // namespace devar::sound_card
