// For tests that a library's error codes are their own and not the texts that they print.
#pragma once

#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "jxf/JXFError.h"

namespace jxf_fixture {

using CodeAndText = std::pair<const void*, const char*>;

/// The texts of the codes that print another text, or that an error made from a literal of their text equals. The
/// literals must come from a source built with optimisation, where the linker merges them with every equal one.
inline std::vector<std::string> codesNotTheirOwn(std::span<const CodeAndText> codes) {
    std::vector<std::string> wrong;
    for (const auto& [code, text] : codes) {
        std::ostringstream printed;
        printed << JXFError(code);
        if (printed.str() != text || JXFError(code) == JXFError(text)) wrong.emplace_back(text);
    }
    return wrong;
}

}  // namespace jxf_fixture
