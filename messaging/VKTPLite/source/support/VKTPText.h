#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vktp/VKTPTypes.h"

/// Absent or empty.
inline bool isBlank(const JXFConstStringPtr& text) { return !text || text->isEmpty(); }
/// The text as UTF-8; empty when it is absent. Valid as long as the text stays as it is.
inline const char* utf8(const JXFConstStringPtr& text) { return text ? text->c_str() : ""; }

/// StrTo64BitValue and StrToIntegerValue for raw bytes.
///@{
/// A number of 64 bits, signed or not, gives those bits; a longer one is no number, and gives 0.
std::uint64_t readDecimal(std::string_view text);
/// A number of 32 bits, signed or not, gives those bits; a longer one is no number, and gives 0.
int readInteger(std::string_view text);
///@}

/// "name=value" from a cookie's value with or without its "name=": hosts that pass the cookie as it stands in their
/// cookie jar keep their single prefix. An empty value gives the bare "name=".
std::string cookieText(std::string_view prefix, std::string_view value);

/// Whether two names or words of a protocol are the same but for the case of their ASCII letters, the only case that
/// such words have: a comparison of text at large also takes the long s "ſ" for "s" and the Kelvin sign for "k".
bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right);

/// The items between commas as they stand; none for an empty text.
std::vector<JXFStringPtr> splitAtCommas(std::string_view text);

/// The text with each control character written as "\xNN", so that it takes one line of a log, as it stands.
std::string printable(std::string_view text);

/// `length` characters of the alphabet, drawn from the system's random source.
std::string unguessableText(std::string_view alphabet, std::size_t length);
