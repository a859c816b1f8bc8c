// For tests that a library's error codes are their own and not the texts that they print.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "jxf/JXFError.h"

namespace jxf_fixture {

using CodeAndText = std::pair<const void*, const char*>;

/// Whether the process may write at `address`, by the mapping that holds it.
inline bool isWritable(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::string permissions;
    std::string rest;
    while (maps >> std::hex >> first >> dash >> end >> permissions && std::getline(maps, rest)) {
        if (first <= at && at < end) return permissions.find('w') != std::string::npos;
    }
    return false;
}

/// The texts of the codes that print another text, that an error made from a literal of their text equals, or that lie
/// where the process may write, since the application is handed them as `const char*`. The literals must come from a
/// source built with optimisation, where the linker merges them with every equal one.
inline std::vector<std::string> codesNotTheirOwn(std::span<const CodeAndText> codes) {
    std::vector<std::string> wrong;
    for (const auto& [code, text] : codes) {
        std::ostringstream printed;
        printed << JXFError(code);
        if (printed.str() != text || JXFError(code) == JXFError(text) || isWritable(code)) wrong.emplace_back(text);
    }
    return wrong;
}

}  // namespace jxf_fixture
