// The video engine and the camera library are loaded at run time, so that a machine without them still places audio
// calls. While a `video_binding` exists, the functions of medra/video.h and devar/video_device.h forward to them; when
// their module is not bound, they raise.
#pragma once

#include <string>

#include "devar/video_device.h"
#include "medra/video.h"

namespace vokla {

/// Keeps the modules bound. The first one in the process loads them, each all or nothing; the last one unloads them.
class video_binding {
public:
    /// Takes the modules from beside the calling library.
    video_binding();
    explicit video_binding(const std::string& folder);
    video_binding(const video_binding&) = delete;
    video_binding& operator=(const video_binding&) = delete;
    ~video_binding();

    bool has_engine() const;
    bool has_devices() const;
};

}  // namespace vokla
