#include "sound_system.h"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace devar {
namespace {

// Global, as a linked library would be.
constexpr const char* portaudio_file = "libportaudio.so.2";

std::optional<sound_system> load() {
    void* const portaudio = dlopen(portaudio_file, RTLD_NOW | RTLD_GLOBAL);
    if (portaudio == nullptr) return std::nullopt;
    sound_system found{};
    bool complete = true;
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(portaudio, name));
        complete = complete && function != nullptr;
    };
#define DEVAR_SOUND_RESOLVE(name) resolve(found.name, #name);
    DEVAR_PORTAUDIO_FUNCTIONS(DEVAR_SOUND_RESOLVE)
#undef DEVAR_SOUND_RESOLVE
    // Found as PortAudio's own calls into JACK find theirs: first in the program, then in the libraries.
    found.jack_set_error_function =
        reinterpret_cast<decltype(found.jack_set_error_function)>(dlsym(RTLD_DEFAULT, "jack_set_error_function"));
    if (complete) return found;
    // No sound system then; what it would have brought along goes too.
    dlclose(portaudio);
    return std::nullopt;
}

}  // namespace

const sound_system* sound_system::get() {
    static const std::optional<sound_system> loaded = load();
    return loaded ? &*loaded : nullptr;
}

}  // namespace devar
