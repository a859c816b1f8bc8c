#pragma once

#include <cstdint>

namespace st_common {

/// The setting "LoginKeepAlive" of "CallService", the seconds between refreshes of the login: 3600 when it is absent
/// or above 10000, and 0, never, for a negative value, which would otherwise go out as an expiry of some 136 years.
std::int32_t login_keep_alive_seconds();

/// The Expires of a request refreshed after that many seconds. Never refreshed, it still asks for 3600 seconds, since
/// an Expires of 0 would end at once what it asks for.
std::uint32_t expires_for(std::int64_t refresh_seconds);

}  // namespace st_common
