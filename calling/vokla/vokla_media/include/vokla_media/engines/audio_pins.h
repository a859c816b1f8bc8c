// Owning wrappers of the audio engine's channels and pins. Their failures throw std::runtime_error.
#pragma once

#include "medra/audio.h"
#include "vokla_media/engines/engine_pin.h"

namespace vokla::engines::audio {

// Pins and listeners keep a reference to the table they are given, not a copy, so it must outlive
// them.
extern const engine_functions engine;

using channel_params = medra_audio_channel_info;

using channel = engine_channel<channel_params, medra_audio_create, medra_audio_release>;

// The protected constructor leaves creation to the derived types, which differ only in the record
// they pass.
class in_transport_stream : public engine_pin {
protected:
    in_transport_stream(const channel& owner, const medra_input_pin_info& info);
};

struct rtp_in_transport_stream : in_transport_stream {
    rtp_in_transport_stream(const channel& owner, std::int32_t timeout_s)
        : in_transport_stream(owner, {medra_pin_rtp_input, timeout_s}) {}
};

struct rtcp_in_transport_stream : in_transport_stream {
    // The time-out is left out of the braces and so is zero; only the RTP pin sets one.
    explicit rtcp_in_transport_stream(const channel& owner) : in_transport_stream(owner, {medra_pin_rtcp_input}) {}
};

struct out_transport_stream : engine_pin {
    /// `on_pin_data` gets the packets to be sent.
    out_transport_stream(const channel& owner, bool send_rtcp, event_function on_pin_data);
};

class device_pin : public engine_pin {
public:
    // Without an argument it mutes; `mute(false)` undoes that. The engine's result is returned
    // instead of thrown, so callers must check it.
    bool mute(bool muted = true) { return medra_audio_pin_set_mute(channel_handle(), handle(), muted); }

protected:
    using engine_pin::engine_pin;
};

struct capture : device_pin {
    capture(const channel& owner, std::int32_t level_interval_ms);
};

struct render : device_pin {
    render(const channel& owner, std::int32_t level_interval_ms);
};

}  // namespace vokla::engines::audio
