#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace vhttp {

/// HTTP's names are ASCII, whatever the process's locale says.
inline bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

constexpr std::uint16_t defaultPort(bool secure) { return secure ? 443 : 80; }

}  // namespace vhttp
