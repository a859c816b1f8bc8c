/*
 * Converts text between UTF-8, UTF-16, UTF-32 and named character sets, and changes its case. The
 * conversions hand `convert` a callback that fills a buffer and reports the length needed, and
 * `convert` takes care of allocation, a second try and the final size. Unicode forms get there
 * through `transcode`, case changes through `mapCase`, and named sets with a converter opened for
 * that one call. An unknown set gives no value, while an ICU error during a conversion gives empty
 * text. The UTF-8 check stands apart and converts nothing.
 */
#include "JXFUnicode.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstring>
#include <limits>

#include "jxf/JXFException.h"

namespace {

constexpr UChar32 replacementCharacter = 0xFFFD;
constexpr char32_t byteOrderMark = 0xFEFF;
constexpr const char* rootLocale = "";

template <class Text>
int32_t lengthOf(const Text& text) {
    // ICU counts in `int32_t`. A larger size would be narrowed to a wrong length, perhaps -1,
    // which ICU reads as zero-terminated.
    if (text.size() > std::size_t{std::numeric_limits<int32_t>::max()}) throw JXFOutOfMemoryException();
    return static_cast<int32_t>(text.size());
}

/// Runs an ICU conversion with room for `guess` elements, and once more if it says that it needs more.
template <class Result, class Conversion>
Result convert(std::size_t guess, Conversion conversion) {
    Result result(guess, 0);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = conversion(result.data(), lengthOf(result), status);
    // On overflow ICU still returns the full length. "€" is one UTF-16 unit but three UTF-8 bytes,
    // so the first call asks for 3 and the second fits exactly. The status must be reset in
    // between, since ICU functions do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length = conversion(result.data(), lengthOf(result), status);
    }
    result.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return result;
}

/// `convert` for ICU's `u_str...WithSub` family, all of which have the same shape.
template <class Result, class Target, class Source, class Text>
Result transcode(Text text, Target* (*function)(Target*, int32_t, int32_t*, const Source*, int32_t, UChar32, int32_t*,
                                                UErrorCode*)) {
    // The source length is a sufficient guess from UTF-8 to UTF-16 and from UTF-16 to UTF-32. In
    // the opposite directions the text can grow, and `convert` may need its second call.
    return convert<Result>(text.size(), [&](auto* target, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        function(reinterpret_cast<Target*>(target), capacity, &length, reinterpret_cast<const Source*>(text.data()),
                 lengthOf(text), replacementCharacter, nullptr, &status);
        return length;
    });
}

// The length can change with the case: "ß" becomes "SS" in uppercase, which overflows the first
// guess of one unit.
std::u16string mapCase(std::u16string_view text, decltype(u_strToLower) mapping) {
    return convert<std::u16string>(text.size(), [&](char16_t* target, int32_t capacity, UErrorCode& status) {
        return mapping(target, capacity, text.data(), lengthOf(text), rootLocale, &status);
    });
}

icu::LocalUConverterPointer openConverter(const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU would take a null name for the default encoding of the process.
    return icu::LocalUConverterPointer(encoding ? ucnv_open(encoding, &status) : nullptr);
}

std::size_t bytesBeforeTerminator(const char* text, const char* canonicalName) {
    const std::string_view name = canonicalName;
    // In UTF-16 and UTF-32 a zero byte can be part of a character, so only a whole zero unit ends
    // the text. Stepping by the width matters too: the big-endian units 0x0100 and 0x0041 hold two
    // zero bytes in a row that belong to different units.
    const std::size_t width = name.starts_with("UTF-32") ? 4 : name.starts_with("UTF-16") ? 2 : 1;
    if (width == 1) return std::strlen(text);
    constexpr char terminator[4] = {};
    std::size_t length = 0;
    while (std::memcmp(text + length, terminator, width) != 0) length += width;
    return length;
}

}  // namespace

bool JXFUnicode::isWellFormedUTF8(std::string_view text) {
    // Most text is ASCII, which is checked eight bytes at a time.
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::uint64_t word = 0;
    std::size_t ascii = 0;
    for (; ascii + sizeof word <= text.size(); ascii += sizeof word) {
        std::memcpy(&word, text.data() + ascii, sizeof word);
        if ((word & highBits) != 0) break;
    }
    // Everything skipped is ASCII, so the remainder starts at a character boundary. `U8_NEXT`
    // makes `codePoint` negative at the first malformed sequence, which ends the loop; with
    // nothing left it stays 0 and the text passes.
    text.remove_prefix(ascii);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = lengthOf(text);
    UChar32 codePoint = 0;
    for (int32_t index = 0; index < length && codePoint >= 0;) U8_NEXT(bytes, index, length, codePoint);
    return codePoint >= 0;
}

std::u16string JXFUnicode::fromUTF8(std::string_view text) {
    return transcode<std::u16string>(text, u_strFromUTF8WithSub);
}

std::string JXFUnicode::toUTF8(std::u16string_view text) { return transcode<std::string>(text, u_strToUTF8WithSub); }

std::u16string JXFUnicode::fromUTF32(std::u32string_view text) {
    if (text.starts_with(byteOrderMark)) text.remove_prefix(1);
    return transcode<std::u16string>(text, u_strFromUTF32WithSub);
}

std::u32string JXFUnicode::toUTF32(std::u16string_view text) {
    return transcode<std::u32string>(text, u_strToUTF32WithSub);
}

const char* JXFUnicode::canonicalName(const char* encoding) {
    if (!encoding) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getCanonicalName(encoding, "IANA", &status);
    return U_SUCCESS(status) ? name : nullptr;
}

std::optional<std::u16string> JXFUnicode::decode(const char* text, int length, const char* encoding) {
    const char* name = canonicalName(encoding);
    const icu::LocalUConverterPointer converter = openConverter(name);
    // Tested before `text`, so an unknown encoding gives no value even for null text. It also
    // ensures that `name` is not null when the terminator is looked for.
    if (converter.isNull()) return std::nullopt;
    if (!text) return std::u16string();

    const std::string_view bytes(text, length < 0 ? bytesBeforeTerminator(text, name) : static_cast<unsigned>(length));
    // The same converter can serve a second try because `ucnv_toUChars` resets it first;
    // `ucnv_fromUChars` in `encode` does likewise.
    return convert<std::u16string>(bytes.size(), [&](char16_t* target, int32_t capacity, UErrorCode& status) {
        return ucnv_toUChars(converter.getAlias(), target, capacity, bytes.data(), lengthOf(bytes), &status);
    });
}

std::optional<std::string> JXFUnicode::encode(std::u16string_view text, const char* encoding) {
    const icu::LocalUConverterPointer converter = openConverter(encoding);
    if (converter.isNull()) return std::nullopt;
    return convert<std::string>(text.size(), [&](char* target, int32_t capacity, UErrorCode& status) {
        return ucnv_fromUChars(converter.getAlias(), target, capacity, text.data(), lengthOf(text), &status);
    });
}

std::u16string JXFUnicode::toLowercase(std::u16string_view text) { return mapCase(text, u_strToLower); }

std::u16string JXFUnicode::toUppercase(std::u16string_view text) { return mapCase(text, u_strToUpper); }
