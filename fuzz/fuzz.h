#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// Takes the text before the delimiter, and the delimiter, off the front.
inline std::string_view take_until(std::string_view& text, char delimiter) {
    const std::string_view front = text.substr(0, text.find(delimiter));
    text.remove_prefix(std::min(front.size() + 1, text.size()));
    return front;
}

/// What each fuzzer defines.
void fuzz(std::string_view input);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz({reinterpret_cast<const char*>(data), size});
    return 0;
}
