#pragma once

#include <prio.h>

#include <optional>

#include "jxf/Network/JXFIPAddress.h"

namespace jxf {

PRNetAddr toNetAddress(const JXFIPAddress& address);
/// For the IPv4 addresses that sockets report.
JXFSharedPtr<JXFIPAddress> fromNetAddress(const PRNetAddr& address);

/// The leading decimal number, or 0 when there is none; nothing when it is not a port.
std::optional<std::uint16_t> parsePort(const char* text);

}  // namespace jxf
