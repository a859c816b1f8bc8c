/*
 * Forwards the C interface of the audio engine to the objects behind its handles. Most calls turn
 * a channel handle, and often a pin handle too, into an object and run a short lambda on it under
 * the engine's lock. Starting a pin and playing a tone go through with_device instead, because a
 * sound device may have to be opened first. Incoming packets take a path of their own and reach
 * the inbox by pin handle alone. A null info, list or result pointer makes a call fail before any
 * handle is looked up.
 */
#include "engine.h"
#include "medra/audio.h"

using namespace medra;
using namespace medra::audio_engine;

namespace {

/// Nominal: a frame in the jitter buffer, a frame in the engine and the device's queue.
constexpr std::int32_t playout_delay_ms = 80;

// The action must not keep the reference it is given, since a channel may be used only under the
// engine's lock. Its return type becomes that of the call, so the same helper serves flags, counts
// and handles.
template <class Action>
auto with_channel(medra_handle id, Action&& action) {
    return engine::instance().with_channel(id, action);
}

// The default type suits what any pin can do; naming a derived type reaches the operations of one
// kind. The action also gets the owner, for work that needs the channel's state or its list of
// pins.
template <class Pin = pin, class Action>
auto with_pin(medra_handle channel_id, medra_handle pin_id, Action&& action) {
    return with_channel(channel_id, [&](channel& owner) { return on_pin<Pin>(owner, pin_id, action); });
}

template <class Pin, class... Arguments>
medra_handle create_pin(medra_handle channel_id, const Arguments&... arguments) {
    return with_channel(channel_id, [&](channel& owner) { return add_pin<Pin>(owner, arguments...); });
}

// The pointer to member picks the field, so noise and echo settings share this path. The value is
// stored before the reset, so that whatever the processor sets up afresh starts from the new
// setting.
template <class Setting>
bool set_processing(medra_handle channel_id, Setting channel_state::*setting, const Setting* value) {
    return value != nullptr && with_channel(channel_id, [&](channel& found) {
               found.state().*setting = *value;
               found.state().processor.reset();
               return true;
           });
}

}  // namespace

bool medra_audio_init() {
    return guarded([] {
        engine::instance().add_user();
        return true;
    });
}

void medra_audio_free() { engine::instance().remove_user(); }

// The constructor only looks up descriptions of the chosen devices. They are opened later, when a
// pin or a tone needs one.
medra_handle medra_audio_create(const medra_audio_channel_info* info) {
    if (info == nullptr) return 0;
    return guarded([&] { return engine::instance().add(std::make_shared<channel>(*info)); });
}

void medra_audio_release(medra_handle channel_id) { engine::instance().remove(channel_id); }

// Only sets a flag and opens no device. A pin takes part in a frame when both it and its channel
// are started.
bool medra_audio_start(medra_handle channel_id) {
    return with_channel(channel_id, [](channel& found) {
        found.start();
        return true;
    });
}

// Pins keep their own started state, so starting the channel again resumes them without further
// calls.
bool medra_audio_stop(medra_handle channel_id) {
    return with_channel(channel_id, [](channel& found) {
        found.stop();
        return true;
    });
}

medra_handle medra_audio_register_callback(medra_handle channel_id, medra_callback callback, void* user) {
    return with_channel(channel_id, [&](channel& found) { return found.state().listeners.add(callback, user); });
}

bool medra_audio_unregister_callback(medra_handle channel_id, medra_handle registration) {
    return with_channel(channel_id, [&](channel& found) { return found.state().listeners.remove(registration); });
}

// Unlike the noise and echo settings, this one leaves the processor as it is.
bool medra_audio_set_vad_info(medra_handle channel_id, const medra_audio_vad_info* info) {
    return info != nullptr && with_channel(channel_id, [&](channel& found) {
               found.state().vad = *info;
               return true;
           });
}

bool medra_audio_set_noise_suppression_info(medra_handle channel_id, const medra_audio_noise_suppression_info* info) {
    return set_processing(channel_id, &channel_state::noise, info);
}

bool medra_audio_set_echo_info(medra_handle channel_id, const medra_audio_echo_info* info) {
    return set_processing(channel_id, &channel_state::echo, info);
}

// The delay reported is the fixed nominal figure, not a measurement, so it is the same for every
// channel.
bool medra_audio_get_audio_eng(medra_handle channel_id, medra_audio_engine_info* info) {
    return info != nullptr && with_channel(channel_id, [&](const channel& found) {
               *info = {found.id(), playout_delay_ms};
               return true;
           });
}

bool medra_audio_add_to_conference(medra_handle channel_id, const medra_audio_conference_info* info) {
    return info != nullptr && with_channel(channel_id, [&](channel& found) {
               found.set_conference(*info);
               return true;
           });
}

// True means that the digit was queued, not that it has been sent.
bool medra_audio_send_dtmf(medra_handle channel_id, const medra_audio_dtmf_info* info) {
    return info != nullptr && with_channel(channel_id, [&](channel& found) { return found.queue_digit(info->tone); });
}

bool medra_audio_play_tone(medra_handle channel_id, std::int32_t frequency_hz, std::int32_t duration_ms) {
    // A tone must lie below half the sample rate, or sampling would fold it to a lower pitch. A
    // duration of 0 passes and leaves no samples to play, though the speaker is still asked for.
    if (frequency_hz <= 0 || frequency_hz >= engine_rate / 2 || duration_ms < 0) return false;
    return engine::instance().with_device(channel_id, device_need::speaker, [&](channel& found) {
        found.play_tone(frequency_hz, std::chrono::milliseconds(duration_ms));
        return true;
    });
}

// The table is the same for every channel; the lookup only ties the answer to a channel handle.
std::int32_t medra_audio_count_codecs(medra_handle channel_id) {
    return with_channel(channel_id, [](channel&) { return static_cast<std::int32_t>(all_codecs().size()); });
}

bool medra_audio_get_codec_capability(medra_handle channel_id, std::int32_t index, medra_audio_capability* capability) {
    // The bound comes from the count call, so the channel handle plays its part here too. With the
    // seven entries of the table, index 6 is the last one accepted. The entry itself is read
    // outside the lock, which the constant table allows.
    if (capability == nullptr || index < 0 || index >= medra_audio_count_codecs(channel_id)) return false;
    *capability = all_codecs()[static_cast<std::size_t>(index)].capability();
    return true;
}

medra_handle medra_audio_create_transport_input_pin(medra_handle channel_id, const medra_input_pin_info* info) {
    if (info == nullptr) return 0;
    if (info->kind == medra_pin_rtp_input) {
        // The timeout is in whole seconds and applies to RTP only; an RTCP pin is made without
        // one.
        return create_pin<rtp_input_pin>(channel_id, std::chrono::seconds(info->timeout_s));
    }
    return info->kind == medra_pin_rtcp_input ? create_pin<rtcp_input_pin>(channel_id) : 0;
}

medra_handle medra_audio_create_transport_output_pin(medra_handle channel_id, const medra_output_pin_info* info) {
    return info != nullptr && info->kind == medra_pin_output ? create_pin<transport_output_pin>(channel_id, *info) : 0;
}

medra_handle medra_audio_create_capture_pin(medra_handle channel_id, const medra_audio_device_pin_info* info) {
    return info != nullptr ? create_pin<capture_pin>(channel_id, *info) : 0;
}

medra_handle medra_audio_create_rendering_pin(medra_handle channel_id, const medra_audio_device_pin_info* info) {
    return info != nullptr ? create_pin<rendering_pin>(channel_id, *info) : 0;
}

medra_handle medra_audio_create_local_play_pin(medra_handle channel_id, const medra_audio_play_pin_info* info) {
    if (info == nullptr || (info->format != medra_audio_wav && info->format != medra_audio_mp3)) return 0;
    return create_pin<play_pin>(channel_id, *info);
}

bool medra_audio_release_pin(medra_handle channel_id, medra_handle pin_id) {
    // Stopping comes before removal, so that a pin which something else still refers to no longer
    // runs.
    return with_pin(channel_id, pin_id, [&](channel& owner, pin& found) {
        found.stop();
        return owner.pins().remove(pin_id) != nullptr;
    });
}

bool medra_audio_pin_start(medra_handle channel_id, medra_handle pin_id) {
    // The need is read in a first, separate step, because with_device must know which device to
    // open before it runs the action.
    const device_need need = with_pin(channel_id, pin_id, [](channel&, const pin& found) { return found.needs(); });
    return engine::instance().with_device(channel_id, need, [&](channel& owner) {
        // The pin is looked up again by its handle: it may have been released between the two
        // steps, and no reference from the first may be kept.
        const auto found = owner.pins().find(pin_id);
        return found && found->start();
    });
}

bool medra_audio_pin_stop(medra_handle channel_id, medra_handle pin_id) {
    return with_pin(channel_id, pin_id, [](channel&, pin& found) {
        found.stop();
        return true;
    });
}

medra_handle medra_audio_pin_register_cb(medra_handle channel_id, medra_handle pin_id, medra_callback callback,
                                         void* user) {
    return with_pin<transport_output_pin>(
        channel_id, pin_id, [&](channel&, transport_output_pin& found) { return found.set_callback(callback, user); });
}

bool medra_audio_pin_set_mute(medra_handle channel_id, medra_handle pin_id, bool mute) {
    return with_pin(channel_id, pin_id, [&](channel&, pin& found) {
        found.set_muted(mute);
        return true;
    });
}

bool medra_audio_pin_set_volume(medra_handle channel_id, medra_handle pin_id, std::int32_t volume) {
    // The pin itself judges the value, and its verdict is the result; the same goes for the volume
    // scale.
    return with_pin(channel_id, pin_id, [&](channel&, pin& found) { return found.set_volume(volume); });
}

bool medra_audio_pin_get_volume(medra_handle channel_id, medra_handle pin_id, std::int32_t* volume) {
    return volume != nullptr && with_pin(channel_id, pin_id, [&](channel&, const pin& found) {
               *volume = found.volume();
               return true;
           });
}

bool medra_audio_pin_set_audio_volume_scale(medra_handle channel_id, medra_handle pin_id, float scale) {
    return with_pin(channel_id, pin_id, [&](channel&, pin& found) { return found.set_scale(scale); });
}

bool medra_audio_update_recv_codec(medra_handle channel_id, medra_handle pin_id, const medra_audio_codec_list* codecs) {
    return codecs != nullptr && with_pin<rtp_input_pin>(channel_id, pin_id, [&](channel&, rtp_input_pin& found) {
               found.set_codecs(*codecs);
               return true;
           });
}

bool medra_audio_update_send_codec(medra_handle channel_id, medra_handle pin_id, const medra_audio_codec_list* codecs) {
    return codecs != nullptr &&
           with_pin<transport_output_pin>(channel_id, pin_id, [&](channel& owner, transport_output_pin& found) {
               // The pin needs the channel's state here and may turn the list down, whereas the
               // receiving side reports success whenever its pin is found.
               return found.set_codecs(owner.state(), *codecs);
           });
}

// Looks up no channel and runs no engine action. The unnamed last argument is ignored.
bool medra_audio_recieved_transport_data(medra_handle pin_id, const medra_packet* packet, std::int32_t) {
    return inbox::deliver(pin_id, packet);
}
