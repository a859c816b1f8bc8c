#pragma once

#include <cstdint>

enum VKTP_ConnectionState : std::int32_t {
    VKS_Offline,
    /// Looking for a server that answers.
    VKS_Connecting,
    /// Connected; the challenge and its answer are under way.
    VKS_LoggingIn,
    VKS_Online,
    VKS_LoggingOff,
};
