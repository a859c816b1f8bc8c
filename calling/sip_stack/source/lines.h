// What the readers and writers of messages and of SDP have in common.
#pragma once

#include <algorithm>
#include <string_view>

namespace sip {

/// Whether the text would end its line early, and let the rest of it forge another.
inline bool breaks_line(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

/// Takes what stands before the first `delimiter` (or all) off the front of `text`, and drops the delimiter.
inline std::string_view take_until(std::string_view& text, std::string_view delimiter) {
    const std::string_view taken = text.substr(0, text.find(delimiter));
    text.remove_prefix(std::min(taken.size() + delimiter.size(), text.size()));
    return taken;
}

/// Walks a value octet by octet while `each(at, escaped)` returns true: `escaped` for the octet that a quoted-pair
/// escapes within a quoted string, whose backslash is passed over. False when `each` stopped it, or when the value
/// ends within a quoted-pair.
template <class Visit>
bool walk_quoted(std::string_view text, Visit each) {
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool escaped = quoted && text[at] == '\\';
        if (escaped && ++at == text.size()) return false;
        if (!each(at, escaped)) return false;
        if (!escaped && text[at] == '"') quoted = !quoted;
    }
    return true;
}

}  // namespace sip
