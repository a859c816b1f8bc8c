/*
 * Runs a microphone frame through the Speex echo canceller, if there is one, and then through the
 * Speex preprocessor, which lowers noise and residual echo. The constructor creates just the
 * stages that the settings ask for, and `process` skips those that are absent. At the lower rate
 * the preprocessor works on a resampled copy.
 */
#include "voice_processor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace medra::audio_engine {
namespace {

// The tail must cover the devices' queues as well as the room.
constexpr std::chrono::milliseconds long_echo_tail{320};
constexpr std::chrono::milliseconds short_echo_tail{160};
constexpr int mild_suppression_db = -10;
constexpr int strong_suppression_db = -20;

}  // namespace

int voice_processor::rate_for(const medra_audio_echo_info& echo, const medra_audio_noise_suppression_info& noise,
                              const codec* sent) {
    // PCMU with noise suppression alone gives 8000; a wideband codec, echo cancelling or no codec
    // at all gives the engine's rate.
    const bool narrow = echo.enabled == 0 && noise.enabled != 0 && sent != nullptr && 2 * sent->rate == engine_rate;
    return narrow ? sent->rate : engine_rate;
}

voice_processor::voice_processor(const medra_audio_echo_info& echo, const medra_audio_noise_suppression_info& noise,
                                 int rate)
    : rate_(rate), echo_(nullptr, speex_echo_state_destroy), suppressor_(nullptr, speex_preprocess_state_destroy) {
    if (echo.enabled != 0) {
        // Speex wants the tail in samples: 320 ms at 16000 Hz are 5120.
        const auto tail = samples_in(echo.mode == 0 ? long_echo_tail : short_echo_tail, engine_rate);
        echo_.reset(speex_echo_state_init(frame_samples, static_cast<int>(tail)));
        int echo_rate = engine_rate;
        speex_echo_ctl(echo_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &echo_rate);
    }
    if (echo.enabled != 0 || noise.enabled != 0) {
        // The same stage removes what the canceller leaves of the echo, so it runs even when noise is to stay.
        if (rate_ != engine_rate) narrowing_ = std::make_unique<narrowing>();
        suppressor_.reset(speex_preprocess_state_init(static_cast<int>(samples_in(frame_time, rate_)), rate_));
        int suppression_db = noise.enabled == 0 ? 0 : noise.level == 0 ? mild_suppression_db : strong_suppression_db;
        speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression_db);
        // The preprocessor keeps this pointer, so `echo_` must outlive it; being declared first,
        // it is destroyed after it. Null means that there is no echo to remove.
        speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo_.get());
    }
}

void voice_processor::process(frame& sound, const frame& played) {
    if (echo_) {
        // The canceller writes its result into `sound`, so it reads the microphone from a copy.
        const frame heard = sound;
        speex_echo_cancellation(echo_.get(), heard.data(), played.data(), sound.data());
    }
    if (suppressor_) suppress(sound);
}

void voice_processor::suppress(frame& sound) {
    if (!narrowing_) {
        speex_preprocess_run(suppressor_.get(), sound.data());
        return;
    }
    const auto down = narrowing_->down.convert(sound);
    std::copy_n(down.begin(), std::min(down.size(), narrowing_->sound.size()), narrowing_->sound.begin());
    speex_preprocess_run(suppressor_.get(), narrowing_->sound.data());
}

}  // namespace medra::audio_engine
