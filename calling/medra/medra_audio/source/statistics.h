#pragma once

#include "pins.h"

#include <string>

namespace medra::audio_engine {

/// Replaces the audio items of a call-statistics store with the channel's present figures.
void record_statistics(CStat* store, const channel_state& channel, const std::string& microphone_name,
                       const std::string& speaker_name);

}  // namespace medra::audio_engine
