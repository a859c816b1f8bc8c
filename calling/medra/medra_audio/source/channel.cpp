/*
 * Runs one channel through the three steps of a frame. In collect the started pins fill the
 * channel's buffers and its received sound may join the conference; in deliver the finished
 * conference comes back and the pins pass their sound on; flush then completes the speaker's
 * frame. The buffers in state_ link these steps and last for one frame. Devices are opened,
 * adopted and given up by separate methods, so that the slow part can happen outside the lock.
 */
#include "channel.h"

#include "statistics.h"

namespace medra::audio_engine {
namespace {

constexpr int highest_tone = 15;
constexpr std::size_t most_queued_digits = 64;

std::optional<devar::sound_device> select(devar_audio_device_kind kind, const medra_device_selector& selector) {
    if (selector.kind == medra_no_device) return std::nullopt;
    return devar::describe(kind, selector.kind == medra_given_device ? selector.handle : nullptr);
}

}  // namespace

// The statistics pointer is kept but not owned, so its target must outlive the channel's use of
// it.
channel::channel(const medra_audio_channel_info& info)
    : capture_device_(select(devar_audio_capture, info.capture)),
      playback_device_(select(devar_audio_playback, info.playback)),
      statistics_(info.statistics) {}

void channel::stop() {
    // Written only on the way from started to stopped, so a second stop, or a close after a stop,
    // does not write again.
    if (started_) write_statistics();
    started_ = false;
}

void channel::close() {
    stop();
    // Listeners go first, so that nothing can reach them while the pins are stopping.
    state_.listeners.clear();
    pins_.for_each([](pin& each) { each.stop(); });
}

device_set channel::open_devices(device_need need) const {
    device_set devices;
    if (need == device_need::microphone) {
        if (capture_device_) devices.input = microphone::open(*capture_device_);
    } else if (need != device_need::nothing && playback_device_) {
        devices.output = speaker::open(*playback_device_);
    }
    return devices;
}

bool channel::adopt(device_set& devices, device_need need) {
    // A device that the channel already has is left in `devices`, for the caller to drop outside
    // the lock. This happens when two callers opened one at the same time.
    if (!state_.input) state_.input = std::move(devices.input);
    if (!state_.output) state_.output = std::move(devices.output);
    return (need != device_need::microphone || state_.input) && (need != device_need::speaker || state_.output);
}

device_set channel::take_idle_devices() {
    bool listening = false;
    bool playing = started_;
    pins_.for_each([&](const pin& each) {
        if (!each.started() || each.needs() == device_need::nothing) return;
        (each.needs() == device_need::microphone ? listening : playing) = true;
    });
    return {listening ? nullptr : std::move(state_.input), playing ? nullptr : std::move(state_.output)};
}

bool channel::queue_digit(int tone) {
    bool refused = tone < 0 || tone > highest_tone || state_.digits.size() == most_queued_digits;
    bool sent = false;  // A channel that sends no packets, such as one that only receives, would keep it for ever.
    pins_.for_each([&](const pin& each) {
        const auto* output = dynamic_cast<const transport_output_pin*>(&each);
        sent = sent || output != nullptr;
        // The queue is shared by the output pins, so one that refuses digits refuses them for the
        // whole channel.
        refused = refused || (output != nullptr && output->refuses_digits());
    });
    refused = refused || !sent;
    if (!refused) state_.digits.push_back(static_cast<std::uint8_t>(tone));
    return !refused;
}

void channel::play_tone(int frequency_hz, std::chrono::milliseconds duration) {
    tone_.emplace(frequency_hz);
    tone_samples_left_ = samples_in(duration, engine_rate);
}

void channel::collect(std::uint64_t tick, mix& conference) {
    state_.tick = tick;
    state_.received.fill(0);
    state_.to_send.clear();
    state_.to_send_narrow.clear();
    state_.to_play.clear();
    pins_.for_each([this](pin& each) {
        if (started_ && each.started()) each.collect(state_);
    });
    if (tone_samples_left_ > 0) {
        // Starts as silence, so a tone that ends inside this frame is followed by zeros.
        frame sound{};
        const std::size_t count = std::min(tone_samples_left_, sound.size());
        tone_->read({sound.data(), count});
        tone_samples_left_ -= count;
        state_.to_play.add(sound);
    }
    // Remembered for deliver, which may subtract the channel's own sound only if it was added
    // here.
    in_mix_ = conference_.member && conference_.is_heard;
    if (in_mix_) conference.add(state_.received);
}

void channel::deliver(const mix& conference) {
    if (conference_.member && conference_.hears_others) {
        state_.to_send.add(conference);
        // Keeps callers from hearing themselves. If three channels put in 100, 200 and 300, the
        // mix is 600 and the first is sent 600 - 100 = 500.
        if (in_mix_) state_.to_send.subtract(state_.received);
    }
    state_.report_due = report_timer_.due_after(frame_time);
    // Set before the pins deliver, as they receive it through state_.
    if (state_.report_due) {
        const auto report = state_.session.close_interval();
        write_statistics();
        if (report) state_.listeners.notify(medra_audio_local_report, medra_audio_report_event{{}, *report});
    }
    pins_.for_each([this](pin& each) {
        if (started_ && each.started()) each.deliver(state_);
    });
    if (state_.output) state_.output->add(state_.to_play);
}

void channel::flush() {
    if (state_.output) state_.output->flush(state_.tick);
}

void channel::write_statistics() const {
    // A channel that only played a tone must not overwrite what the call's own channel has recorded.
    if (statistics_ == nullptr || (state_.sent_codec == nullptr && state_.received_codec == nullptr)) return;
    record_statistics(statistics_, state_, capture_device_ ? capture_device_->name : "",
                      playback_device_ ? playback_device_->name : "");
}

}  // namespace medra::audio_engine
