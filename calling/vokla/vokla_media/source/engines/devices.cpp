#include "vokla_media/engines/devices.h"

#include <stdexcept>

#include "vokla_types/generic_service.h"
#include "vokla_types/util.h"

namespace vokla::engines {
namespace {

constexpr std::int32_t for_use = 1;
constexpr scribo::writer audio_log{"devar_audio_device", "devar::audio::device::device"};

owned_handle open_audio(devar_audio_device_kind kind,
                        const std::function<bool(const devar_audio_device_info&)>& matches, const char* failure) {
    const std::int32_t count = devar_audio_device_count_devices(kind);
    for (std::int32_t index = 0; index < count; ++index) {
        const tag_devar_audio_device_create_info wanted{.use = for_use, .kind = kind, .index = index};
        owned_handle opened(devar_audio_device_create(&wanted), devar_audio_device_release);
        if (!opened) quib::error_site(audio_log).raise("Unable to create the audio device service");
        devar_audio_device_info info{};
        devar_audio_device_get_info(opened.get(), &info);
        if (matches(info)) return opened;
    }
    quib::error_site(audio_log).raise("%s", failure);
}

owned_handle open_camera(std::int32_t index, const char* failure) {
    const tag_devar_video_capt_device_create_info wanted{.use = for_use, .index = index};
    owned_handle opened(devar_video_capt_device_create(&wanted), devar_video_capt_device_release);
    if (!opened) throw std::runtime_error(failure);
    return opened;
}

owned_handle open_camera(const std::string& name) {
    const std::int32_t count = devar_video_capt_device_count();
    if (count == 0) throw std::runtime_error("No video devices found");
    for (std::int32_t index = 0; index < count; ++index) {
        owned_handle opened = open_camera(index, "Unable to create the video device service");
        devar_video_capt_device_info info{};
        devar_video_capt_device_get_info(opened.get(), &info);
        if (name == info.name_) return opened;
    }
    throw std::runtime_error("Unable to find the device");
}

}  // namespace

audio::device::device(devar_audio_device_kind kind)
    : handle_(open_audio(
          kind, [](const auto& info) { return (info.flag & devar_audio_default) != 0; },
          "Unable to create the device by type")) {}

audio::device::device(devar_audio_device_kind kind, const std::string& name)
    : handle_(open_audio(
          kind, [&](const auto& info) { return name == info.name_; }, "Unable to create the device by type and name")) {
}

video::device::device(std::int32_t index) : handle_(open_camera(index, "Unable to create the device by index")) {}

video::device::device(const std::string& name) : handle_(open_camera(name)) {}

}  // namespace vokla::engines

namespace vokla {
namespace {

devar_audio_device_kind audio_kind(bool capture) { return capture ? devar_audio_capture : devar_audio_playback; }

template <class Tag, class Info>
struct device_library {
    void* (*create)(const Tag*);
    bool (*release)(void*);
    bool (*start)(void*);
    bool (*stop)(void*);
    bool (*get_info)(void*, Info*);

    void scan(Tag wanted, std::int32_t count, const std::function<bool(const Info&)>& visit) const {
        for (bool go_on = true; go_on && wanted.index < count; ++wanted.index) {
            try {
                const generic_service<Tag> device(create(&wanted), {release});
                start(device.handle());
                if (Info info{}; get_info(device.handle(), &info)) go_on = visit(info);
                stop(device.handle());
            } catch (const std::exception&) {
                // One broken device must not hide the others.
            }
        }
    }
};

constexpr device_library<tag_devar_audio_device_create_info, devar_audio_device_info> audio_library{
    devar_audio_device_create, devar_audio_device_release, devar_audio_device_start, devar_audio_device_stop,
    devar_audio_device_get_info};
constexpr device_library<tag_devar_video_capt_device_create_info, devar_video_capt_device_info> video_library{
    devar_video_capt_device_create, devar_video_capt_device_release, devar_video_capt_device_start,
    devar_video_capt_device_stop, devar_video_capt_device_get_info};

/// Null when the description names no device, or one that cannot be opened.
template <class Device, class... Arguments>
std::shared_ptr<Device> try_named(const char* function, const device_info& description, Arguments... arguments) {
    if (description.kind != vokla_device_named) return nullptr;
    logger(function).status("creating DEVAR device: [%s]", description.name.c_str());
    try {
        return std::make_shared<Device>(arguments..., description.name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

void for_each_audio_device(devar_audio_device_kind kind,
                           const std::function<bool(const devar_audio_device_info&)>& visit) {
    audio_library.scan({.kind = kind}, devar_audio_device_count_devices(kind), visit);
}

void for_each_video_device(const std::function<bool(const devar_video_capt_device_info&)>& visit) {
    video_library.scan({}, devar_video_capt_device_count(), visit);
}

std::shared_ptr<engines::audio::device> create_devar_audio_device(const device_info& description, bool capture) {
    const auto named =
        try_named<engines::audio::device>("vokla::create_devar_audio_device", description, audio_kind(capture));
    return named ? named : std::make_shared<engines::audio::device>(audio_kind(capture));
}

std::shared_ptr<engines::video::device> create_devar_video_device(const device_info& description) {
    const auto named = try_named<engines::video::device>("vokla::create_devar_video_device", description);
    return named ? named : std::make_shared<engines::video::device>(0);
}

std::string find_audio_device(const std::string& preferred, bool capture) {
    enum rank { nothing, any, system_default, default_for_calls, wanted };
    std::string best;
    rank best_rank = nothing;
    for_each_audio_device(audio_kind(capture), [&](const devar_audio_device_info& info) {
        const rank found = !preferred.empty() && preferred == info.name_ ? wanted
                           : info.flag & devar_audio_default_for_calls   ? default_for_calls
                           : info.flag & devar_audio_default             ? system_default
                                                                         : any;
        if (found > best_rank) {
            best = info.name_;
            best_rank = found;
        }
        return found != wanted;
    });
    if (best.empty())
        quib::error_site(logger("vokla::find_audio_device")).raise("audio mapper is not found capt=[%d]", capture);
    return best;
}

std::string find_video_device(const std::string& preferred) {
    constexpr auto log = logger("vokla::find_video_device");
    log.status("pref_device=[%s]", preferred.c_str());
    std::string best;
    for_each_video_device([&](const devar_video_capt_device_info& info) {
        const bool wanted = !preferred.empty() && preferred == info.name_;
        if (wanted || best.empty()) best = info.name_;
        return !wanted;
    });
    if (best.empty()) quib::error_site(log).raise("default video camera is not found");
    return best;
}

}  // namespace vokla
