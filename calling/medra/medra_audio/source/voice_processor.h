#pragma once

#include "frame.h"
#include "medra/audio.h"

#include <memory>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace medra::audio_engine {

/// Takes the speaker's echo and steady noise out of the microphone's sound.
class voice_processor {
public:
    voice_processor(const medra_audio_echo_info& echo, const medra_audio_noise_suppression_info& noise);

    /// `played` is the frame that last went to the speaker.
    void process(frame& sound, const frame& played);

private:
    std::unique_ptr<SpeexEchoState_, void (*)(SpeexEchoState_*)> echo_;
    std::unique_ptr<SpeexPreprocessState_, void (*)(SpeexPreprocessState_*)> suppressor_;
};

}  // namespace medra::audio_engine
