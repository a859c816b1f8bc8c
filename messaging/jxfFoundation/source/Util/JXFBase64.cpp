#include "jxf/Util/JXFBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

constexpr unsigned bytesPerGroup = 3;
constexpr unsigned charactersPerGroup = 4;
constexpr unsigned bitsPerCharacter = 6;
constexpr unsigned bytesPerLine = 48;
constexpr int notInAlphabet = -1;

class Dialect {
public:
    constexpr Dialect(std::string_view characters, char pad, bool breaksLines)
        : characters_(characters), pad_(pad), breaksLines_(breaksLines) {
        values_.fill(notInAlphabet);
        for (std::size_t value = 0; value < characters.size(); ++value) {
            values_[static_cast<unsigned char>(characters[value])] = static_cast<signed char>(value);
        }
    }

    char characterFor(std::uint32_t bits) const { return characters_[bits % characters_.size()]; }
    int valueOf(char character) const { return values_[static_cast<unsigned char>(character)]; }
    char pad() const { return pad_; }
    bool breaksLines() const { return breaksLines_; }

private:
    std::string_view characters_;
    char pad_;
    bool breaksLines_;
    std::array<signed char, 256> values_{};
};

constexpr Dialect dialects[] = {
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=', true},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", '=', true},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._", '-', false},
};

const Dialect* dialectOf(JXFBase64::Alphabet alphabet, JXFError& error) {
    if (static_cast<unsigned>(alphabet) < std::size(dialects)) return &dialects[alphabet];
    error = JXFCommonErrors::FND_commonInvalidParameter;
    return nullptr;
}

void encodeGroup(const unsigned char* bytes, std::size_t count, const Dialect& dialect, std::string& text) {
    std::uint32_t bits = 0;
    for (unsigned index = 0; index < bytesPerGroup; ++index) bits = bits << 8 | (index < count ? bytes[index] : 0U);
    for (unsigned index = 0; index < charactersPerGroup; ++index) {
        const unsigned shift = (charactersPerGroup - 1 - index) * bitsPerCharacter;
        text += index <= count ? dialect.characterFor(bits >> shift) : dialect.pad();
    }
}

const void* decodeInto(std::string_view text, const Dialect& dialect, std::string& bytes) {
    std::uint32_t bits = 0;
    unsigned collected = 0;
    unsigned pads = 0;
    for (const char character : text) {
        if (character == '\r' || character == '\n') continue;
        const int value = dialect.valueOf(character);
        const bool isPad = character == dialect.pad();
        // A pad may only end a group that already holds one whole byte.
        const bool isLegal = isPad ? collected >= 2 : value != notInAlphabet && pads == 0;
        if (!isLegal) return JXFCommonErrors::FND_commonIllegalBase64CharInInput;

        bits = bits << bitsPerCharacter | static_cast<std::uint32_t>(isPad ? 0 : value);
        if (isPad) ++pads;
        if (++collected < charactersPerGroup) continue;

        const char group[] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8), static_cast<char>(bits)};
        bytes.append(group, bytesPerGroup - pads);
        collected = 0;
        if (pads > 0) break;
    }
    return collected == 0 ? JXFCommonErrors::FND_none : JXFCommonErrors::FND_commonTruncatedBase64Input;
}

}  // namespace

JXFSharedPtr<JXFBuffer<char>> JXFBase64::encode(const unsigned char* data, unsigned length, Alphabet alphabet,
                                                JXFError& error) {
    std::string text;
    const Dialect* dialect = dialectOf(alphabet, error);
    for (std::size_t done = 0; dialect && data && done < length;) {
        const std::size_t count = std::min<std::size_t>(bytesPerGroup, length - done);
        encodeGroup(data + done, count, *dialect, text);
        done += count;
        if (dialect->breaksLines() && done % bytesPerLine == 0) text += "\r\n";
    }
    return jxfMake<JXFBuffer<char>>(text.data(), text.size());
}

JXFSharedPtr<JXFBuffer<unsigned char>> JXFBase64::decode(const char* text, Alphabet alphabet, JXFError& error) {
    std::string bytes;
    if (const Dialect* dialect = dialectOf(alphabet, error)) {
        const JXFError outcome = decodeInto(text ? text : "", *dialect, bytes);
        if (outcome.failed()) error = outcome;
    }
    return jxfMake<JXFBuffer<unsigned char>>(bytes.data(), bytes.size());
}
