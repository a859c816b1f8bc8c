// Storage, construction and conversions. Comparing, searching and editing are in JXFStringEditing.cpp.

#include "jxf/JXFString.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <string>

#include "JXFUnicode.h"
#include "jxf/JXFError.h"

namespace {

constexpr std::string_view utf8Name = "UTF-8";

// A null pointer becomes an empty view, as a view may not be built from null.
template <class Char>
std::basic_string_view<Char> viewOf(const Char* text) {
    return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
}

/// A buffer with `text` whose data is not null even when the text is empty.
template <class Text>
JXFSharedPtr<JXFBuffer<typename Text::value_type>> bufferOf(const Text& text) {
    using Char = typename Text::value_type;
    // JXFBuffer counts in bytes: three char16_t units are passed as 6.
    auto buffer = jxfMake<JXFBuffer<Char>>(text.data(), text.size() * sizeof(Char));
    // An append of nothing allocates nothing, so grow provides the storage and its terminating
    // zero.
    if (text.empty()) buffer->grow(false);
    return buffer;
}

// Keeps a failed conversion, which gives null, apart from an empty result, which gives a buffer of
// length 0.
template <class Char>
JXFSharedPtr<JXFBuffer<Char>> bufferOrNull(const std::optional<std::basic_string<Char>>& text) {
    return text ? bufferOf(*text) : nullptr;
}

/// Reuses the buffer where it can. `text` may lie inside it.
template <class Char>
void refill(JXFSharedPtr<JXFBuffer<Char>>& buffer, std::basic_string_view<Char> text) {
    if (buffer && !text.empty()) {
        buffer->assign(text.data(), text.size() * sizeof(Char));
    } else {
        buffer = bufferOf(text);
    }
}

// Copies the content, so that two strings do not share a buffer. An empty source drops the target,
// and the caller has to see to it that one buffer remains.
template <class Char>
void copyOrDrop(JXFSharedPtr<JXFBuffer<Char>>& target, const JXFSharedPtr<JXFBuffer<Char>>& source) {
    if (source && source->length() > 0) {
        refill(target, viewOf<Char>(source->data()));
    } else {
        target.reset();
    }
}

template <class Number, class... Format>
JXFStringPtr makeNumber(Number value, Format... format) {
    // Enough for the longest 64-bit integers, which take 20 characters, and for a double with six
    // digits. to_chars writes no terminating zero, hence the explicit length below.
    char text[32];
    const char* end = std::to_chars(std::begin(text), std::end(text), value, format...).ptr;
    return JXFString::make(text, static_cast<std::size_t>(end - text));
}

}  // namespace

JXFString::JXFString() : JXFString("") {}

JXFString::JXFString(const char* utf8) : utf8_(bufferOf(viewOf(utf8))) {}

JXFString::JXFString(const char16_t* utf16) : work_(bufferOf(viewOf(utf16))) {}

JXFString::JXFString(const char32_t* utf32) : work_(bufferOf(JXFUnicode::fromUTF32(viewOf(utf32)))) {}

JXFString::JXFString(const JXFString& other) : JXFObject(other) { *this = other; }

JXFString::JXFString(const JXFConstStringPtr& other) {
    if (other) {
        *this = *other;
    } else {
        *this = "";
    }
}

// Takes over the buffer without checking it; make tests the text for well-formed UTF-8 before
// coming here.
JXFString::JXFString(JXFSharedPtr<JXFBuffer<char>> utf8) : utf8_(std::move(utf8)) {}

JXFString::~JXFString() = default;

JXFString& JXFString::operator=(const char* utf8) {
    // The new text may lie in this string's own buffer or in one of its renderings, so it is
    // copied before anything is dropped.
    refill(utf8_, viewOf(utf8));
    work_.reset();
    dropRenderings();
    return *this;
}

JXFString& JXFString::operator=(const char16_t* utf16) { return setUnits(viewOf(utf16)); }

JXFString& JXFString::operator=(const char32_t* utf32) {
    // Converted into a text of its own first, as the argument may point into the cached UTF-32
    // rendering that setUnits drops.
    const std::u16string text = JXFUnicode::fromUTF32(viewOf(utf32));
    work_.reset();
    return setUnits(text);
}

JXFString& JXFString::operator=(const JXFString& other) {
    if (this == &other) return *this;
    copyOrDrop(work_, other.work_);
    copyOrDrop(utf8_, other.utf8_);
    // A string has at least one of its two buffers at any time, because each is made from the
    // other when missing. Two dropped copies therefore end as an empty UTF-8 buffer.
    if (!work_ && !utf8_) utf8_ = bufferOf(std::string_view());
    dropRenderings();
    return *this;
}

JXFStringPtr JXFString::make(const char* utf8) { return make(viewOf(utf8)); }

JXFStringPtr JXFString::make(const char* utf8, std::size_t length) {
    return make(utf8 ? std::string_view(utf8, length) : std::string_view());
}

// The text ends at its first zero character, even if the view is longer: five bytes "ab\0cd" give
// "ab". Text that is not well-formed is decoded to UTF-16 first.
JXFStringPtr JXFString::make(std::string_view utf8) {
    utf8 = utf8.substr(0, utf8.find('\0'));
    // Most strings leave as UTF-8 again without ever being searched or edited.
    if (JXFUnicode::isWellFormedUTF8(utf8)) return JXFStringPtr(new JXFString(bufferOf(utf8)));
    return make(JXFUnicode::fromUTF8(utf8).c_str());
}

// Puts a new text into this string without a new allocation where the buffer has room. It
// declines, and changes nothing, if the string or its buffer has another owner, who would see the
// text change, or if the new text is empty or not well-formed.
bool JXFString::reuse(std::string_view utf8) {
    utf8 = utf8.substr(0, utf8.find('\0'));
    if (strongReferenceCount() != 1 || !utf8_ || utf8_->strongReferenceCount() != 1 || utf8.empty() ||
        !JXFUnicode::isWellFormedUTF8(utf8))
        return false;
    utf8_->assign(utf8.data(), utf8.size());
    work_.reset();
    dropRenderings();
    return true;
}

// A null text gives an empty string, whereas a text that cannot be decoded gives null. A negative
// length for UTF-8 means that the text runs up to its terminating zero.
JXFStringPtr JXFString::make(const char* text, const char* encoding, int length) {
    if (!text) return jxfMake<JXFString>();
    if (viewOf(encoding) == utf8Name || viewOf(encoding) == "utf8") {
        return length < 0 ? make(text) : make(text, static_cast<std::size_t>(length));
    }
    const auto decoded = JXFUnicode::decode(text, length, encoding);
    return decoded ? make(decoded->c_str()) : nullptr;
}

JXFStringPtr JXFString::make(const char16_t* utf16) { return jxfMake<JXFString>(utf16); }

JXFStringPtr JXFString::make(const char32_t* utf32) { return jxfMake<JXFString>(utf32); }

JXFStringPtr JXFString::make(const JXFString& other) { return jxfMake<JXFString>(other); }

JXFStringPtr JXFString::make(const JXFConstStringPtr& other) { return jxfMake<JXFString>(other); }

JXFStringPtr JXFString::make(const JXFError& error) { return make(error.nonLocalizedError()); }

JXFStringPtr JXFString::make(char character) {
    const char text[] = {character, '\0'};
    return jxfMake<JXFString>(text);
}

JXFStringPtr JXFString::make(int value) { return makeNumber(value); }

JXFStringPtr JXFString::make(unsigned value) { return makeNumber(value); }

JXFStringPtr JXFString::make(long value) { return makeNumber(value); }

JXFStringPtr JXFString::make(unsigned long value) { return makeNumber(value); }

JXFStringPtr JXFString::make(long long value) { return makeNumber(value); }

JXFStringPtr JXFString::make(unsigned long long value) { return makeNumber(value); }

JXFStringPtr JXFString::make(double value) {
    constexpr int significantDigits = 6;
    return makeNumber(value, std::chars_format::general, significantDigits);
}

JXFSharedPtr<JXFBuffer<char16_t>> JXFString::toUnicode(const char* text, const char* encoding, int length) {
    return bufferOrNull(JXFUnicode::decode(text, length, encoding));
}

JXFSharedPtr<JXFBuffer<char>> JXFString::toCodepage(const char16_t* text, const char* encoding) {
    return bufferOrNull(JXFUnicode::encode(viewOf(text), encoding));
}

JXFSharedPtr<JXFBuffer<char>> JXFString::toAscii(const char16_t* text) { return toCodepage(text, "ASCII"); }

JXFSharedPtr<JXFBuffer<char>> JXFString::toUTF8(const char16_t* text) {
    return bufferOf(JXFUnicode::toUTF8(viewOf(text)));
}

JXFSharedPtr<JXFBuffer<char32_t>> JXFString::toUTF32(const char16_t* text) {
    return bufferOf(JXFUnicode::toUTF32(viewOf(text)));
}

// Hands out the string's own buffer, not a copy.
JXFSharedPtr<JXFBuffer<char16_t>> JXFString::toUnicode() const {
    ensureWorkBufferAvailable();
    return work_;
}

JXFSharedPtr<JXFBuffer<char>> JXFString::toCodepage(const char* encoding) const {
    // Different names for one encoding come to a single name here and so share a cache entry. An
    // encoding without such a name gives null.
    const char* name = JXFUnicode::canonicalName(encoding);
    if (!name) return nullptr;
    // Compares the characters and not the pointers, since utf8Name is a view. UTF-8 has its own
    // buffer and stays out of the cache.
    if (name == utf8Name) return toUTF8();
    for (const auto& [cachedName, rendering] : codepages_) {
        if (std::strcmp(cachedName, name) == 0) return rendering;
    }
    // A failed conversion is remembered too, as a null rendering, and is not tried again until the
    // text changes.
    return codepages_.emplace_back(name, toCodepage(units().data(), name)).second;
}

JXFSharedPtr<JXFBuffer<char>> JXFString::toAscii() const { return toCodepage("ASCII"); }

JXFSharedPtr<JXFBuffer<char>> JXFString::toUTF8() const {
    ensureUTF8BufferAvailable();
    return utf8_;
}

JXFSharedPtr<JXFBuffer<char32_t>> JXFString::toUTF32() const {
    if (!utf32_) utf32_ = toUTF32(units().data());
    return utf32_;
}

// The pointer leads into the string's own buffer, so it must not be used after the string has been
// changed or destroyed.
const char* JXFString::c_str() const {
    ensureUTF8BufferAvailable();
    return utf8_->data();
}

std::string_view JXFString::view() const {
    ensureUTF8BufferAvailable();
    return utf8_->view();
}

const char* JXFString::toString(int detail) const {
    const char* description = JXFObject::toString(detail);
    if (detail == 0) return description;
    // The description points at the current representation, which is freed when the new one is
    // set; the joined text is therefore built first.
    setStringRepresentation((std::string(description) + ": " + c_str()).c_str());
    return stringRepresentation();
}

JXFSharedPtr<JXFObject> JXFString::clone() const { return make(*this); }

std::u16string_view JXFString::units() const {
    ensureWorkBufferAvailable();
    // The buffer's length is in bytes: 6 bytes make 3 units.
    return {work_->data(), work_->length() / sizeof(char16_t)};
}

// Mirrors the assignment from UTF-8: the UTF-16 buffer now holds the text, and the UTF-8 one is
// dropped so that it is made anew when next needed.
JXFString& JXFString::setUnits(std::u16string_view text) {
    refill(work_, text.substr(0, text.find(u'\0')));
    utf8_.reset();
    dropRenderings();
    return *this;
}

// Called before each use of the UTF-16 buffer. It fills the buffer from the UTF-8 one, so even a
// const method may change the members.
void JXFString::ensureWorkBufferAvailable() const {
    if (!work_) work_ = bufferOf(JXFUnicode::fromUTF8(utf8_->view()));
}

void JXFString::ensureUTF8BufferAvailable() const {
    if (!utf8_) utf8_ = toUTF8(work_->data());
}

// Has to follow every change of the text, or toCodepage and toUTF32 would go on returning the old
// one.
void JXFString::dropRenderings() {
    codepages_.clear();
    utf32_.reset();
}
