#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "jxf/JXFBuffer.h"
#include "jxf/JXFObject.h"

class JXFError;
class JXFString;

using JXFStringPtr = JXFSharedPtr<JXFString>;
using JXFConstStringPtr = JXFSharedPtr<const JXFString>;

/// Unicode text, kept as UTF-8, UTF-16 or both and converted on demand. The text ends at its first zero character.
///
/// Positions and lengths count UTF-16 code units. A string is not synchronised, and even const operations fill its
/// caches: call `toUnicode()` and `toUTF8()` before several threads read one.
/// On string *pointers*, `<` compares the texts but `==` the addresses; compare texts with `*a == *b`.
class JXF_API JXFString : public virtual JXFObject {
public:
    /// Orders the keys of a container by their text.
    struct less {
        bool operator()(const JXFConstStringPtr& left, const JXFConstStringPtr& right) const { return left < right; }
    };

    // Construction and assignment. A null pointer gives the empty string; UTF-8 is taken as it is, unchecked.
    JXFString();
    JXFString(const char* utf8);
    JXFString(const char16_t* utf16);
    JXFString(const char32_t* utf32);
    JXFString(const JXFString& other);
    explicit JXFString(const JXFConstStringPtr& other);
    ~JXFString() override;

    JXFString& operator=(const char* utf8);
    JXFString& operator=(const char16_t* utf16);
    JXFString& operator=(const char32_t* utf32);
    JXFString& operator=(const JXFString& other);

    /// A new string from UTF-8; malformed sequences become U+FFFD, and null gives the empty string.
    static JXFStringPtr make(const char* utf8);
    static JXFStringPtr make(const char* utf8, std::size_t length);
    static JXFStringPtr make(std::string_view utf8);
    /// A new string from `length` bytes (negative: up to the terminator) in an encoding with an IANA name.
    /// The result is an *empty pointer* when the encoding is unknown.
    static JXFStringPtr make(const char* text, const char* encoding, int length = -1);
    static JXFStringPtr make(const char16_t* utf16);
    static JXFStringPtr make(const char32_t* utf32);
    /// A copy; an empty pointer gives the empty string.
    static JXFStringPtr make(const JXFString& other);
    static JXFStringPtr make(const JXFConstStringPtr& other);
    /// The error's code, such as "FND.0202".
    static JXFStringPtr make(const JXFError& error);
    /// The character itself. Every other arithmetic type gives its value in decimal.
    static JXFStringPtr make(char character);
    static JXFStringPtr make(int value);
    static JXFStringPtr make(unsigned value);
    static JXFStringPtr make(long value);
    static JXFStringPtr make(unsigned long value);
    static JXFStringPtr make(long long value);
    static JXFStringPtr make(unsigned long long value);
    /// As printf's "%g" in the C locale.
    static JXFStringPtr make(double value);

    // Conversions into a new buffer; an unknown encoding gives an empty pointer. What cannot be decoded becomes
    // U+FFFD, and what cannot be encoded becomes the encoding's substitute (0x1A in ASCII).
    static JXFSharedPtr<JXFBuffer<char16_t>> toUnicode(const char* text, const char* encoding = "UTF-8",
                                                       int length = -1);
    static JXFSharedPtr<JXFBuffer<char>> toCodepage(const char16_t* text, const char* encoding);
    static JXFSharedPtr<JXFBuffer<char>> toAscii(const char16_t* text);
    static JXFSharedPtr<JXFBuffer<char>> toUTF8(const char16_t* text);
    static JXFSharedPtr<JXFBuffer<char32_t>> toUTF32(const char16_t* text);

    // Conversions of this string. They return the string's own buffers, whose data is never null: do not change
    // them, and expect a later edit of the string to.
    JXFSharedPtr<JXFBuffer<char16_t>> toUnicode() const;
    JXFSharedPtr<JXFBuffer<char>> toCodepage(const char* encoding) const;
    JXFSharedPtr<JXFBuffer<char>> toAscii() const;
    JXFSharedPtr<JXFBuffer<char>> toUTF8() const;
    JXFSharedPtr<JXFBuffer<char32_t>> toUTF32() const;

    /// The text as UTF-8, valid until the string changes or dies.
    const char* c_str() const;
    std::string_view view() const;

    using JXFObject::toString;
    const char* toString(int detail) const override;
    virtual JXFSharedPtr<JXFObject> clone() const;

    bool isEmpty() const;
    unsigned length() const;
    unsigned lengthInCodePoints() const;

    /// False when either string is empty.
    bool startsWith(const JXFString& prefix) const;
    bool startsWith(const JXFConstStringPtr& prefix) const { return prefix && startsWith(*prefix); }
    bool endsWith(const JXFString& suffix) const;
    bool endsWith(const JXFConstStringPtr& suffix) const { return suffix && endsWith(*suffix); }

    /// -1, 0 or 1 by the order of the code units, but -2 when only this string is empty, and 2 when only the other
    /// is, or when it is an empty pointer.
    int compare(const JXFString& other) const;
    int compare(const JXFConstStringPtr& other) const { return other ? compare(*other) : 2; }
    /// Like `compare`, with full Unicode case folding.
    int compareNoCase(const JXFString& other) const;
    int compareNoCase(const JXFConstStringPtr& other) const { return other ? compareNoCase(*other) : 2; }
    bool operator==(const JXFString& other) const { return this == &other || compare(other) == 0; }

    /// The index of the first occurrence at or after `start`, or -1. An empty needle is never found.
    int find(const JXFString& needle, int start = -1) const;
    int find(const JXFConstStringPtr& needle, int start = -1) const { return needle ? find(*needle, start) : -1; }
    int find(char character, int start = -1) const;
    int find(char16_t unit, int start = -1) const;
    int find(char32_t codePoint, int start = -1) const;

    /// The index of the last occurrence that ends at or before `start` (negative: anywhere), or -1.
    int findLast(const JXFString& needle, int start = -1) const;
    int findLast(const JXFConstStringPtr& needle, int start = -1) const;
    int findLast(char character, int start = -1) const;
    int findLast(char16_t unit, int start = -1) const;
    int findLast(char32_t codePoint, int start = -1) const;

    /// A new string. In every range a negative `start` counts from the end, `count` -1 reaches to the end, -2 to one
    /// unit before it and so on, and what lies outside the text is cut off.
    JXFStringPtr substring(int start, int count = -1) const;

    // Edits change this string and return it. An empty pointer as an argument changes nothing.
    JXFString& append(const JXFString& other);
    JXFString& append(const JXFConstStringPtr& other) { return other ? append(*other) : *this; }
    /// Appends to *this* string, unless `other` is this string.
    JXFString& operator+(const JXFString& other) { return this == &other ? *this : append(other); }

    JXFString& replace(int start, int count, const JXFString& with);
    JXFString& replace(int start, int count, const JXFConstStringPtr& with);

    /// Replaces every occurrence that lies wholly inside the range, from left to right.
    JXFString& findAndReplace(int start, int count, const JXFString& needle, const JXFString& replacement);
    JXFString& findAndReplace(int start, int count, const JXFConstStringPtr& needle,
                              const JXFConstStringPtr& replacement);
    JXFString& findAndReplace(const JXFString& needle, const JXFString& replacement);
    JXFString& findAndReplace(const JXFConstStringPtr& needle, const JXFConstStringPtr& replacement);

    /// Reverses the order of the code points.
    JXFString& reverse();
    /// Removes white space, but not no-break spaces, from both ends.
    JXFString& trim();
    /// Full case mapping, the same in every locale; the length may change.
    JXFString& toLowercase();
    JXFString& toUppercase();
    /// Adds `count` copies of `unit` (this is not a width). A surrogate is refused.
    JXFString& padStart(unsigned count, char16_t unit = u' ');
    JXFString& padEnd(unsigned count, char16_t unit = u' ');

private:
    using CodepageCache = std::vector<std::pair<const char*, JXFSharedPtr<JXFBuffer<char>>>>;
    // Reuses the text of its last line for the next.
    friend class JXFLogLogger;

    explicit JXFString(JXFSharedPtr<JXFBuffer<char>> utf8);

    /// Takes the text that `make(utf8)` would give into the storage that it has, and true, when nobody else holds
    /// the string or its UTF-8 bytes; otherwise false and no change. Not for text that `make` would convert.
    bool reuse(std::string_view utf8);

    /// The UTF-16 text, which is followed by a zero unit.
    std::u16string_view units() const;
    JXFString& setUnits(std::u16string_view text);
    void ensureWorkBufferAvailable() const;
    void ensureUTF8BufferAvailable() const;
    void dropRenderings();
    void adjustSubstringRange(int& start, int& count) const;

    // At least one of the two exists, and both hold the same text.
    mutable JXFSharedPtr<JXFBuffer<char16_t>> work_;
    mutable JXFSharedPtr<JXFBuffer<char>> utf8_;

    mutable CodepageCache codepages_;
    mutable JXFSharedPtr<JXFBuffer<char32_t>> utf32_;
};

/// A new string with both texts; an empty pointer counts as an empty text.
JXF_API JXFStringPtr operator+(const JXFConstStringPtr& left, const JXFConstStringPtr& right);
