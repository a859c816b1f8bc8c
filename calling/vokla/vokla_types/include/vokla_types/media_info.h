// The media that the application wants a call to have.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vokla_types/device_info.h"

namespace vokla {

struct media_info {
    virtual ~media_info() = default;

    /// The engine channel to use instead of a new one, or 0.
    virtual std::uint32_t engine_data() const = 0;
    virtual std::shared_ptr<media_info> clone() const = 0;

    bool sends() const { return direction == vokla_direction_send_only || direction == vokla_direction_send_receive; }
    bool receives() const {
        return direction == vokla_direction_receive_only || direction == vokla_direction_send_receive;
    }

    vokla_media_kind kind;
    std::int32_t direction;  ///< a vokla_direction
    bool flag;

protected:
    media_info(vokla_media_kind media_kind, std::int32_t media_direction, bool media_flag)
        : kind(media_kind), direction(media_direction), flag(media_flag) {}
    media_info(const media_info&) = default;
};

/// What audio and video have in common.
struct device_media_info : media_info {
    std::uint32_t engine_data() const override { return static_cast<std::uint32_t>(value); }
    /// Points into this object.
    vokla_media_info to_public() const;

    std::int32_t value = 0;
    device_vector capture_devices;
    device_vector render_devices;

protected:
    using media_info::media_info;
    device_media_info(vokla_media_kind media_kind, const vokla_media_info& info);
};

template <vokla_media_kind Kind>
struct basic_media_info final : device_media_info {
    basic_media_info(std::int32_t media_direction, bool media_flag)
        : device_media_info(Kind, media_direction, media_flag) {}
    explicit basic_media_info(const vokla_media_info& info) : device_media_info(Kind, info) {}

    std::shared_ptr<media_info> clone() const override { return std::make_shared<basic_media_info>(*this); }
};

using audio_media_info = basic_media_info<vokla_media_audio>;
using video_media_info = basic_media_info<vokla_media_video>;

struct custom_media_info final : media_info {
    custom_media_info(std::int32_t media_direction, bool media_flag)
        : media_info(vokla_media_custom, media_direction, media_flag) {}
    explicit custom_media_info(const vokla_custom_media_info& info);

    std::uint32_t engine_data() const override { return 0; }
    std::shared_ptr<media_info> clone() const override { return std::make_shared<custom_media_info>(*this); }
    /// Points into this object.
    vokla_custom_media_info to_public() const;

    std::string name;
    std::int32_t value = 0;
};

using media_ptr = std::shared_ptr<media_info>;
using media_vector = std::vector<media_ptr>;

/// A description without devices; null for an unknown kind.
media_ptr make_media_info(std::int32_t kind, std::int32_t direction, bool flag);

/// The first entry for the same medium: the same kind and, for custom media, the same name in any letter case.
media_vector::const_iterator find_media(const media_vector& list, const media_info& medium);
/// Replaces that entry, or appends.
void put_media(media_vector& list, media_ptr medium);

media_vector make_media_list(const vokla_media_list& list);

/// Gives a media vector the room that its public form needs.
class media_list_holder {
public:
    media_list_holder() = default;
    explicit media_list_holder(media_vector list) : media(std::move(list)) {}

    /// The record is valid while the holder lives unchanged.
    void to_public(vokla_media_list& list);

    media_vector media;

private:
    vokla_media_info audio_{};
    vokla_media_info video_{};
};

/// For a service that is polled: when the only picture target is a file, adds an external one that drops its frames.
void add_polled_mode_renderer(vokla_media_info& video, vokla_service* service);

/// The figures that travel with some reports to the application.
struct call_info_data_base {
    virtual ~call_info_data_base() = default;
};

struct incoming_frame_rate_data : call_info_data_base {
    incoming_frame_rate_data(std::int32_t frames, std::int32_t kilobits)
        : frames_per_second(frames), kilobits_per_second(kilobits) {}

    std::int32_t frames_per_second;
    std::int32_t kilobits_per_second;
};

struct incoming_frame_size : call_info_data_base {
    incoming_frame_size(std::int32_t frame_height, std::int32_t frame_width)
        : height(frame_height), width(frame_width) {}

    std::int32_t height;
    std::int32_t width;
};

}  // namespace vokla
