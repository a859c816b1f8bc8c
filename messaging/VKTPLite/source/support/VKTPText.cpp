#include "support/VKTPText.h"

#include <algorithm>
#include <limits>
#include <random>

namespace {

struct Decimal {
    bool negative = false;
    std::uint64_t magnitude = 0;
    /// Whether the digits go beyond 64 bits, whose low bits the magnitude then holds.
    bool overflowed = false;
};

Decimal parseDecimal(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
    Decimal read{.negative = text.starts_with('-')};
    if (read.negative || text.starts_with('+')) text.remove_prefix(1);

    constexpr std::uint64_t lastSafe = std::numeric_limits<std::uint64_t>::max() / 10;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') break;
        read.overflowed |= read.magnitude > lastSafe;
        const std::uint64_t tens = read.magnitude * 10;
        read.magnitude = tens + static_cast<unsigned>(digit - '0');
        read.overflowed |= read.magnitude < tens;
    }
    return read;
}

}  // namespace

std::uint64_t readDecimal(std::string_view text) {
    const Decimal read = parseDecimal(text);
    if (read.overflowed) return 0;
    return read.negative ? 0 - read.magnitude : read.magnitude;
}

int readInteger(std::string_view text) {
    // The server writes unsigned numbers too, such as session ids, which the callers take back from the bits.
    const Decimal read = parseDecimal(text);
    const std::uint64_t largest = read.negative ? std::uint64_t{1} << 31 : std::numeric_limits<std::uint32_t>::max();
    if (read.overflowed || read.magnitude > largest) return 0;
    return static_cast<int>(static_cast<std::uint32_t>(read.negative ? 0 - read.magnitude : read.magnitude));
}

std::uint64_t StrTo64BitValue(const JXFConstStringPtr& text) { return readDecimal(utf8(text)); }

int StrToIntegerValue(const JXFConstStringPtr& text) { return readInteger(utf8(text)); }

std::string cookieText(std::string_view prefix, std::string_view value) {
    if (value.starts_with(prefix)) value.remove_prefix(prefix.size());
    return std::string(prefix).append(value);
}

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    const auto lower = [](char letter) { return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter; };
    return std::ranges::equal(left, right, [&](char one, char other) { return lower(one) == lower(other); });
}

std::vector<JXFStringPtr> splitAtCommas(std::string_view text) {
    std::vector<JXFStringPtr> items;
    if (text.empty()) return items;
    for (std::size_t comma; (comma = text.find(',')) != text.npos; text.remove_prefix(comma + 1))
        items.push_back(JXFString::make(text.substr(0, comma)));
    items.push_back(JXFString::make(text));
    return items;
}

std::string printable(std::string_view text) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    constexpr unsigned char firstPrintable = 0x20;
    constexpr unsigned char erase = 0x7F;
    std::string shown;
    shown.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < firstPrintable || byte == erase)
            shown.append("\\x").append({digits[byte >> 4], digits[byte & 0xF]});
        else
            shown += character;
    }
    return shown;
}

std::string unguessableText(std::string_view alphabet, std::size_t length) {
    std::random_device source("/dev/urandom");
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length, '\0');
    for (char& character : text) character = alphabet[pick(source)];
    return text;
}
