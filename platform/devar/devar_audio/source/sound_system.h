// PortAudio, loaded when a sound card is first looked for.
#pragma once

#include <portaudio.h>

// clang-format off
#define DEVAR_PORTAUDIO_FUNCTIONS(X) \
    X(Pa_Initialize) X(Pa_Terminate) X(Pa_GetDeviceCount) X(Pa_GetDeviceInfo) X(Pa_GetHostApiInfo) \
    X(Pa_GetDefaultInputDevice) X(Pa_GetDefaultOutputDevice) X(Pa_IsFormatSupported) X(Pa_OpenStream) \
    X(Pa_StartStream) X(Pa_StopStream) X(Pa_CloseStream) X(Pa_IsStreamActive)
// clang-format on

namespace devar {

/// Linked, it would bring the JACK client and its database library along, and map and relocate all three in every
/// process that makes calls, whether it ever opens a sound card or only the virtual devices. (ALSA stays linked: its
/// thread-local error handler, loaded later, would be dynamic TLS, which the leak checker's scan of threads trips on.)
struct sound_system {
#define DEVAR_SOUND_POINTER(name) decltype(&::name) name;
    DEVAR_PORTAUDIO_FUNCTIONS(DEVAR_SOUND_POINTER)
#undef DEVAR_SOUND_POINTER
    /// Null where PortAudio runs without JACK.
    void (*jack_set_error_function)(void (*)(const char*));

    /// Loads it at the first call, from any thread, and keeps it to the end of the process. Null when it is missing or
    /// lacks a function: then there is no sound system.
    static const sound_system* get();
};

}  // namespace devar
