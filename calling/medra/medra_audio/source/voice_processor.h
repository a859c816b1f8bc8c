#pragma once

#include "codecs.h"
#include "devar/resampler.h"
#include "frame.h"
#include "medra/audio.h"

#include <memory>
#include <optional>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace medra::audio_engine {

/// Takes the speaker's echo and steady noise out of the microphone's sound.
class voice_processor {
public:
    /// The rate at which a processor works for sound that goes out with `sent`, if any. Noise alone is suppressed at
    /// a narrowband codec's rate, which halves the transform and loses nothing that is sent, and the sound stays at
    /// that rate; the echo canceller needs the rate of the speaker's sound.
    static int rate_for(const medra_audio_echo_info& echo, const medra_audio_noise_suppression_info& noise,
                        const codec* sent);

    /// `rate` is what `rate_for` gives for the same settings.
    voice_processor(const medra_audio_echo_info& echo, const medra_audio_noise_suppression_info& noise, int rate);

    int rate() const { return rate_; }

    /// `played` is the frame that last went to the speaker. Below the engine's rate, the result is left in
    /// `narrow_sound` and `sound` is as it came.
    void process(frame& sound, const frame& played);

    /// The frame that `process` cleaned at the lower rate, or null at the engine's rate.
    narrow_frame* narrow_sound() { return narrowing_ ? &narrowing_->sound : nullptr; }

private:
    /// Takes the engine's frames to the lower rate; the sender adds them to what it has converted itself.
    struct narrowing {
        devar::resampler down{engine_rate, engine_rate / 2, frame_samples};
        narrow_frame sound{};
    };

    void suppress(frame& sound);

    int rate_;
    std::unique_ptr<SpeexEchoState_, void (*)(SpeexEchoState_*)> echo_;
    std::unique_ptr<SpeexPreprocessState_, void (*)(SpeexPreprocessState_*)> suppressor_;
    std::unique_ptr<narrowing> narrowing_;
};

}  // namespace medra::audio_engine
