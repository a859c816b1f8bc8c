// Comparing, searching and editing strings. Storage and conversions are in JXFString.cpp.

#include <unicode/stringoptions.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>

#include "JXFUnicode.h"
#include "jxf/JXFString.h"

namespace {

constexpr int notFound = -1;

// Each range lies in the Basic Multilingual Plane, so testing single units is enough. The no-break
// spaces U+00A0, U+2007 and U+202F fall between the ranges, so `trim` keeps them.
bool isWhiteSpace(char16_t unit) {
    constexpr std::pair<char16_t, char16_t> ranges[] = {
        {0x0009, 0x000D}, {0x001C, 0x0020}, {0x0085, 0x0085}, {0x1680, 0x1680}, {0x180E, 0x180E},
        {0x2000, 0x2006}, {0x2008, 0x200A}, {0x2028, 0x2029}, {0x205F, 0x205F}, {0x3000, 0x3000},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [unit](const auto& range) { return unit >= range.first && unit <= range.second; });
}

int lengthOf(std::u16string_view text) { return static_cast<int>(text.size()); }

// An empty side is told apart from a difference in content: "" against "a" gives -2 and "a"
// against "" gives 2, while "a" against "c" is clamped to -1, however large a difference
// `comparison` reports.
template <class Comparison>
int compareWith(std::u16string_view left, std::u16string_view right, Comparison comparison) {
    if (left.empty()) return right.empty() ? 0 : -2;
    if (right.empty()) return 2;
    return std::clamp(comparison(left, right), -1, 1);
}

/// Unlike a plain search for units, ICU's never matches half of a surrogate pair.
int findFrom(std::u16string_view text, int start, std::u16string_view needle) {
    const char16_t* found =
        u_strFindFirst(text.data() + start, lengthOf(text) - start, needle.data(), lengthOf(needle));
    return found ? static_cast<int>(found - text.data()) : notFound;
}

std::u16string_view slice(std::u16string_view text, int start, int end) {
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

template <class Char>
JXFString stringOf(Char character) {
    const Char text[] = {character, 0};
    return text;
}

}  // namespace

bool JXFString::isEmpty() const { return (utf8_ ? utf8_->length() : work_->length()) == 0; }

unsigned JXFString::length() const { return static_cast<unsigned>(units().size()); }

unsigned JXFString::lengthInCodePoints() const {
    return static_cast<unsigned>(u_countChar32(units().data(), lengthOf(units())));
}

bool JXFString::startsWith(const JXFString& prefix) const {
    return !prefix.isEmpty() && units().starts_with(prefix.units());
}

bool JXFString::endsWith(const JXFString& suffix) const {
    return !suffix.isEmpty() && units().ends_with(suffix.units());
}

// Orders by the value of UTF-16 units, not by code point: U+1F600 begins with the unit 0xD83D and
// so comes before U+FFFD.
int JXFString::compare(const JXFString& other) const {
    return compareWith(units(), other.units(), [](auto left, auto right) { return left.compare(right); });
}

int JXFString::compareNoCase(const JXFString& other) const {
    return compareWith(units(), other.units(), [](auto left, auto right) {
        // No lengths are passed, so a zero unit must follow both views, and the comparison ends at
        // the first one. Default folding can equate texts of different length, such as "ß" and
        // "ss".
        return u_strcasecmp(left.data(), right.data(), U_FOLD_CASE_DEFAULT);
    });
}

int JXFString::find(const JXFString& needle, int start) const {
    if (needle.isEmpty() || start > lengthOf(units())) return notFound;
    return findFrom(units(), std::max(start, 0), needle.units());
}

int JXFString::find(char character, int start) const { return find(stringOf(character), start); }

int JXFString::find(char16_t unit, int start) const { return find(stringOf(unit), start); }

int JXFString::find(char32_t codePoint, int start) const { return find(stringOf(codePoint), start); }

int JXFString::findLast(const JXFString& needle, int start) const {
    if (needle.isEmpty()) return notFound;
    const std::u16string_view text = units();
    // `start` is the last unit that a match may cover, not the last where it may begin. Looking
    // for "abc" in "abcabc" with start 4 searches "abcab" and finds 0; with start 5 it finds 3.
    const int searched = start < 0 || start >= lengthOf(text) ? lengthOf(text) : start + 1;
    const char16_t* found = u_strFindLast(text.data(), searched, needle.units().data(), lengthOf(needle.units()));
    return found ? static_cast<int>(found - text.data()) : notFound;
}

int JXFString::findLast(const JXFConstStringPtr& needle, int start) const {
    return needle ? findLast(*needle, start) : notFound;
}

int JXFString::findLast(char character, int start) const { return findLast(stringOf(character), start); }

int JXFString::findLast(char16_t unit, int start) const { return findLast(stringOf(unit), start); }

int JXFString::findLast(char32_t codePoint, int start) const { return findLast(stringOf(codePoint), start); }

// Turns a range that may count from the end into one inside the string. With length 5, (-2, -1)
// becomes start 3 and count -1 + 5 - 3 + 1 = 2, the last two units. A start before the string uses
// up part of a positive count: (-7, 4) wants to begin at -2, so it becomes (0, 2). Afterwards
// start + count is at most the length, as slicing requires.
void JXFString::adjustSubstringRange(int& start, int& count) const {
    // In 64 bits, so that the extremes of `int` cannot overflow.
    const long long length = lengthOf(units());
    const long long wantedStart = start < 0 ? start + length : start;
    const long long first = std::clamp(wantedStart, 0LL, length);
    const long long outside = std::abs(wantedStart - first);
    const long long wantedCount = count < 0 ? count + length - first + 1 : count;
    start = static_cast<int>(first);
    count = static_cast<int>(std::clamp(wantedCount - outside, 0LL, length - first));
}

JXFStringPtr JXFString::substring(int start, int count) const {
    adjustSubstringRange(start, count);
    return make(std::u16string(slice(units(), start, start + count)).c_str());
}

JXFString& JXFString::append(const JXFString& other) {
    if (utf8_ && other.utf8_) {
        utf8_->append(other.utf8_);
        // The UTF-16 form stays only if it can be extended as well; otherwise it would lack the
        // new text and disagree with `utf8_`.
        if (work_ && other.work_) {
            work_->append(other.work_);
        } else {
            work_.reset();
        }
    } else {
        // If either side has no UTF-8 form, the texts are joined in UTF-16, and the UTF-8 form,
        // now out of date, is dropped.
        ensureWorkBufferAvailable();
        work_->append(other.toUnicode());
        utf8_.reset();
    }
    dropRenderings();
    return *this;
}

JXFString& JXFString::replace(int start, int count, const JXFString& with) {
    adjustSubstringRange(start, count);
    // Edits a copy, so `with` may be this very string: its units stay as they are until
    // `setUnits`. A count of 0 inserts.
    std::u16string text(units());
    return setUnits(text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(count), with.units()));
}

JXFString& JXFString::replace(int start, int count, const JXFConstStringPtr& with) {
    return with ? replace(start, count, *with) : *this;
}

JXFString& JXFString::findAndReplace(int start, int count, const JXFString& needle, const JXFString& replacement) {
    if (needle.isEmpty()) return *this;
    adjustSubstringRange(start, count);
    const std::u16string_view text = units();
    const int needleLength = lengthOf(needle.units());

    std::u16string result;
    int copied = 0;
    int found = findFrom(text, start, needle.units());
    // A match must end within the range, and the search resumes after it in the old text, so
    // replacements are not searched. Replacing "aa" by "b" in "aaaa" gives "bb"; over the first
    // three units it gives "baa", since the second match would end at 4.
    while (found != notFound && found + needleLength <= start + count) {
        result.append(slice(text, copied, found)).append(replacement.units());
        copied = found + needleLength;
        found = findFrom(text, copied, needle.units());
    }
    return setUnits(result.append(slice(text, copied, lengthOf(text))));
}

JXFString& JXFString::findAndReplace(int start, int count, const JXFConstStringPtr& needle,
                                     const JXFConstStringPtr& replacement) {
    return needle && replacement ? findAndReplace(start, count, *needle, *replacement) : *this;
}

JXFString& JXFString::findAndReplace(const JXFString& needle, const JXFString& replacement) {
    return findAndReplace(0, -1, needle, replacement);
}

JXFString& JXFString::findAndReplace(const JXFConstStringPtr& needle, const JXFConstStringPtr& replacement) {
    return findAndReplace(0, -1, needle, replacement);
}

JXFString& JXFString::reverse() {
    std::u16string text(units().rbegin(), units().rend());
    // Reversing unit by unit leaves each surrogate pair with its trail first, so such neighbours
    // are swapped back and then skipped. Writing `index + 1 < size` rather than `index < size - 1`
    // keeps an empty text from wrapping around.
    for (std::size_t index = 0; index + 1 < text.size(); ++index) {
        if (U16_IS_TRAIL(text[index]) && U16_IS_LEAD(text[index + 1])) {
            std::swap(text[index], text[index + 1]);
            ++index;
        }
    }
    return setUnits(text);
}

JXFString& JXFString::trim() {
    std::u16string_view text = units();
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    // `text` still points into this string's own units, so `setUnits` has to copy them before it
    // lets the old storage go.
    return setUnits(text);
}

JXFString& JXFString::toLowercase() { return setUnits(JXFUnicode::toLowercase(units())); }

JXFString& JXFString::toUppercase() { return setUnits(JXFUnicode::toUppercase(units())); }

// `count` is the number of units to add, not a final width: "7" with 2 and '0' becomes "007". Half
// a surrogate pair is refused, since repeating it would give malformed text.
JXFString& JXFString::padStart(unsigned count, char16_t unit) {
    return U16_IS_SURROGATE(unit) ? *this : setUnits(std::u16string(count, unit).append(units()));
}

JXFString& JXFString::padEnd(unsigned count, char16_t unit) {
    return U16_IS_SURROGATE(unit) ? *this : setUnits(std::u16string(units()).append(count, unit));
}

JXFStringPtr operator+(const JXFConstStringPtr& left, const JXFConstStringPtr& right) {
    JXFStringPtr sum = JXFString::make(left);
    sum->append(right);
    return sum;
}

// Null sorts before every string, and two nulls are equivalent because a null `right` gives false.
// This keeps the order strict, as sorted containers need.
bool jxfContentLess(const JXFString* left, const JXFString* right) {
    return right && (!left || left->compare(*right) < 0);
}
