#include <cstdlib>
#include <exception>

#include "cameras.h"

#pragma GCC visibility push(default)
#include "devar/video_device.h"
#pragma GCC visibility pop

namespace devar {
namespace {

struct described_handle : camera_handle {
    devar_video_capt_device_info info{};
};

described_handle* to_described(void* handle) {
    return static_cast<described_handle*>(static_cast<camera_handle*>(handle));
}

/// Any value of DEVAR_CAMERA hides the machine's own cameras.
std::vector<listed_camera> cameras() {
    const char* const chosen = std::getenv("DEVAR_CAMERA");
    if (chosen == nullptr || *chosen == '\0') return system_cameras();
    listed_camera pattern = pattern_camera();
    return pattern.name == chosen ? std::vector{std::move(pattern)} : std::vector<listed_camera>();
}

}  // namespace
}  // namespace devar

std::int32_t devar_video_capt_device_count() try {
    return static_cast<std::int32_t>(devar::cameras().size());
} catch (const std::exception&) {
    return 0;
}

void* devar_video_capt_device_create(const tag_devar_video_capt_device_create_info* info) try {
    const auto all = devar::cameras();
    if (info == nullptr || info->index < 0 || info->index >= std::ssize(all)) return nullptr;
    const devar::listed_camera& listed = all[static_cast<std::size_t>(info->index)];
    auto* handle = new devar::described_handle{{listed.device}};
    handle->info.id_ = info->index;
    listed.name.copy(handle->info.name_, sizeof handle->info.name_ - 1);
    listed.display_name.copy(handle->info.display_name_, sizeof handle->info.display_name_ - 1);
    handle->info.default_ = info->index == 0;
    return static_cast<devar::camera_handle*>(handle);
} catch (const std::exception&) {
    return nullptr;
}

bool devar_video_capt_device_release(void* device) {
    delete devar::to_described(device);
    return true;
}

bool devar_video_capt_device_start(void* device) { return device != nullptr; }
bool devar_video_capt_device_stop(void* device) { return device != nullptr; }

bool devar_video_capt_device_get_info(void* device, devar_video_capt_device_info* info) {
    if (device == nullptr || info == nullptr) return false;
    *info = devar::to_described(device)->info;
    return true;
}
