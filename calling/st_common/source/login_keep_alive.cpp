/*
 * Reads the login's refresh interval from the settings and derives the expiry to request from an
 * interval.
 */
#include "st_common/login_keep_alive.h"

#include <algorithm>

#include "quib/settings.h"

namespace st_common {
namespace {

constexpr std::int32_t default_seconds = 3600;
constexpr std::int32_t longest_configured_seconds = 10000;

}  // namespace

std::int32_t login_keep_alive_seconds() {
    std::int32_t seconds = 0;
    quib::settings("CallService").get_dword("LoginKeepAlive", seconds, default_seconds);
    // 10000 stays, 10001 gives 3600, and -5 gives 0, which expires_for turns into 3600.
    return seconds > longest_configured_seconds ? default_seconds : std::max(seconds, 0);
}

std::uint32_t expires_for(std::int64_t refresh_seconds) {
    return refresh_seconds > 0 ? static_cast<std::uint32_t>(refresh_seconds) : default_seconds;
}

}  // namespace st_common
