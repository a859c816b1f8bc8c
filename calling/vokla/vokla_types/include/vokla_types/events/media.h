// What the streams, the media engines and the media network report to a machine.
// A `stream` pointer may outlive its stream in the queue: compare it with the call's streams before following it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "medra/video_records.h"
#include "rmp/extension_helper.h"
#include "vokla/events.h"
#include "vokla_types/events/base.h"

namespace vokla {

class media_stream;

/// What the media network has found for one component of a stream.
struct rmnet_connection_data {
    struct component_info {
        std::string address;
        std::uint16_t port = 0;
        orsolo_extension_helper attributes;  ///< the candidates
    };

    bool failed = false;
    std::string error_text;
    component_info component;
};

struct rmnet_connection_status {
    std::int32_t type = 0;
    std::string reason;
    std::int32_t error = 0;  ///< 0 when the connection works
};

/// Between the application's image formats and the engine's. An unknown code gives 0.
medra_video_format to_medra_video_format(std::int32_t format);
vokla_image_format from_medra_video_format(std::int32_t format);

struct snapshot_image {
    snapshot_image() = default;
    /// Copies the picture.
    explicit snapshot_image(const medra_video_snapshot_event& record);

    /// Points to `data`, which must be kept for as long as the application may use the record.
    vokla_video_snapshot to_public() const;

    medra_video_format format = medra_video_no_format;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> data;  ///< null when there was no picture
};

}  // namespace vokla

namespace vokla::fsm::event {

struct media_error : base<15, "media_error"> {
    enum error_kind : std::int32_t {
        no_receive_codec = 1,
        no_send_codec = 2,
        no_media = 3,
        no_connection = 4,
        device_failed = 5,
        no_device = 6,
    };

    vokla_media_kind media_type = vokla_media_none;
    error_kind kind{};
    std::int32_t release_reason = 0;  ///< a vokla_end_code, when the error is to be given as the call's end
};

struct play_disconnect_done : base<23, "play_disconnect_done"> {};

/// Carries the last reference to a stream past the events that still name it.
struct stream_destroyed : base<25, "stream_destroyed"> {
    std::shared_ptr<media_stream> stream;
};

namespace rmnet {

template <int Id, quib::smx::literal Name>
using base = event::base<Id, prefixed<"rm_network::", Name>>;

struct connection_info : base<5003, "connection_info"> {
    media_stream* stream = nullptr;
    bool is_rtcp = false;
    rmnet_connection_data data;
};

struct connection_status : base<5004, "connection_status"> {
    media_stream* stream = nullptr;
    bool is_rtcp = false;
    rmnet_connection_status status;
};

struct comp_status : base<5005, "comp_status"> {
    media_stream* stream = nullptr;
    bool is_rtcp = false;
    std::int32_t connection_type = 0;
};

}  // namespace rmnet

namespace rmch {

template <int Id, quib::smx::literal Name, bool Logged = true>
using base = event::base<Id, prefixed<"medra::", Name>, Logged>;

struct channel_error : base<6002, "channel_error"> {
    media_stream* stream = nullptr;  ///< null for the local preview
    std::int32_t error = 0;          ///< a medra_error
};

struct audio_rtcp_remote : base<6003, "audio_rtcp_remote", false> {
    media_stream* stream = nullptr;
    medra_rtcp_report report;
};

struct audio_rtcp_local : base<6004, "audio_rtcp_local", false> {
    media_stream* stream = nullptr;
    medra_rtcp_report report;
};

struct audio_signal_level : base<6006, "audio_signal_level", false> {
    enum side_kind : std::int32_t { local = 0, remote = 1 };

    side_kind side = local;
    std::int32_t level = 0;
    std::int32_t peak = 0;
};

struct audio_codec : base<6007, "audio_codec"> {};

struct dtmf : base<6008, "dtmf"> {
    std::int32_t tone = 0;
};

struct incoming_frame_rate : base<6009, "incoming_frame_rate"> {
    media_stream* stream = nullptr;
    std::int32_t frames_per_second = 0;
    std::int32_t kilobits_per_second = 0;
};

struct local_frame_rate : base<6010, "local_frame_rate"> {
    std::int32_t frames_per_second = 0;
};

struct local_frame_size : base<6011, "local_frame_size"> {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct incoming_codec_changed : base<6012, "incoming_codec_changed"> {
    media_stream* stream = nullptr;
    std::int32_t payload_type = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/// The peer's sound comes again after a channel_error of medra_error_receive_timeout.
struct receiving_again : base<6014, "receiving_again"> {
    media_stream* stream = nullptr;
};

struct video_snapshot : base<6013, "video_snapshot"> {
    media_stream* stream = nullptr;  ///< null for the local preview
    snapshot_image image;
};

}  // namespace rmch
}  // namespace vokla::fsm::event
