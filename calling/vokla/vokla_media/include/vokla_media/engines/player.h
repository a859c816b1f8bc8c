#pragma once

#include <iosfwd>

#include "vokla_media/engines/audio_pins.h"

namespace vokla::engines::audio {

using player_params = medra_audio_play_pin_info;

/// Plays a byte stream once on a local play pin. The engine pulls the bytes on its own thread, so the stream must
/// outlive the player and be left alone meanwhile. Failures throw std::runtime_error.
class player {
public:
    virtual ~player() = default;

    /// Plays from the stream's beginning.
    void start();
    bool set_volume_scale(float scale) {
        return medra_audio_pin_set_audio_volume_scale(pin_.channel_handle(), pin_.handle(), scale);
    }

protected:
    /// `on_event` gets the pin's error, start, position and end (codes 1 to 4).
    player(const channel& owner, std::istream& input, const player_params& params, event_function on_event);

private:
    std::istream& input_;
    engine_pin pin_;
};

/// With `stream` the sound goes to the peer instead of the speaker.
struct wav_player final : player {
    wav_player(const channel& owner, std::istream& input, event_function on_event, float volume = 1.0F,
               bool stream = false);
};

struct mp3_player final : player {
    mp3_player(const channel& owner, std::istream& input, event_function on_event, std::int32_t option = 0,
               float volume = 1.0F, bool stream = false);
};

}  // namespace vokla::engines::audio
