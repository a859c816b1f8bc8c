#pragma once

#include <string>

#include "devar/camera.h"

namespace devar {

/// What cameras are asked for; they may choose a size near it.
inline constexpr int capture_width = 352;
inline constexpr int capture_height = 288;

struct listed_camera {
    std::string name;
    std::string display_name;
    std::shared_ptr<const camera> device;
};

listed_camera pattern_camera();
std::vector<listed_camera> system_cameras();

}  // namespace devar
