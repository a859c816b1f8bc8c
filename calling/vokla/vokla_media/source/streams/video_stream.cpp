/*
 * Carries the video of a call over one MEDRA channel: a capture pin feeds the outgoing stream,
 * whose packets go to send_packet, and the input streams feed the render pins. The constructor
 * makes the RTP service and the channel, and start_media builds streams and pins on that channel
 * before it starts the graph. stop_media takes all of this down, while pause_media leaves the
 * channel and its capture open and notes the camera list in kept_cameras_, from which the next
 * start_media decides whether to go on with them. Received packets enter through feed, and engine
 * events leave as posts to the owner's queue.
 */
#include "vokla_media/streams/video_stream.h"

#include <algorithm>

namespace vokla {

namespace {

namespace event = fsm::event;

/// The stream captures from the first camera of the list that it can open, so the whole list decides.
bool same_cameras(const device_vector& before, const device_vector& now) {
    // Order counts: {A, B} and {B, A} differ, since a different camera would be tried first. Two
    // empty lists are equal.
    return std::ranges::equal(before, now, [](const device_info& left, const device_info& right) {
        return left.kind == right.kind && left.name == right.name;
    });
}

}  // namespace

video_stream::video_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread)
    : media_stream(owner, std::move(info), own_thread) {
    const scribo::scope log(logger("vokla::video_stream::video_stream"));
    try {
        create_rtp_service(create_info_.caller);
        create_video_channel();
    } catch (const std::exception&) {
        // The destructor does not run for an object whose constructor throws, so the network is
        // taken down here.
        destroy_rm_network();
        throw;
    }
}

video_stream::~video_stream() {
    // stop_media drops the channel by itself, so a stream without a channel can still hold its
    // transport. Either one is reason enough to clean up.
    if (channel_ || has_transport()) destroy();
    logger("vokla::video_stream::~video_stream").status("done");
}

void video_stream::destroy() {
    const scribo::scope log(logger("vokla::video_stream::destroy"));
    // Media stop before the network goes, because the outgoing stream calls send_packet on this
    // object for as long as it exists.
    stop_media();
    destroy_rm_network();
}

void video_stream::build_capture_devices() {
    capture_devices_.clear();
    if (devar_video_capt_device_count() == 0) return post_media_error(event::media_error::no_device);
    if (!devices().sends()) return;
    for (const device_info& entry : devices().capture_devices) {
        try {
            // A camera that fails is reported and skipped. If the first of two fails, the second
            // becomes front(), which the channel and the capture pin both use. With none left the
            // list is empty and the channel is still created.
            capture_devices_.push_back(create_devar_video_device(entry));
        } catch (const std::exception&) {
            post_media_error(event::media_error::device_failed);
        }
    }
}

void video_stream::create_video_channel() {
    // After a pause the channel is still there and goes on unchanged, devices included.
    if (channel_) return;
    constexpr auto log = logger("vokla::video_stream::create_video_channel");
    build_capture_devices();
    // A handle from the media info wins over the cameras. Whether the channel is owned then
    // decides if this class starts and stops it.
    if (const medra_handle running = devices().engine_data()) {
        channel_.emplace(running);
    } else if (capture_devices_.empty()) {
        channel_.emplace(engines::video::channel_params{});
    } else {
        channel_.emplace(engines::video::channel_params{{medra_given_device, capture_devices_.front()->handle()}});
    }
    // The callback holds a bare this, so stop_media and destruction must drop the listener before
    // the object is gone.
    channel_listener_.emplace(engines::video::engine, channel_->handle(),
                              [this](int code, medra_event* record) { on_channel_event(code, *record); });
    if (channel_->owned()) {
        medra_video_start(channel_->handle());
        log.status("video_stream::video_stream() MEDRA video started");
    }
    configure_rcv_codecs();
    check_receive_codecs(log);
}

void video_stream::start_local_discovery(const connection_info_ptr& remote, std::int32_t timeout_ms) {
    // With a remote description at hand the send codecs are settled before any discovery starts,
    // so a call without a common codec fails here. A stream that will not send skips the check.
    if (remote && send_codecs_.empty() && sends(compute_mode(remote.get()))) {
        constexpr auto log = logger("vokla::video_stream::start_local_discovery");
        configure_send_codecs(*remote);
        if (!check_send_codecs(log)) quib::error_site(log).raise("unable to find send video codec");
    }
    media_stream::start_local_discovery(remote, timeout_ms);
    configure_rcv_codecs();
}

void video_stream::start_media() {
    const scribo::scope log(logger("vokla::video_stream::start_media"));
    try {
        // The held capture goes on only if there was a pause, the stream still sends and the
        // camera list is unchanged. Paused with {A} and restarted with {B}, it is closed and
        // opened anew.
        const bool goes_on = kept_cameras_ && sends(mode()) && same_cameras(*kept_cameras_, devices().capture_devices);
        // Must come before the reset below, because close_held_capture does nothing once
        // kept_cameras_ is empty.
        if (!goes_on) close_held_capture();
        kept_cameras_.reset();
        media_stream::start_media();
        create_video_channel();
        if (sends(mode())) {
            configure_send_codecs(remote_info_);
            check_send_codecs(log);
        }
        set_network_media_started(true);
        create_transport_streams();
        create_pins();
        start_pins();
        // The graph starts last, when the streams and pins it connects are in place.
        medra_video_start_graph(channel_->handle());
    } catch (const std::exception&) {
        // stop_media copes with a half-built state, as it checks or resets each part by itself.
        // The caller still gets the exception.
        stop_media();
        throw;
    }
}

void video_stream::create_transport_streams() {
    if (receives(mode()) && !receive_codecs_.empty()) {
        drop_input_streams(logger("vokla::video_stream::create_transport_streams"));
        rtp_in_stream_.emplace(*channel_);
        if (has_rtcp_service()) rtcp_in_stream_.emplace(*channel_).start();
        const medra_video_codec_list codecs = to_engine_video_codecs(receive_codecs_);
        medra_video_update_recv_codec(channel_->handle(), rtp_in_stream_->handle(), &codecs);
        rtp_in_stream_->start();
        // The guard opens after the codecs are set and the stream runs, so feed gets no handle to
        // a pin that cannot take packets yet.
        rtp_guard_.open(rtp_in_stream_->handle());
        if (rtcp_in_stream_) rtcp_guard_.open(rtcp_in_stream_->handle());
    }
    if (sends(mode()) && !send_codecs_.empty()) {
        out_stream_.emplace(*channel_, true, std::bind_front(&video_stream::send_packet, this));
        const medra_video_codec_list codecs = to_engine_video_codecs(send_codecs_);
        medra_video_update_send_codec(channel_->handle(), out_stream_->handle(), &codecs);
        out_stream_->start();
    }
}

void video_stream::create_pins() {
    drop_render_pins();
    // A pin kept through a pause is reused. A new one takes the front camera, the same that
    // create_video_channel opened the channel with.
    if (!capture_pin_ && !capture_devices_.empty()) capture_pin_.emplace(*channel_, capture_devices_.front()->handle());
    if (!devices().receives()) return;
    if (devices().render_devices.empty())
        quib::error_site(logger("vokla::video_stream::create_pins")).raise("empty render list");
    for (const device_info& entry : devices().render_devices) {
        if (entry.render) create_render_pin(*entry.render);
    }
}

void video_stream::create_render_pin(const video_render& target) {
    // The first target that is set wins, so an entry with both a window and a file gets a window
    // pin. An entry with none of the four gets no pin.
    if (target.external || target.window) {
        render_pins_.emplace_back(*channel_, render_device_info_holder(target));
    } else if (target.file) {
        file_render_pins_.emplace_back(*channel_, target.file->path, get_recording_codec());
    } else if (target.flash) {
        flash_render_pins_.emplace_back(*channel_, flash_render_info(*target.flash), false);
    }
}

void video_stream::start_pins() {
    // A capture kept through a pause is running already and must not be started twice.
    if (capture_pin_ && sends(mode()) && !capture_pin_->started()) capture_pin_->start();
    if (!receives(mode())) return;
    for (auto& pin : render_pins_) pin.start();
    for (auto& pin : file_render_pins_) pin.start();
    for (auto& pin : flash_render_pins_) pin.start();
}

void video_stream::stop_media() {
    constexpr auto log = logger("vokla::video_stream::stop_media");
    log.status("enter");
    kept_cameras_.reset();
    // Streams and pins were built on the channel, so they go before it, and the capture devices go
    // after it.
    stop_exchange(log);
    capture_pin_.reset();
    if (channel_) {
        // A borrowed channel belongs to the application and keeps running. Only the wrapper is
        // dropped.
        if (channel_->owned()) {
            medra_video_stop(channel_->handle());
            log.status("stop_media() MEDRA video stopped");
        }
        channel_listener_.reset();
        channel_.reset();
        log.status("exit stop_media()");
    }
    capture_devices_.clear();
    media_stream::stop_media();
}

void video_stream::pause_media() {
    // Without a running capture there is nothing worth keeping, and a pause is a full stop.
    if (!channel_ || !capture_pin_ || !capture_pin_->started()) return stop_media();
    constexpr auto log = logger("vokla::video_stream::pause_media");
    log.status("keeping the capture running");
    stop_exchange(log);
    media_stream::stop_media();
    // A pause of media that are paused already keeps the cameras that the capture was opened for.
    if (!kept_cameras_) kept_cameras_ = devices().capture_devices;
}

void video_stream::close_held_capture() {
    if (kept_cameras_) stop_media();
}

/// All but the channel and its capture.
void video_stream::stop_exchange(scribo::writer log) {
    out_stream_.reset();
    log.status("MEDRA transport output pin deleted");
    drop_input_streams(log);
    set_network_media_started(false);
    log.status("P2P is on hold");
    drop_render_pins();
}

void video_stream::drop_input_streams(scribo::writer log) {
    // Both guards close first, so that feed no longer gets the handle of a stream that is about to
    // be destroyed.
    rtcp_guard_.close(log, "RTCP");
    rtp_guard_.close(log, "RTP");
    rtp_in_stream_.reset();
    rtcp_in_stream_.reset();
}

void video_stream::drop_render_pins() {
    render_pins_.clear();
    file_render_pins_.clear();
    flash_render_pins_.clear();
}

bool video_stream::set_audio_engine(medra_handle audio_channel) {
    if (!channel_)
        quib::error_site(logger("vokla::video_stream::set_audio_engine")).raise("the video channel is not created");
    medra_audio_engine_info audio;
    // The second call needs what the first one fills in, so it is skipped when the first fails.
    // The result is true only if both succeed.
    return medra_audio_get_audio_eng(audio_channel, &audio) && medra_video_set_audio_info(channel_->handle(), &audio);
}

// Gives the first window pin, or null if there is none. The pointer is good until the render pins
// are next dropped or rebuilt. A found pin also means that channel_ is set, because stop_media
// drops the pins first, and the callers below rely on that.
const engines::video::render_device* video_stream::window_pin() const {
    const auto found = std::ranges::find_if(render_pins_, &engines::video::render_device::is_window);
    return found != render_pins_.end() ? &*found : nullptr;
}

void video_stream::on_paint(std::int32_t argument) {
    if (const auto* pin = window_pin()) medra_video_on_paint(channel_->handle(), pin->handle(), argument);
}

void video_stream::on_display_mode() {
    if (const auto* pin = window_pin()) medra_video_on_display_mode(channel_->handle(), pin->handle());
}

void video_stream::on_size() {
    if (const auto* pin = window_pin()) medra_video_on_size(channel_->handle(), pin->handle());
}

void video_stream::get_snapshot(std::int32_t format) {
    if (const auto* pin = window_pin())
        medra_video_get_snapshot(channel_->handle(), pin->handle(), to_medra_video_format(format));
}

void video_stream::feed(pin_guard& guard, packet received) {
    if (!transport_ready()) return;
    // The record points into the received packet and copies nothing, so it is valid for this call
    // only.
    const medra_packet record{received.data(), static_cast<std::int32_t>(received.size())};
    guard.feed([&](medra_handle pin) { medra_video_recieved_transport_data(pin, &record); });
}

void video_stream::on_channel_event(int code, const medra_event& record) {
    namespace rmch = event::rmch;
    // The code tells which derived type the record has, and each cast relies on it. Codes not
    // listed here are ignored.
    switch (code) {
        case medra_code_channel_error: return owner_.post(rmch::channel_error{.stream = this, .error = record.value});
        case medra_code_pin_error:
            return owner_.post(
                rmch::channel_error{.stream = this, .error = static_cast<const medra_pin_error_event&>(record).error});
        case medra_video_incoming_frame_rate: {
            const auto& rate = static_cast<const medra_video_rate_event&>(record);
            return owner_.post(rmch::incoming_frame_rate{.stream = this,
                                                         .frames_per_second = rate.frames_per_second,
                                                         .kilobits_per_second = rate.kilobits_per_second});
        }
        case medra_video_incoming_format: {
            const auto& size = static_cast<const medra_video_size_event&>(record);
            // The payload type travels in the value field of the base record, the size in the
            // derived one.
            return owner_.post(rmch::incoming_codec_changed{
                .stream = this, .payload_type = size.value, .width = size.width, .height = size.height});
        }
        case medra_video_snapshot:
            return owner_.post(rmch::video_snapshot{
                .stream = this, .image = snapshot_image(static_cast<const medra_video_snapshot_event&>(record))});
    }
}

}  // namespace vokla
