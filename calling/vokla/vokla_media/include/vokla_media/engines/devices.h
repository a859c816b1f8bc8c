// Choosing and opening microphones, speakers and cameras. Nothing is cached: every call asks the device library.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devar/audio_device.h"
#include "devar/video_device.h"
#include "vokla_types/device_info.h"

namespace vokla::engines {

using owned_handle = std::unique_ptr<void, bool (*)(void*)>;

namespace audio {

/// An audio device that is open for use. The constructors raise when there is no such device.
class device {
public:
    explicit device(devar_audio_device_kind kind);
    device(devar_audio_device_kind kind, const std::string& name);

    void* handle() const { return handle_.get(); }

private:
    owned_handle handle_;
};

}  // namespace audio

namespace video {

/// A camera that is open for use. The constructors throw when there is no such camera.
class device {
public:
    explicit device(std::int32_t index);
    explicit device(const std::string& name);

    void* handle() const { return handle_.get(); }

private:
    owned_handle handle_;
};

}  // namespace video
}  // namespace vokla::engines

namespace vokla {

/// The named device, else the default one; they throw when that is missing too.
std::shared_ptr<engines::audio::device> create_devar_audio_device(const device_info& description, bool capture);
std::shared_ptr<engines::video::device> create_devar_video_device(const device_info& description);

/// `preferred` when there is a device of that name, else the name of the best one there is. They raise without any.
std::string find_audio_device(const std::string& preferred, bool capture);
std::string find_video_device(const std::string& preferred);

/// Opens the devices one by one and shows `visit` each description, until it returns false. A device that fails is
/// skipped.
void for_each_audio_device(devar_audio_device_kind kind,
                           const std::function<bool(const devar_audio_device_info&)>& visit);
void for_each_video_device(const std::function<bool(const devar_video_capt_device_info&)>& visit);

}  // namespace vokla
