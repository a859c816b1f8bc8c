#pragma once

#include <cstdint>
#include <string>

#include "scribo/logger.h"

namespace vokla {

/// The logger of the calling library's own lines.
inline constexpr scribo::logger logger{"vokla"};

/// A copy with the ASCII capitals made small.
std::string to_lower_copy(std::string text);

/// The speed of the fastest processor; 0 when the system does not tell.
std::int32_t get_cpu_speed_mhz();

}  // namespace vokla
