#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// What each fuzzer defines.
void fuzz(std::string_view input);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz({reinterpret_cast<const char*>(data), size});
    return 0;
}
