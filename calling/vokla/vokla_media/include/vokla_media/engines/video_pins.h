// Owning wrappers of the video engine's channels and pins. Their failures throw std::runtime_error. An owner creates
// the pins after the channel, starts them, and then starts the channel's graph.
#pragma once

#include <string>

#include "vokla_media/engines/engine_pin.h"
#include "vokla_media/engines/video_binding.h"
#include "vokla_types/device_info.h"

namespace vokla::engines::video {

extern const engine_functions engine;

using channel_params = medra_video_channel_info;
using window_render_device_info = medra_video_window;
using external_render_device_info = medra_video_external;

}  // namespace vokla::engines::video

namespace vokla {

/// Where a rendering pin draws.
class render_device_info_holder {
public:
    render_device_info_holder(const engines::video::window_render_device_info& window)
        : record_{.kind = medra_video_to_window, .window = window} {}
    render_device_info_holder(const engines::video::external_render_device_info& external)
        : record_{.kind = medra_video_to_external, .external = external} {}
    /// For an application's window or external target, which must outlive the pin. Throws for any other kind.
    explicit render_device_info_holder(const video_render& target);

    const medra_video_render_pin_info& record() const { return record_; }

private:
    medra_video_render_pin_info record_;
};

}  // namespace vokla

namespace vokla::engines::video {

using channel = engine_channel<channel_params, medra_video_create, medra_video_release>;

struct capture : engine_pin {
    /// `camera` is a handle of the video device library.
    capture(const channel& owner, void* camera);
};

/// Shows the peer's picture.
class render_device : public engine_pin {
public:
    render_device(const channel& owner, const vokla::render_device_info_holder& target);

    bool is_window() const { return is_window_; }

private:
    bool is_window_;
};

/// Shows the camera's picture.
struct local_render_device : engine_pin {
    local_render_device(const channel& owner, const vokla::render_device_info_holder& target);
};

/// These two record the peer's and the camera's picture.
struct file_render : engine_pin {
    file_render(const channel& owner, const std::string& path, const medra_video_codec& codec);
};

struct local_file_render : engine_pin {
    local_file_render(const channel& owner, const std::string& path, const medra_video_codec& codec);
};

class in_transport_stream : public engine_pin {
protected:
    in_transport_stream(const channel& owner, medra_pin_kind kind);
};

struct rtp_in_transport_stream : in_transport_stream {
    explicit rtp_in_transport_stream(const channel& owner) : in_transport_stream(owner, medra_pin_rtp_input) {}
};

struct rtcp_in_transport_stream : in_transport_stream {
    explicit rtcp_in_transport_stream(const channel& owner) : in_transport_stream(owner, medra_pin_rtcp_input) {}
};

struct out_transport_stream : engine_pin {
    /// `on_pin_data` gets the packets to be sent.
    out_transport_stream(const channel& owner, bool send_rtcp, event_function on_pin_data);
};

}  // namespace vokla::engines::video
