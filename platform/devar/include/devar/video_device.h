// Cameras, presented by index. Every function may be called from any thread.
//
// This is a module that is loaded at run time and exports these functions by name; the calling library defines
// forwarders of the same names. DEVAR_CAMERA=pattern puts a moving test pattern in the place of the cameras.
#pragma once

#include <cstddef>
#include <cstdint>

struct tag_devar_video_capt_device_create_info {
    std::int32_t version = 1;
    std::int32_t revision = 1;
    std::int32_t use = 0;  ///< 1 to carry pictures, 0 only to read the description.
    std::int32_t index = 0;
};

struct devar_video_capt_device_info {
    static constexpr std::size_t text_size = 516;

    std::int32_t id_;
    char name_[text_size];
    char display_name_[text_size];
    bool default_;
};

extern "C" {

std::int32_t devar_video_capt_device_count();

/// A handle that the caller releases, or null for an unknown device. It is cheap and claims no hardware.
void* devar_video_capt_device_create(const tag_devar_video_capt_device_create_info* info);
bool devar_video_capt_device_release(void* device);

/// Bracket a use of the handle. The camera itself runs only while the video engine has a stream on it.
bool devar_video_capt_device_start(void* device);
bool devar_video_capt_device_stop(void* device);

bool devar_video_capt_device_get_info(void* device, devar_video_capt_device_info* info);

}  // extern "C"
