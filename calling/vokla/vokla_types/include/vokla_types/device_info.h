// The library's own copies of the application's device, ringing and picture-target records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vokla/records.h"

namespace vokla {

using video_render_external = vokla_external_render_info;
using video_render_window = vokla_window_render_info;

struct video_render_file {
    std::string path;
};

struct video_render_flash {
    std::int32_t format = 0;
    std::uint16_t port = 0;
    std::string movie_path;
    std::string policy_path;
    std::string cookie;
};

/// A picture target. The variant that `kind` names is set; none is for an unknown kind.
struct video_render {
    video_render() = default;
    explicit video_render(const vokla_video_render_info& info);

    /// Points into this object.
    vokla_video_render_info to_public() const;

    std::int32_t kind = -1;  ///< a vokla_render_kind
    std::optional<video_render_external> external;
    std::optional<video_render_window> window;
    std::optional<video_render_file> file;
    std::optional<video_render_flash> flash;
};

struct device_info {
    device_info() = default;
    device_info(std::int32_t device_kind, std::string device_name) : kind(device_kind), name(std::move(device_name)) {}
    explicit device_info(const vokla_device& device);

    /// Points into this object.
    vokla_device to_public() const;

    std::int32_t kind = vokla_device_default;
    std::string name;
    std::optional<video_render> render;  ///< for vokla_device_render only
};

using device_vector = std::vector<device_info>;

/// Reads a list that stands alone, and so may be longer than its declared array. Null gives no devices.
device_vector make_device_vector(const vokla_device_list* list);
/// Reads a list that is part of a larger record, and so ends with its array whatever its count says.
device_vector make_embedded_device_vector(const vokla_device_list& list);
/// The devices that fit; the result points into `devices`.
vokla_device_list to_public(const device_vector& devices);

struct ringing_info {
    device_info device;
    std::string path;
    bool repeat = false;
};

std::vector<ringing_info> make_ringing_vector(const vokla_ringing_list& list);

}  // namespace vokla
