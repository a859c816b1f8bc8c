/*
 * Defines the pins of an audio channel and the state through which they pass sound to each other.
 * A pin takes part in a frame by overriding `collect`, `deliver` or both, and names in `needs` the
 * device it works with. Sources fill `received` and the mixes in `collect`, and `rendering_pin`
 * and `transport_output_pin` draw on them in `deliver`, so the two phases must not be interleaved.
 * The pins do no locking themselves, as the engine holds its lock for the whole frame.
 */
#pragma once

#include "file_decoder.h"
#include "medra_core/pins.h"
#include "receiver.h"
#include "sender.h"
#include "shared_devices.h"
#include "voice_processor.h"

namespace medra::audio_engine {

/// What a channel's pins share: its settings, its RTP session and the sound of the current frame.
struct channel_state {
    callback_list listeners;
    rtp_session session;
    medra_audio_vad_info vad;
    medra_audio_echo_info echo;
    medra_audio_noise_suppression_info noise;
    /// Made from `echo`, `noise` and `sent_codec` when it is first needed, and again when the rate it wants changes.
    std::optional<voice_processor> processor;
    std::deque<std::uint8_t> digits;
    std::shared_ptr<microphone> input;
    std::shared_ptr<speaker> output;

    std::uint64_t tick = 0;
    bool report_due = false;
    // Overwritten by `rtp_input_pin`, not added to as the mixes are, so it holds the sound of one
    // receiver.
    frame received{};
    // Pins may add to the mixes in any order, since clipping waits until the sum is read.
    mix to_send;
    /// The microphone's sound when it was cleaned at the narrowband codec's rate, for the sender to add as it is.
    narrow_mix to_send_narrow;
    mix to_play;

    // For the call's statistics.
    const codec* sent_codec = nullptr;
    // Null until voice has been accepted; a change of this pointer is what triggers the codec
    // event.
    const codec* received_codec = nullptr;
    // Highest peaks so far, up to 32767. A level event clears the pin's own peak but not these.
    int loudest_captured = 0;
    int loudest_rendered = 0;
};

// With `speaker_if_any` a file plays on and reports its progress even when there is no speaker to
// hear it on.
enum class device_need { nothing, microphone, speaker, speaker_if_any };

/// Every frame, all started pins first `collect` sound and then, once the conference is mixed, `deliver` it.
class pin : public pin_base {
public:
    static constexpr int full_volume = 255;

    virtual device_need needs() const { return device_need::nothing; }
    virtual void collect(channel_state&) {}
    virtual void deliver(channel_state&) {}

    void set_muted(bool muted) { muted_ = muted; }
    int volume() const { return volume_; }
    bool set_volume(int volume);
    // Takes 0 to 10 and multiplies with the volume; a refused value leaves the old one in place.
    bool set_scale(float scale);

protected:
    void apply_gain(std::span<std::int16_t> sound) const;

private:
    // Kept apart from the volume and scale, so that unmuting restores the former gain.
    bool muted_ = false;
    int volume_ = full_volume;
    float scale_ = 1.0F;
};

class rtp_input_pin final : public input_pin<pin> {
public:
    explicit rtp_input_pin(std::chrono::seconds timeout);

    void set_codecs(const medra_audio_codec_list& list);
    void collect(channel_state& channel) override;

private:
    void accept(channel_state& channel, const inbox::packet& arrived);
    void accept_voice(channel_state& channel, const rtp_packet& packet, const codec& voice, std::size_t duration);
    void accept_digit(channel_state& channel, const rtp_packet& packet);

    // Indexed by payload type; null marks a type whose packets are ignored.
    std::array<const codec*, highest_payload_type + 1> codecs_{};
    // Made by the first voice packet, since its codec decides the decoder and rate, and dropped
    // when the peer changes.
    std::optional<receiver> receiver_;
    std::optional<std::uint32_t> last_digit_timestamp_;
    std::chrono::milliseconds timeout_;
    // Time since the last accepted packet, counted in frames and not read from a clock, so it
    // follows a manually advanced engine too.
    std::chrono::milliseconds unheard_for_{0};
    bool silence_reported_ = false;
};

class rtcp_input_pin final : public input_pin<pin> {
public:
    rtcp_input_pin();

    void collect(channel_state& channel) override;
};

class transport_output_pin final : public output_pin<pin> {
public:
    explicit transport_output_pin(const medra_output_pin_info& info) : output_pin(info) {}

    bool set_codecs(channel_state& channel, const medra_audio_codec_list& list);
    // False while no codecs are set, because there is no format yet that could lack the event
    // type.
    bool refuses_digits() const { return sender_ && !sender_->format().event_type; }
    void deliver(channel_state& channel) override;

private:
    // Shared so that deliver() can hold on to it while a callback replaces it. Its packet callback
    // refers to this pin, which must therefore outlive it.
    std::shared_ptr<sender> sender_;
};

/// A pin on a device; it reports the level of its sound and, once, the device's failure.
class device_pin : public pin {
protected:
    device_pin(const medra_audio_device_pin_info& info, medra_audio_level_source source);

    template <std::size_t Samples>
    void measure(const channel_state& channel, const std::array<std::int16_t, Samples>& sound, int& loudest) {
        int peak = 0;
        // The samples are widened to int first, so the magnitude of -32768 can be represented.
        for (const int sample : sound) peak = std::max(peak, std::abs(sample));
        measure_peak(channel, peak, loudest);
    }
    void measure_peak(const channel_state& channel, int peak, int& loudest);
    void watch(const channel_state& channel, bool working, medra_error error);

private:
    medra_audio_level_source source_;
    interval_timer level_timer_;
    int peak_ = 0;
    // Not cleared by a restart, so a pin reports one device failure in its lifetime.
    bool failure_reported_ = false;
};

class capture_pin final : public device_pin {
public:
    explicit capture_pin(const medra_audio_device_pin_info& info) : device_pin(info, medra_audio_captured) {}

    device_need needs() const override { return device_need::microphone; }
    void collect(channel_state& channel) override;

private:
    template <class Mix>
    void send(channel_state& channel, typename Mix::sound& sound, Mix& to_send);
};

class rendering_pin final : public device_pin {
public:
    explicit rendering_pin(const medra_audio_device_pin_info& info) : device_pin(info, medra_audio_rendered) {}

    device_need needs() const override { return device_need::speaker; }
    void deliver(channel_state& channel) override;
};

class play_pin final : public pin {
public:
    explicit play_pin(const medra_audio_play_pin_info& info);

    // A streamed file goes into `to_send` and needs no device; otherwise it goes into `to_play`.
    device_need needs() const override { return info_.stream ? device_need::nothing : device_need::speaker_if_any; }
    void collect(channel_state& channel) override;

private:
    bool on_start() override;
    bool open(channel_state& channel);
    void end(const channel_state& channel, bool failed);

    medra_audio_play_pin_info info_;
    std::optional<file_decoder> decoder_;
    // While this is false, `decoder_` may be empty, left from an earlier play or not successfully
    // opened, and must not be read.
    bool opened_ = false;
    std::chrono::milliseconds position_{0};
    interval_timer position_timer_;
};

}  // namespace medra::audio_engine
