#include "vokla_media/engines/video_binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "quib/exception.h"
#include "quib/sys/dll.h"
#include "quib/text.h"
#include "vokla_types/util.h"

// X(result, name, parameters, arguments) for each entry point that is forwarded, U(name) for the others.
// clang-format off
#define MEDRA_VIDEO_ENTRY_POINTS(X, U) \
    X(medra_handle, medra_video_create, (const medra_video_channel_info* a), (a)) \
    X(void, medra_video_release, (medra_handle a), (a)) \
    X(medra_handle, medra_video_register_callback, (medra_handle a, medra_callback b, void* c), (a, b, c)) \
    X(bool, medra_video_unregister_callback, (medra_handle a, medra_handle b), (a, b)) \
    X(bool, medra_video_start, (medra_handle a), (a)) \
    X(bool, medra_video_stop, (medra_handle a), (a)) \
    X(bool, medra_video_pin_start, (medra_handle a, medra_handle b), (a, b)) \
    X(std::int32_t, medra_video_count_codecs, (medra_handle a), (a)) \
    X(bool, medra_video_get_codec_info, (medra_handle a, std::int32_t b, medra_video_codec* c), (a, b, c)) \
    X(bool, medra_video_get_codec_capability, (medra_handle a, std::int32_t b, medra_video_codec* c), (a, b, c)) \
    X(bool, medra_video_update_recv_codec, (medra_handle a, medra_handle b, const medra_video_codec_list* c), \
      (a, b, c)) \
    X(bool, medra_video_update_send_codec, (medra_handle a, medra_handle b, const medra_video_codec_list* c), \
      (a, b, c)) \
    X(medra_handle, medra_video_create_transport_input_pin, (medra_handle a, const medra_input_pin_info* b), (a, b)) \
    X(bool, medra_video_recieved_transport_data, (medra_handle a, const medra_packet* b), (a, b)) \
    X(bool, medra_video_pin_stop, (medra_handle a, medra_handle b), (a, b)) \
    X(bool, medra_video_release_pin, (medra_handle a, medra_handle b), (a, b)) \
    X(medra_handle, medra_video_pin_register_cb, (medra_handle a, medra_handle b, medra_callback c, void* d), \
      (a, b, c, d)) \
    X(medra_handle, medra_video_create_transport_output_pin, (medra_handle a, const medra_output_pin_info* b), (a, b)) \
    X(bool, medra_video_set_audio_info, (medra_handle a, const medra_audio_engine_info* b), (a, b)) \
    X(bool, medra_video_start_graph, (medra_handle a), (a)) \
    U(medra_video_stop_graph) \
    X(medra_handle, medra_video_create_capture_pin, (medra_handle a, const medra_video_capture_pin_info* b), (a, b)) \
    X(medra_handle, medra_video_create_rendering_device_pin, (medra_handle a, const medra_video_render_pin_info* b), \
      (a, b)) \
    X(medra_handle, medra_video_create_file_rendering_pin, (medra_handle a, const medra_video_file_pin_info* b), \
      (a, b)) \
    X(medra_handle, medra_video_create_local_file_rendering_pin, (medra_handle a, const medra_video_file_pin_info* b), \
      (a, b)) \
    U(medra_video_init) \
    U(medra_video_free) \
    X(bool, medra_video_on_paint, (medra_handle a, medra_handle b, std::int32_t c), (a, b, c)) \
    X(bool, medra_video_on_size, (medra_handle a, medra_handle b), (a, b)) \
    X(bool, medra_video_on_display_mode, (medra_handle a, medra_handle b), (a, b)) \
    X(medra_handle, medra_video_create_local_rendering_pin, (medra_handle a, const medra_video_render_pin_info* b), \
      (a, b)) \
    X(bool, medra_video_get_snapshot, (medra_handle a, medra_handle b, medra_video_format c), (a, b, c))

#define DEVAR_VIDEO_ENTRY_POINTS(X) \
    X(std::int32_t, devar_video_capt_device_count, (), ()) \
    X(void*, devar_video_capt_device_create, (const tag_devar_video_capt_device_create_info* a), (a)) \
    X(bool, devar_video_capt_device_release, (void* a), (a)) \
    X(bool, devar_video_capt_device_start, (void* a), (a)) \
    X(bool, devar_video_capt_device_stop, (void* a), (a)) \
    X(bool, devar_video_capt_device_get_info, (void* a, devar_video_capt_device_info* b), (a, b))
// clang-format on

#define RESOLVE(name) const quib::dll_function<decltype(::name)> name{library, #name};
#define RESOLVE_FORWARDED(result, name, parameters, arguments) RESOLVE(name)

namespace vokla {
namespace {

constexpr const char* engine_file = "libmedra_video.so";
constexpr const char* devices_file = "libdevar_video.so";

struct medra_video_proxy {
    explicit medra_video_proxy(const std::string& path) : library(path) {
        if (!medra_video_init()) quib::error_site(logger("medra_video_proxy")).raise("medra_video_init failed");
    }
    ~medra_video_proxy() { medra_video_free(); }

    const quib::dll_module library;
    MEDRA_VIDEO_ENTRY_POINTS(RESOLVE_FORWARDED, RESOLVE)
};

struct devar_video_proxy {
    explicit devar_video_proxy(const std::string& path) : library(path) {}

    const quib::dll_module library;
    DEVAR_VIDEO_ENTRY_POINTS(RESOLVE_FORWARDED)
};

// The proxies change only while no binding exists, and only holders of a binding call the forwarders, so those read
// them without the lock.
std::mutex bindings_mutex;
int bindings = 0;
const medra_video_proxy* engine = nullptr;
const devar_video_proxy* devices = nullptr;

const medra_video_proxy& bound_engine() {
    if (engine == nullptr) quib::error_site(logger("medra_video_proxy")).raise("unable to find MEDRA video");
    return *engine;
}

const devar_video_proxy& bound_devices() {
    if (devices == nullptr) quib::error_site(logger("devar_video_proxy")).raise("unable to find DEVAR video");
    return *devices;
}

template <class Proxy>
const Proxy* try_load(const std::string& path, const char* failure) {
    try {
        return new Proxy(path);
    } catch (const std::exception& error) {
        constexpr auto log = logger("vokla::video_binding::video_binding");
        log.debug("%s", error.what());
        log.status("%s", failure);
        return nullptr;
    }
}

/// The folder of the library that holds this code; when a program holds it instead, the libraries' folder next to its
/// own.
std::string own_folder() {
    Dl_info self{};
    dladdr(&bindings, &self);
    const std::unique_ptr<char, void (*)(void*)> path(self.dli_fname ? realpath(self.dli_fname, nullptr) : nullptr,
                                                      std::free);
    const std::string folder = path ? quib::path::get_directory(path.get()) : "/";
    return folder.ends_with("/bin/") ? folder + "../lib" : folder;
}

}  // namespace

video_binding::video_binding() : video_binding(own_folder()) {}

video_binding::video_binding(const std::string& folder) {
    const std::lock_guard lock(bindings_mutex);
    if (bindings++ > 0) return;
    engine = try_load<medra_video_proxy>(folder + '/' + engine_file, "Unable to load MEDRA video");
    devices = try_load<devar_video_proxy>(folder + '/' + devices_file, "Unable to load DEVAR video");
}

video_binding::~video_binding() {
    const std::lock_guard lock(bindings_mutex);
    if (--bindings > 0) return;
    delete std::exchange(engine, nullptr);
    delete std::exchange(devices, nullptr);
}

bool video_binding::has_engine() const { return engine != nullptr; }
bool video_binding::has_devices() const { return devices != nullptr; }

}  // namespace vokla

#define FORWARD_TO_ENGINE(result, name, parameters, arguments) \
    result name parameters { return vokla::bound_engine().name arguments; }
#define FORWARD_TO_DEVICES(result, name, parameters, arguments) \
    result name parameters { return vokla::bound_devices().name arguments; }
#define NOT_FORWARDED(name)

MEDRA_VIDEO_ENTRY_POINTS(FORWARD_TO_ENGINE, NOT_FORWARDED)
DEVAR_VIDEO_ENTRY_POINTS(FORWARD_TO_DEVICES)
