/*
 * Checks the growable buffer first, then the string class. The buffer tests follow length,
 * capacity and terminator through growth, refusals and input taken from the buffer itself. The
 * string tests run mostly as tables of cases, each compared through its UTF-8 view, while lengths
 * and positions count UTF-16 units, so an emoji takes two.
 */
#include <gmock/gmock.h>
#include <unicode/uloc.h>

#include <climits>
#include <functional>
#include <set>

#include "jxf/JXFString.h"

TEST(Buffers, GrowInStepsAndKeepATerminator) {
    JXFBuffer<char> bytes;
    EXPECT_EQ(bytes.append("x", 0), 0U);
    // Appending nothing allocates nothing, so there is no terminator to point at yet.
    EXPECT_EQ(bytes.data(), nullptr);
    bytes.append("helo", 4);
    bytes.insert(2, "l", 1);
    EXPECT_STREQ(bytes.data(), "hello");
    EXPECT_EQ(bytes.capacity(), 128U);
    bytes.append(std::string(122, '.').data(), 122);
    // 5 + 122 characters and the terminator come to 128, and that already takes the capacity to
    // the next step.
    EXPECT_EQ(bytes.capacity(), 256U);
    // A count past the end is cut to what is there: 127 - 2 = 125.
    EXPECT_EQ(bytes.remove(2, 1000), 125U);
    EXPECT_STREQ(bytes.data(), "he");
    // A copy is sized for its own two characters, not for the 256 of its source.
    EXPECT_EQ(JXFBuffer<char>(bytes).capacity(), 128U);

    JXFBuffer<char16_t> units(u"ab", 4);
    EXPECT_EQ(units.length(), 4U);
    EXPECT_EQ(units.data()[2], 0);

    JXFBuffer<char> scratch;
    // With true, the length takes in the new room, all but the terminator's place; with false,
    // only the capacity rises and the length stays at 128.
    scratch.grow(true);
    EXPECT_EQ(std::pair(scratch.length(), scratch.capacity()), std::pair(128U, 129U));
    scratch.grow(false);
    EXPECT_EQ(std::pair(scratch.length(), scratch.capacity()), std::pair(128U, 322U));
}

// Such as a body of many megabytes read a block at a time: were the storage to grow only by what each block needs, each
// block would cost a copy of all before it wherever the allocator cannot grow a block in place.
TEST(Buffers, AManyBlocksLongRunOfAppendsMovesTheStorageOnlyAFewTimes) {
    const std::string block(4096, 'x');
    JXFBuffer<char> body;
    int moves = 0;
    for (int appended = 0; appended < 4096; ++appended) {
        const unsigned before = body.capacity();
        ASSERT_EQ(body.append(block.data(), block.size()), block.size());
        // A changed capacity is counted as a move. From 128 bytes to 16 MiB is a factor of 131072,
        // which 30 steps of 1.5 pass, while growing block by block would count thousands.
        if (body.capacity() != before) ++moves;
    }
    EXPECT_EQ(body.length(), 4096U * 4096U);
    EXPECT_LT(moves, 40) << "a growth by half again at least takes about 30 from 128 bytes to 16 MiB";
}

// A line is put together from pieces, measured at once where they fit and one by one where they don't.
TEST(Buffers, AppendPiecesAsOneAppendEachWould) {
    JXFBuffer<char> line(16);
    EXPECT_EQ(line.append({"ab", "", "cd"}), 4U);
    EXPECT_EQ(line.append({"ef", "ghijklm", "\n"}), 10U);
    // 4 + 10 characters and the terminator fit in 16, so the storage stays as it was.
    EXPECT_EQ(std::pair(line.view(), line.capacity()), std::pair(std::string_view("abcdefghijklm\n"), 16U));
    EXPECT_EQ(line.data()[line.length()], '\0');
    // The first piece grows the storage, which may move it; the second is where its own bytes were.
    EXPECT_EQ(line.append({"!!!", std::string_view(line.data(), 3)}), 6U);
    EXPECT_EQ(line.view(), "abcdefghijklm\n!!!abc");
    EXPECT_EQ(line.append({}), 0U);
    std::size_t wrapsTheSum = SIZE_MAX;  // to 1, with the 2 bytes before it
    // A check on the wrapped sum would find room for the last piece. It is refused alone, and "xy"
    // before it stays.
    EXPECT_EQ(line.append({"xy", std::string_view("z", wrapsTheSum)}), 2U);
    EXPECT_EQ(line.view(), "abcdefghijklm\n!!!abcxy");
}

TEST(Buffers, RefuseOverflowAndBadPositionsAndTakeTheirOwnBytes) {
    const auto buffer = jxfMake<JXFBuffer<char>>("ab", 2);
    EXPECT_EQ(buffer->insert(3, "x", 1), 0U);
    // 2 + (UINT_MAX - 2) is UINT_MAX, which leaves no count for the terminator.
    EXPECT_EQ(buffer->append("x", UINT_MAX - 2), 0U);
    EXPECT_EQ(buffer->append("x", SIZE_MAX), 0U);
    // Making room shifts the bytes under the pointer: read after the shift, it would give "a" and
    // "aab" instead of "bab".
    buffer->insert(0, buffer->data() + 1, 1);
    std::string expected = "bab";
    // Each round appends the buffer to itself, so 3 characters become 3 * 1024 = 3072.
    for (int round = 0; round < 10; ++round, expected += std::string(expected)) buffer->append(buffer);
    EXPECT_EQ(buffer->view(), expected);
}

TEST(Strings, AreMadeFromEveryKindOfValue) {
    // Small integer types are written as numbers, but a plain char as a character. A bad UTF-8
    // byte becomes U+FFFD through make, while the constructor's view gives it back unchanged. The
    // UTF-16LE literal ends in two zero bytes, one written and one its own, which form a whole
    // 16-bit terminator.
    const std::pair<JXFStringPtr, std::string_view> cases[] = {
        {JXFString::make(static_cast<const char*>(nullptr)), ""},
        {JXFString::make(JXFConstStringPtr()), ""},
        {JXFString::make(static_cast<unsigned char>(200)), "200"},
        {JXFString::make(static_cast<signed char>(-56)), "-56"},
        {JXFString::make(LLONG_MIN), "-9223372036854775808"},
        {JXFString::make('A'), "A"},
        {JXFString::make(0.1), "0.1"},
        {JXFString::make(1234567.0), "1.23457e+06"},
        {JXFString::make("abc", 2U), "ab"},
        {JXFString::make("a\0b", "utf8", 3), "a"},
        {JXFString::make("a\xFFz"), "a\uFFFDz"},
        {jxfMake<JXFString>("a\xFFz"), "a\xFFz"},
        {JXFString::make("caf\xE9", "ISO-8859-1"), "café"},
        {JXFString::make("h\0i\0\0", "UTF-16LE"), "hi"},
        {JXFString::make(U"\uFEFFa😀"), "a😀"},
    };
    for (const auto& [made, expected] : cases) EXPECT_EQ(made->view(), expected);
    // An unknown encoding gives a null pointer, not an empty string.
    EXPECT_FALSE(JXFString::make("text", "no such encoding"));
    EXPECT_THAT(JXFString("text").toString(1), testing::MatchesRegex("JXFString@.*refs\\): text"));
}

TEST(Strings, ConvertAndKeepTheirRenderingsCurrent) {
    JXFString text("é😀");
    EXPECT_EQ(text.toUTF8(), text.toCodepage("utf8"));
    EXPECT_EQ(text.toAscii(), text.toCodepage("us-ascii"));
    // One substitute stands for each code point, so the emoji gives one although it is two units
    // long.
    EXPECT_EQ(text.toAscii()->view(), "\x1A\x1A");
    EXPECT_EQ(std::u32string(text.toUTF32()->data()), U"é😀");
    EXPECT_EQ(std::pair(text.length(), text.lengthInCodePoints()), std::pair(3U, 2U));
    EXPECT_FALSE(text.toCodepage("no such encoding"));

    // The renderings above were made before this edit; handing one out again would miss the new
    // letter.
    text.append(u"ü");
    EXPECT_EQ(text.toCodepage("ISO-8859-1")->view(), "\xE9\x1A\xFC");
    EXPECT_EQ(text.toAscii()->length(), 3U);
    EXPECT_EQ(std::u32string(text.toUTF32()->data()), U"é😀ü");

    // The source points into the string's own rendering, so it must be read before that is let go.
    // Two bytes skip "é" in UTF-8; below, two units skip the emoji in UTF-16.
    text = text.c_str() + 2;
    EXPECT_EQ(text.view(), "😀ü");
    text = text.toUnicode()->data() + 2;
    EXPECT_EQ(text.view(), "ü");
    text = JXFString();
    EXPECT_STREQ(text.toAscii()->data(), "");

    const std::u16string large(100'000, u'€');
    EXPECT_TRUE(large == JXFString::toUnicode(JXFString::toUTF8(large.c_str())->data())->data());
}

TEST(Strings, Compare) {
    EXPECT_EQ(JXFString("").compare(""), 0);
    // An empty or null side gives 2 or -2 here, and differing units give 1 or -1, so callers
    // should test the sign.
    EXPECT_EQ(JXFString("").compare("a"), -2);
    EXPECT_EQ(JXFString("a").compare(""), 2);
    EXPECT_EQ(JXFString("").compare(JXFConstStringPtr()), 2);
    EXPECT_EQ(JXFString("a").compare("z"), -1);
    // The emoji starts with the unit 0xD83D, below 0xFF21, although its code point is higher.
    EXPECT_EQ(JXFString("\uFF21").compare("😀"), 1) << "by code units, not by code points";
    EXPECT_EQ(JXFString("STRASSE").compareNoCase("Straße"), 0);
    EXPECT_TRUE(JXFString("abc").startsWith("ab") && JXFString("abc").endsWith("bc"));
    EXPECT_FALSE(JXFString("abc").startsWith("") || JXFString("abc").endsWith("zabc"));

    // Equality of pointers goes by identity, but the set below orders by content, so its two "b"
    // become one.
    EXPECT_NE(JXFString::make("a"), JXFString::make("a"));
    const std::set<JXFStringPtr> sorted{JXFString::make("b"), JXFString::make("a"), JXFString::make("b")};
    ASSERT_EQ(sorted.size(), 2U);
    EXPECT_EQ((*sorted.begin())->view(), "a");
}

TEST(Strings, Search) {
    const JXFString text("abcabc😀");
    // A start past the end finds nothing, but findLast takes it as the end. Its position is a
    // bound the match must start before: with 2 the "bc" at 1 is found, with 1 it isn't. Half of a
    // surrogate pair doesn't match inside the whole.
    const std::pair<int, int> cases[] = {
        {text.find("bc"), 1},        {text.find("bc", 2), 4},         {text.find("bc", 99), -1},
        {text.find(""), -1},         {text.find('\0'), -1},           {text.find(U'😀'), 6},
        {text.find(u'\xD83D'), -1},  {text.findLast("bc"), 4},        {text.findLast("bc", 4), 1},
        {text.findLast("bc", 2), 1}, {text.findLast("bc", 1), -1},    {text.findLast('a', 99), 3},
        {JXFString().find('a'), -1}, {JXFString().findLast('a'), -1},
    };
    for (const auto& entry : cases) EXPECT_EQ(entry.first, entry.second) << "case " << &entry - cases;
}

TEST(Strings, ClipRanges) {
    // A negative start counts from the end, and the range is clipped after that: -12 in ten
    // characters is -2, and five from there leave "abc". A count of -1 runs to the end and -2
    // stops one short of it. The extreme values must not overflow when start and count are added.
    const std::tuple<int, int, std::string_view> cases[] = {
        {-3, 2, "hi"},      {-12, 5, "abc"},        {12, 5, ""}, {3, -1, "defghij"}, {3, -2, "defghi"},
        {8, INT_MAX, "ij"}, {INT_MIN, INT_MIN, ""},
    };
    for (const auto& [start, count, expected] : cases) {
        EXPECT_EQ(JXFString("abcdefghij").substring(start, count)->view(), expected) << start << ", " << count;
    }
}

TEST(Strings, SurviveEditsWithSurrogatePairsIntact) {
    using Edit = std::function<void(JXFString&)>;
    // No-break spaces survive trim. The pads add that many characters, rather than fill to a
    // width, and a lone surrogate adds none. Replaced text isn't searched again, or "a" to "😀a"
    // would not end. In the last case -3 means 3, so the "a" there becomes the whole old text:
    // "ban" + "banana" + "na".
    const std::tuple<const char*, Edit, std::string_view> cases[] = {
        {"a😀b😎", [](JXFString& text) { text.reverse(); }, "😎b😀a"},
        {" \t😀 x\u3000", [](JXFString& text) { text.trim(); }, "😀 x"},
        {"\u00A0x\u2007", [](JXFString& text) { text.trim(); }, "\u00A0x\u2007"},
        {" \n", [](JXFString& text) { text.trim(); }, ""},
        {"ß𐐨", [](JXFString& text) { text.toUppercase(); }, "SS𐐀"},
        {"😀", [](JXFString& text) { text.append(text); }, "😀😀"},
        {"😀", [](JXFString& text) { text + text; }, "😀"},
        {"7", [](JXFString& text) { text.padStart(2, u'0').padEnd(1).padEnd(1, u'\xD83D'); }, "007 "},
        {"ab😀efg", [](JXFString& text) { text.replace(2, 3, "XY"); }, "abXYfg"},
        {"", [](JXFString& text) { text.replace(4, 4, "new"); }, "new"},
        {"banana", [](JXFString& text) { text.findAndReplace("a", "😀a"); }, "b😀an😀an😀a"},
        {"banana", [](JXFString& text) { text.findAndReplace(0, 3, "a", "xy"); }, "bxynana"},
        {"banana", [](JXFString& text) { text.findAndReplace(-3, 2, "a", text); }, "banbananana"},
    };
    for (const auto& [before, edit, after] : cases) {
        JXFString text(before);
        edit(text);
        EXPECT_EQ(text.view(), after);
    }
    const auto left = JXFString::make("a");
    // A null operand adds nothing, and the sum is a new string, so left keeps its text.
    EXPECT_EQ((left + JXFString::make(u"b") + nullptr)->view(), "ab");
    EXPECT_EQ(left->view(), "a");
}

TEST(Strings, MapCaseTheSameWayInATurkishLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // Turkish rules would turn "I" into a dotless "ı" and "i" into a dotted "İ", so a mapping that
    // followed the default locale would fail here.
    uloc_setDefault("tr_TR", &status);
    EXPECT_EQ(JXFString("ID").toLowercase().view(), "id");
    EXPECT_EQ(JXFString("id").toUppercase().view(), "ID");
    // The default locale belongs to the whole process; null puts back the system's own for the
    // tests that follow.
    uloc_setDefault(nullptr, &status);
}
