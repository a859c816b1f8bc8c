// The records and callback codes of the video engine. Its functions are in medra/video.h.
#pragma once

#include "medra/events.h"

/// Callback codes of the video engine, beside those of medra_code. Rates are reported about once a second.
enum medra_video_code : int {
    medra_video_local_frame_rate = 15,     ///< medra_video_rate_event.
    medra_video_local_frame_size = 16,     ///< medra_video_size_event.
    medra_video_incoming_frame_rate = 17,  ///< medra_video_rate_event.
    medra_video_incoming_format = 18,      ///< medra_video_size_event; `value` is the payload number.
    medra_video_snapshot = 25,             ///< medra_video_snapshot_event.
};

/// Layouts of a picture in memory. Rows have no padding and run from top to bottom.
enum medra_video_format : std::int32_t {
    medra_video_no_format = 0,
    medra_video_i420,
    medra_video_yv12,
    medra_video_bgra32,
    medra_video_rgba32,
    medra_video_bgr24,
    medra_video_rgb24,
    medra_video_rgb565,
    medra_video_argb1555,
    medra_video_argb4444,
    medra_video_yuy2,
    medra_video_uyvy,
    medra_video_nv12,
};

struct medra_video_rate_event : medra_event {
    std::int32_t frames_per_second = 0;
    std::int32_t kilobits_per_second = 0;  ///< Of incoming video only.
};

struct medra_video_size_event : medra_event {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct medra_video_snapshot_event : medra_event {
    medra_video_format format = medra_video_no_format;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;  ///< 0 when there is no picture yet.
};

struct medra_video_channel_info {
    medra_device_selector capture{medra_no_device};  ///< The camera of capture pins that name none.
};

struct medra_video_codec {
    std::uint8_t payload_type;
    char name[medra_codec_name_size];
    std::int32_t bit_rate;      ///< In kb/s.
    std::int32_t max_bit_rate;  ///< In kb/s; 0 for no limit.
    std::uint8_t frame_rate;
    std::uint16_t height;
    std::uint16_t width;
    std::uint8_t options[3];       ///< Reserved.
    std::uint8_t format_data[64];  ///< Reserved.
};

struct medra_video_codec_list {
    medra_video_codec codecs[medra_max_codecs];
    std::int32_t count;
};

struct medra_video_capture_pin_info {
    void* camera = nullptr;  ///< A handle of the video device library, read during the call only.
};

struct medra_video_window {
    std::uintptr_t window = 0;  ///< An X11 window on the display that DISPLAY names.
    std::int32_t reserved = 0;
    /// The part of the window to draw into, as fractions of its size. An empty rectangle means all of it.
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct medra_video_external {
    medra_video_format format = medra_video_no_format;
    /// Called before the first frame and whenever the size changes; `row_bytes` is that of the first plane.
    void (*on_size)(std::int32_t width, std::int32_t height, std::int32_t row_bytes, void* user) = nullptr;
    void (*on_frame)(const std::uint8_t* data, std::int32_t length, void* user) = nullptr;
    void* user = nullptr;
};

enum medra_video_render_kind : std::int32_t { medra_video_to_window = 0, medra_video_to_external = 1 };

struct medra_video_render_pin_info {
    medra_video_render_kind kind = medra_video_to_window;
    medra_video_window window;
    medra_video_external external;
};

/// A Y4M recording at the size and frame rate of `codec`, which must be I420.
struct medra_video_file_pin_info {
    medra_video_codec codec{};
    std::int32_t path_length = 0;
    const char* path = nullptr;
};
