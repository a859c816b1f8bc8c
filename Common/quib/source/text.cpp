#include "quib/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quib {
namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr char32_t replacement_character = 0xFFFD;
constexpr char32_t first_high_surrogate = 0xD800;
constexpr char32_t first_low_surrogate = 0xDC00;
constexpr char32_t last_surrogate = 0xDFFF;
constexpr char32_t first_supplementary = 0x10000;
constexpr char32_t last_character = 0x10FFFF;
constexpr int surrogate_bits = 10;

// By the number of continuation bytes: the lead byte's marker, and the smallest character that needs so many.
constexpr unsigned char lead_markers[] = {0x00, 0xC0, 0xE0, 0xF0};
constexpr char32_t smallest_characters[] = {0, 0x80, 0x800, first_supplementary};

bool is_surrogate(char32_t c) { return c >= first_high_surrogate && c <= last_surrogate; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::size_t next_token(std::string& token, std::string_view text, std::size_t position, std::string_view delimiters) {
    token.clear();
    const std::size_t start = text.find_first_not_of(delimiters, position);
    if (start == npos) return npos;
    const std::size_t end = text.find_first_of(delimiters, start);
    token = text.substr(start, end - start);
    return end == npos ? text.size() : end + 1;
}

int format_string(char* buffer, std::size_t size, const char* format, ...) {
    if (size == 0) return 0;
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return static_cast<int>(std::min<std::size_t>(std::max(length, 0), size - 1));
}

std::string format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text(std::max(std::vsnprintf(nullptr, 0, format, arguments), 0), '\0');
    va_end(arguments);
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

std::string_view trim(std::string_view text) {
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

std::optional<std::int32_t> leading_integer(std::string_view text) {
    text = trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int32_t value = 0;
    if (std::from_chars(text.begin(), text.end(), value).ec != std::errc()) return std::nullopt;
    return value;
}

char32_t utf8::decode_char(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    if (lead < smallest_characters[1]) return lead;

    int more = 3;
    while (lead < lead_markers[more]) --more;
    if (more == 0) return replacement_character;

    char32_t character = lead - lead_markers[more];
    for (int taken = 0; taken < more; ++taken, text.remove_prefix(1)) {
        if (text.empty() || (text.front() & 0xC0) != 0x80) return replacement_character;
        character = character << 6 | (text.front() & 0x3F);
    }
    const bool valid = character >= smallest_characters[more] && character <= last_character;
    return valid && !is_surrogate(character) ? character : replacement_character;
}

void utf8::encode_char(std::string& text, char32_t character) {
    if (character > last_character || is_surrogate(character)) character = replacement_character;
    int more = 3;
    while (character < smallest_characters[more]) --more;
    text += static_cast<char>(lead_markers[more] | character >> 6 * more);
    while (more-- > 0) text += static_cast<char>(0x80 | (character >> 6 * more & 0x3F));
}

std::u16string utf8_to_wide(std::string_view text) {
    std::u16string wide;
    while (!text.empty()) {
        const char32_t character = utf8::decode_char(text);
        if (character < first_supplementary) {
            wide += static_cast<char16_t>(character);
        } else {
            const char32_t offset = character - first_supplementary;
            wide += static_cast<char16_t>(first_high_surrogate + (offset >> surrogate_bits));
            wide += static_cast<char16_t>(first_low_surrogate + offset % (1 << surrogate_bits));
        }
    }
    return wide;
}

std::string wide_to_utf8(std::u16string_view wide) {
    std::string text;
    for (std::size_t at = 0; at < wide.size(); ++at) {
        char32_t character = wide[at];
        const char32_t next = at + 1 < wide.size() ? wide[at + 1] : 0;
        if (is_surrogate(character) && character < first_low_surrogate && is_surrogate(next) &&
            next >= first_low_surrogate) {
            character = first_supplementary + ((character - first_high_surrogate) << surrogate_bits) +
                        (next - first_low_surrogate);
            ++at;
        }
        utf8::encode_char(text, character);
    }
    return text;
}

bool url::is_unsafe_char(unsigned char byte) {
    constexpr std::string_view safe_marks = "!'()*-./:_~";
    const char c = lower(static_cast<char>(byte));
    return !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && safe_marks.find(c) == npos;
}

std::string url::escape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += is_unsafe_char(byte) ? format("%%%02x", byte) : std::string(1, c);
    }
    return escaped;
}

std::string url::unescape(std::string_view text) {
    constexpr std::size_t escape_length = 3;
    std::string plain;
    while (!text.empty()) {
        unsigned char byte = 0;
        const bool is_escape =
            text.front() == '%' && text.size() >= escape_length &&
            std::from_chars(text.data() + 1, text.data() + escape_length, byte, 16).ptr == text.data() + escape_length;
        plain += is_escape ? static_cast<char>(byte) : text.front();
        text.remove_prefix(is_escape ? escape_length : 1);
    }
    return plain;
}

std::string path::get_directory(std::string_view path) { return std::string(path.substr(0, path.rfind('/') + 1)); }

std::string path::get_file_name(std::string_view path) {
    const std::string_view name = last_component(path);
    return std::string(name.substr(0, name.rfind('.')));
}

std::string path::get_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    return std::string(name.substr(std::min(name.rfind('.'), name.size())));
}

}  // namespace quib
