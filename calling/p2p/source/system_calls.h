// What the engine asks of the operating system beyond NSPR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace p2p {

/// The IPv4 address of the first running interface that is not loopback.
std::optional<std::uint32_t> interface_address();

/// The proxy that the user's settings name for `url`.
std::optional<std::string> system_proxy_text(const std::string& url);

}  // namespace p2p
