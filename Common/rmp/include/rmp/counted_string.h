#pragma once

#include <string>
#include <string_view>

#include "vokla/base_records.h"

namespace vokla {

/// The bytes that the record points to; none when its length is not positive or its pointer is null.
inline std::string_view to_view(const counted_string& text) {
    return text.text && text.length > 0 ? std::string_view(text.text, text.length) : std::string_view();
}

inline std::string to_string(const counted_string& text) { return std::string(to_view(text)); }

/// A record that points to all of `bytes`, zero bytes included.
inline counted_string to_counted_bytes(std::string_view bytes) {
    return {static_cast<std::int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

/// A record that points to the text before the first zero byte.
inline counted_string to_counted_string(const char* text) { return to_counted_bytes(text ? text : ""); }
inline counted_string to_counted_string(const std::string& text) { return to_counted_string(text.c_str()); }
counted_string to_counted_string(std::string&&) = delete;

}  // namespace vokla
