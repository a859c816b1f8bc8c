/*
 * Turns plain calls on handles into work on channels and their pins. That work runs under the
 * channel's lock, so it does not overlap with the channel's tick; an unknown channel or an
 * exception yields false or 0. A caller first adds itself as a user, then creates a channel, adds
 * pins, and starts the channel before its graph. Incoming packets take another way: they go to an
 * inbox by pin handle alone.
 */
#include "channel.h"
#include "medra/audio.h"

#pragma GCC visibility push(default)
#include "medra/video.h"
#pragma GCC visibility pop

using namespace medra;
using namespace medra::video_engine;

namespace {

// The payload number, the name, the bit rates, the frame rate, the height and the width.
constexpr medra_video_codec codecs[] = {{126, "H264", 512, 0, 30, 288, 352}, {130, "I420", 0, 0, 30, 288, 352}};

/// Of the audio's delay, about this much is matched by the time that pictures take in the camera and the codec.
constexpr std::chrono::milliseconds own_delay{40};
constexpr std::chrono::milliseconds longest_playout_delay{500};

// The lock is held from the search for the pin to the end of the action, so another thread cannot
// release the pin in between. `Pin` names the kind that the action takes.
template <class Pin = pin, class Action>
auto with_pin(medra_handle channel_id, medra_handle pin_id, Action&& action) {
    return channel::with(channel_id, [&](channel& owner) { return on_pin<Pin>(owner, pin_id, action); });
}

template <class Pin, class... Arguments>
medra_handle create_pin(medra_handle channel_id, const Arguments&... arguments) {
    return channel::with(channel_id, [&](channel& owner) { return add_pin<Pin>(owner, arguments...); });
}

// Gives 0 for a null description and for a kind that is neither a window nor external. Only the
// member of `info` that belongs to its kind is read.
medra_handle create_rendering_pin(medra_handle channel_id, side shown, const medra_video_render_pin_info* info) {
    if (info == nullptr) return 0;
    if (info->kind == medra_video_to_window) return create_pin<window_pin>(channel_id, shown, info->window);
    return info->kind == medra_video_to_external ? create_pin<external_pin>(channel_id, shown, info->external) : 0;
}

// The waker ends the clock's sleep, so the redrawing does not wait for the next planned tick.
// While the graph is stopped the clock is inactive, and no tick follows until it starts.
bool redraw(medra_handle channel_id, medra_handle pin_id) {
    return with_pin<window_pin>(channel_id, pin_id, [](channel& owner, window_pin& found) {
        found.redraw();
        owner.waker()();
        return true;
    });
}

}  // namespace

bool medra_video_init() {
    channel::add_user();
    return true;
}

void medra_video_free() { guarded(channel::remove_user); }

medra_handle medra_video_create(const medra_video_channel_info* info) {
    return info != nullptr ? guarded([&] { return channel::create(*info); }) : 0;
}

void medra_video_release(medra_handle channel_id) {
    guarded([&] { channel::release(channel_id); });
}

bool medra_video_start(medra_handle channel_id) {
    return channel::with(channel_id, [](channel& found) { return found.set_started(true); });
}

// Stopping the channel also stops its graph, so the graph needs its own start after the channel is
// started again.
bool medra_video_stop(medra_handle channel_id) {
    return channel::with(channel_id, [](channel& found) { return found.set_started(false); });
}

// False unless the channel has been started, because the graph runs only within a started channel.
bool medra_video_start_graph(medra_handle channel_id) {
    return channel::with(channel_id, [](channel& found) { return found.set_graph_started(true); });
}

bool medra_video_stop_graph(medra_handle channel_id) {
    return channel::with(channel_id, [](channel& found) { return found.set_graph_started(false); });
}

// The result is what medra_video_unregister_callback takes. Closing a channel clears its
// listeners, so a registration does not have to be removed first.
medra_handle medra_video_register_callback(medra_handle channel_id, medra_callback callback, void* user) {
    return channel::with(channel_id, [&](channel& found) { return found.state().listeners.add(callback, user); });
}

bool medra_video_unregister_callback(medra_handle channel_id, medra_handle registration) {
    return channel::with(channel_id, [&](channel& found) { return found.state().listeners.remove(registration); });
}

bool medra_video_set_audio_info(medra_handle channel_id, const medra_audio_engine_info* info) {
    return info != nullptr && channel::with(channel_id, [&](channel& found) {
               const auto delay = std::chrono::milliseconds(info->playout_delay_ms) - own_delay;
               // An audio delay of 100 ms leaves 60 ms, one of 30 ms would leave -10 ms and
               // becomes 0, and one of 900 ms is held to 500 ms.
               found.state().playout_delay = std::clamp(delay, {}, longest_playout_delay);
               return true;
           });
}

std::int32_t medra_video_count_codecs(medra_handle channel_id) {
    return channel::with(channel_id, [](channel&) { return static_cast<std::int32_t>(std::size(codecs)); });
}

bool medra_video_get_codec_info(medra_handle channel_id, std::int32_t index, medra_video_codec* codec) {
    // The index is checked against both ends before the table is read: with two entries only 0 and
    // 1 pass. On failure `*codec` stays as it was.
    return codec != nullptr && index >= 0 && index < std::ssize(codecs) && channel::with(channel_id, [&](channel&) {
               *codec = codecs[index];
               return true;
           });
}

bool medra_video_get_codec_capability(medra_handle channel_id, std::int32_t index, medra_video_codec* capability) {
    return medra_video_get_codec_info(channel_id, index, capability);
}

medra_handle medra_video_create_transport_input_pin(medra_handle channel_id, const medra_input_pin_info* info) {
    if (info == nullptr) return 0;
    if (info->kind == medra_pin_rtp_input) {
        // The waker has to come from the channel itself, so this pin cannot be made through
        // create_pin, whose arguments are fixed before the channel is found.
        return channel::with(channel_id, [](channel& owner) { return add_pin<rtp_input_pin>(owner, owner.waker()); });
    }
    return info->kind == medra_pin_rtcp_input ? create_pin<rtcp_input_pin>(channel_id) : 0;
}

medra_handle medra_video_create_transport_output_pin(medra_handle channel_id, const medra_output_pin_info* info) {
    return info != nullptr && info->kind == medra_pin_output ? create_pin<transport_output_pin>(channel_id, *info) : 0;
}

medra_handle medra_video_create_capture_pin(medra_handle channel_id, const medra_video_capture_pin_info* info) {
    return channel::with(channel_id, [&](channel& owner) {
        // A null camera handle inside `info` selects the channel's own camera, while a null `info`
        // selects none. Without a camera no pin is made and the result is 0.
        const auto camera = info != nullptr ? owner.camera(info->camera) : nullptr;
        return camera ? add_pin<capture_pin>(owner, camera) : 0;
    });
}

medra_handle medra_video_create_rendering_device_pin(medra_handle channel_id, const medra_video_render_pin_info* info) {
    return create_rendering_pin(channel_id, side::remote, info);
}

medra_handle medra_video_create_local_rendering_pin(medra_handle channel_id, const medra_video_render_pin_info* info) {
    return create_rendering_pin(channel_id, side::local, info);
}

medra_handle medra_video_create_file_rendering_pin(medra_handle channel_id, const medra_video_file_pin_info* info) {
    return info != nullptr ? create_pin<file_pin>(channel_id, side::remote, *info) : 0;
}

medra_handle medra_video_create_local_file_rendering_pin(medra_handle channel_id,
                                                         const medra_video_file_pin_info* info) {
    return info != nullptr ? create_pin<file_pin>(channel_id, side::local, *info) : 0;
}

bool medra_video_release_pin(medra_handle channel_id, medra_handle pin_id) {
    return with_pin(channel_id, pin_id, [&](channel& owner, pin& found) {
        // Stopped before it leaves the list, all under the lock, so no tick can use the pin in
        // between.
        found.stop();
        return owner.pins().remove(pin_id) != nullptr;
    });
}

bool medra_video_pin_start(medra_handle channel_id, medra_handle pin_id) {
    return with_pin(channel_id, pin_id, [](channel&, pin& found) { return found.start(); });
}

// A tick holds the same lock, so once this returns to another thread, no step of the pin is still
// running.
bool medra_video_pin_stop(medra_handle channel_id, medra_handle pin_id) {
    return with_pin(channel_id, pin_id, [](channel&, pin& found) {
        found.stop();
        return true;
    });
}

medra_handle medra_video_pin_register_cb(medra_handle channel_id, medra_handle pin_id, medra_callback callback,
                                         void* user) {
    return with_pin<transport_output_pin>(
        channel_id, pin_id, [&](channel&, transport_output_pin& found) { return found.set_callback(callback, user); });
}

bool medra_video_update_recv_codec(medra_handle channel_id, medra_handle pin_id, const medra_video_codec_list* list) {
    return list != nullptr && with_pin<rtp_input_pin>(channel_id, pin_id, [&](channel&, rtp_input_pin& found) {
               found.set_codecs(*list);
               return true;
           });
}

bool medra_video_update_send_codec(medra_handle channel_id, medra_handle pin_id, const medra_video_codec_list* list) {
    return list != nullptr &&
           with_pin<transport_output_pin>(
               channel_id, pin_id, [&](channel&, transport_output_pin& found) { return found.set_codecs(*list); });
}

bool medra_video_recieved_transport_data(medra_handle pin_id, const medra_packet* packet) {
    return inbox::deliver(pin_id, packet);
}

bool medra_video_on_paint(medra_handle channel_id, medra_handle pin_id, std::int32_t) {
    return redraw(channel_id, pin_id);
}
bool medra_video_on_size(medra_handle channel_id, medra_handle pin_id) { return redraw(channel_id, pin_id); }
bool medra_video_on_display_mode(medra_handle channel_id, medra_handle pin_id) { return redraw(channel_id, pin_id); }

// The picture comes through the listeners, not as a result. True means that they were notified:
// with no picture yet the event still goes out, but without image bytes.
bool medra_video_get_snapshot(medra_handle channel_id, medra_handle pin_id, medra_video_format format) {
    return with_pin(channel_id, pin_id, [&](channel& owner, const pin& found) {
        if (!found.shows() || row_bytes(format, 1) == 0) return false;
        const picture& newest = owner.state().of(*found.shows()).newest;
        // `room` lives only for this call, so a listener that needs the image later has to copy
        // it.
        std::vector<std::uint8_t> room;
        const bytes image = newest.empty() ? bytes() : converted(newest, format, room);
        owner.state().listeners.notify(medra_video_snapshot,
                                       medra_video_snapshot_event{{0, pin_id},
                                                                  format,
                                                                  newest.width,
                                                                  newest.height,
                                                                  image.data(),
                                                                  static_cast<std::int32_t>(image.size())});
        return true;
    });
}
