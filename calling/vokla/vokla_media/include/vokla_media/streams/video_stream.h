#pragma once

#include <list>
#include <vector>

#include "vokla_media/engines/devices.h"
#include "vokla_media/engines/flash_render.h"
#include "vokla_media/engines/video_pins.h"
#include "vokla_media/streams/media_stream.h"
#include "vokla_media/streams/pin_guard.h"

namespace vokla {

/// A call's pictures. Stopping the media gives up the engine channel and the camera; starting builds them anew.
/// Pausing them keeps the channel with its running capture, which the next start goes on with unless the change has
/// chosen another camera or no longer sends: a change of the call's media does not make the camera blink.
class video_stream final : public media_stream {
public:
    /// Throws when the transport or the channel cannot be created, as without the video modules.
    video_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread);
    ~video_stream() override;

    void destroy() override;
    void start_local_discovery(const connection_info_ptr& remote, std::int32_t timeout_ms) override;
    void start_media() override;
    void stop_media() override;
    void pause_media() override;
    void close_held_capture() override;

    /// Null while the stream has none.
    const engines::video::channel* channel() const { return channel_ ? &*channel_ : nullptr; }

    /// Keeps the pictures in step with that audio channel. Raises while the stream has no channel.
    bool set_audio_engine(medra_handle audio_channel);

    // These act on the first window that the stream renders into, and do nothing without one.
    void on_paint(std::int32_t argument);
    void on_display_mode();
    void on_size();
    /// rmch::video_snapshot has been posted by the time this returns. `format` is a vokla_image_format.
    void get_snapshot(std::int32_t format);

private:
    void create_video_channel();
    void build_capture_devices();
    void create_transport_streams();
    void create_pins();
    void create_render_pin(const video_render& target);
    void start_pins();
    void stop_exchange(scribo::writer log);
    void drop_input_streams(scribo::writer log);
    void drop_render_pins();
    const engines::video::render_device* window_pin() const;

    void on_read_rtp_data(packet received) override { feed(rtp_guard_, received); }
    void on_read_rtcp_data(packet received) override { feed(rtcp_guard_, received); }
    void feed(pin_guard& guard, packet received);
    void on_channel_event(int code, const medra_event& record);

    // In video_codecs.cpp.
    codec_vector get_supported_codecs() const;
    void configure_rcv_codecs();
    void configure_send_codecs(const media_connection_info& peer);
    medra_video_codec get_recording_codec() const;

    std::vector<std::shared_ptr<engines::video::device>> capture_devices_;
    std::optional<engines::video::channel> channel_;
    std::optional<engines::channel_listener> channel_listener_;
    std::optional<engines::video::capture> capture_pin_;
    std::list<engines::video::render_device> render_pins_;
    std::list<engines::video::file_render> file_render_pins_;
    std::list<engines::video::flash_render> flash_render_pins_;
    std::optional<engines::video::out_transport_stream> out_stream_;
    std::optional<engines::video::rtp_in_transport_stream> rtp_in_stream_;
    std::optional<engines::video::rtcp_in_transport_stream> rtcp_in_stream_;
    pin_guard rtp_guard_;
    pin_guard rtcp_guard_;
    /// While paused media keep the capture running: the cameras that the description named then.
    std::optional<device_vector> kept_cameras_;
};

}  // namespace vokla
