// Small text helpers. All narrow text is UTF-8, and case means ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scribo/scribo.h"

namespace quib {

/// Stores the token that starts at or after `position` and returns the position behind its delimiter.
/// Returns npos, with an empty token, when there is none.
std::size_t next_token(std::string& token, std::string_view text, std::size_t position, std::string_view delimiters);

/// Formats into the buffer, always terminated, and returns the length of what it wrote.
int format_string(char* buffer, std::size_t size, const char* format, ...) SCRIBO_PRINTF(3);
std::string format(const char* format, ...) SCRIBO_PRINTF(1);

/// Without blanks, tabs and line breaks at either end.
std::string_view trim(std::string_view text);
bool equals_ignoring_case(std::string_view left, std::string_view right);
/// The decimal number that follows any white space; what comes after it is ignored.
std::optional<std::int32_t> leading_integer(std::string_view text);

namespace utf8 {

/// Takes one character off the front of `text`, which must not be empty. A bad sequence gives U+FFFD.
char32_t decode_char(std::string_view& text);
void encode_char(std::string& text, char32_t character);

}  // namespace utf8

std::u16string utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::u16string_view text);

namespace url {

bool is_unsafe_char(unsigned char byte);
std::string escape(std::string_view text);
/// What is not a valid escape is copied as it stands.
std::string unescape(std::string_view text);

}  // namespace url

namespace path {

/// For "/logs/a.txt" these give "/logs/", "a" and ".txt".
std::string get_directory(std::string_view path);
std::string get_file_name(std::string_view path);
std::string get_extension(std::string_view path);

}  // namespace path
}  // namespace quib
