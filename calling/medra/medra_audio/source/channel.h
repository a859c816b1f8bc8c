#pragma once

#include "devar/tone.h"
#include "pins.h"

namespace medra::audio_engine {

/// Devices that are being handed to a channel or taken from it, so that they open and close outside the lock.
struct device_set {
    std::shared_ptr<microphone> input;
    std::shared_ptr<speaker> output;
};

/// Used only under the engine's lock, apart from the device descriptions, which never change.
class channel {
public:
    explicit channel(const medra_audio_channel_info& info);

    medra_handle id() const { return id_; }
    channel_state& state() { return state_; }
    snapshot_list<pin>& pins() { return pins_; }

    bool started() const { return started_; }
    void start() { started_ = true; }
    void stop();
    /// Ends all pins and callbacks for good.
    void close();

    /// Opens what `need` names. Call it without the lock.
    device_set open_devices(device_need need) const;
    /// Takes over the devices that it still lacks. False when `need` remains unmet.
    bool adopt(device_set& devices, device_need need);
    /// The microphone goes as soon as no pin listens to it. The speaker stays while the channel runs, so that a file
    /// played over and over does not reopen it for every pass.
    device_set take_idle_devices();

    void set_conference(const medra_audio_conference_info& info) { conference_ = info; }
    bool queue_digit(int tone);
    void play_tone(int frequency_hz, std::chrono::milliseconds duration);

    // The three steps of a frame; each is taken by all channels before the next begins.
    void collect(std::uint64_t tick, mix& conference);
    void deliver(const mix& conference);
    void flush();

private:
    void write_statistics() const;

    const medra_handle id_ = next_handle();
    const std::optional<devar::sound_device> capture_device_;
    const std::optional<devar::sound_device> playback_device_;
    CStat* const statistics_;

    channel_state state_;
    snapshot_list<pin> pins_;
    bool started_ = false;
    medra_audio_conference_info conference_;
    bool in_mix_ = false;
    interval_timer report_timer_{rtp_session::report_interval};
    std::optional<devar::tone> tone_;
    std::size_t tone_samples_left_ = 0;
};

}  // namespace medra::audio_engine
