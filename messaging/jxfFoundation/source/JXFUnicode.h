#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Character-set conversions, done by ICU. Whatever cannot be converted is replaced, never reported.
namespace JXFUnicode {

bool isWellFormedUTF8(std::string_view text);

std::u16string fromUTF8(std::string_view text);
std::string toUTF8(std::u16string_view text);

/// A leading byte-order mark is not part of the text.
std::u16string fromUTF32(std::u32string_view text);
std::u32string toUTF32(std::u16string_view text);

/// The name of the converter that has `encoding` as an IANA name or an alias of one, or null. ICU owns the text.
const char* canonicalName(const char* encoding);

/// Nothing when ICU has no such converter. A negative `length` means that `text` ends with a zero character.
std::optional<std::u16string> decode(const char* text, int length, const char* encoding);
std::optional<std::string> encode(std::u16string_view text, const char* encoding);

std::u16string toLowercase(std::u16string_view text);
std::u16string toUppercase(std::u16string_view text);

}  // namespace JXFUnicode
