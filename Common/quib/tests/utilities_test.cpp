/*
 * Checks the text, settings, call statistics and ring tone helpers against exact results, with
 * weight on damaged or hostile input. Most tests call plain functions and compare what comes back.
 * The settings need a root that is published before use and released after it, and the statistics
 * work through handles that the test creates and destroys.
 */
#include <gmock/gmock.h>

#include "quib/callstat.h"
#include "quib/exception.h"
#include "quib/rtttl.h"
#include "quib/settings.h"
#include "quib/text.h"
#include "test_support/files.h"
#include "test_support/waiting.h"

namespace {

using namespace quib;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;
using testing::ThrowsMessage;

TEST(Text, Utf8RoundTripsAndBadSequencesStayInBounds) {
    // Holds sequences of one, two, three and four bytes; the last becomes a surrogate pair in
    // UTF-16.
    const std::string text = "a\x7f\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8_to_wide(text), u"a\x7f\u00E9\u20AC\U0001F600");
    EXPECT_EQ(wide_to_utf8(utf8_to_wide(text)), text);

    // In turn: two sequences cut short, a lone continuation byte, an overlong zero, an encoded
    // surrogate and a value above U+10FFFF. Each gives a single replacement character, not one per
    // byte.
    for (const char* bad : {"\xE2\x82", "\xF0", "\x80", "\xC0\x80", "\xED\xA0\x80", "\xF7\xBF\xBF\xBF"})
        EXPECT_EQ(utf8_to_wide(bad), u"\uFFFD");
    // Half a surrogate pair has no UTF-8 form, so it becomes U+FFFD as well.
    EXPECT_EQ(wide_to_utf8(std::u16string(1, 0xD83D)), "\xEF\xBF\xBD");
}

TEST(Text, UrlEscapes) {
    EXPECT_EQ(url::escape("a b/\xC3\xA9@[~"), "a%20b/%c3%a9%40%5b~");
    EXPECT_EQ(url::unescape("%41%c3%A9"), "A\xC3\xA9");
    // An invalid escape comes back unchanged. "%-1" is there because a general number parser would
    // accept the sign.
    for (const char* invalid : {"%zz", "100%", "%4", "%4z", "%-1"}) EXPECT_EQ(url::unescape(invalid), invalid);
}

TEST(Text, TokensPathsAndBoundedFormatting) {
    std::vector<std::string> tokens;
    std::string token;
    // The result is the place to go on from, or `npos` when no token is left. Empty tokens and the
    // space after the comma are skipped.
    for (std::size_t at = 0; (at = next_token(token, ",,a, b", at, ", ")) != token.npos;) tokens.push_back(token);
    EXPECT_THAT(tokens, ElementsAre("a", "b"));

    EXPECT_EQ(path::get_directory("/v1.0/a.b.log"), "/v1.0/");
    EXPECT_EQ(path::get_file_name("/v1.0/a.b.log"), "a.b");
    EXPECT_EQ(path::get_extension("/v1.0/a.b.log"), ".log");
    // The dot in the directory "v1.0" must not count as the start of an extension.
    EXPECT_EQ(path::get_extension("/v1.0/a") + path::get_directory("bare"), "");

    char buffer[4];
    // Returns the 3 characters that fit beside the closing zero, not the 6 that `snprintf` would
    // report.
    EXPECT_EQ(format_string(buffer, sizeof buffer, "%d", 123456), 3);
    EXPECT_STREQ(buffer, "123");
}

TEST(Settings, SurviveARestartAndNeedAPublishedRoot) {
    const test_support::temp_folder folder;
    auto root = settings::init_root(settings_root::current_user, folder / "voice.ini");
    EXPECT_TRUE(settings("CallService").set_dword("Port", 5060));
    settings::release_root(root);
    EXPECT_THAT([] { settings(); }, ThrowsMessage<exception>(HasSubstr("Fail to open mmap file")));

    root = settings::init_root(settings_root::current_user, folder / "voice.ini");
    // Opens and releases the same root a second time while the first is held. The key below must
    // still find it published.
    settings::release_root(settings::init_root(settings_root::current_user, folder / "voice.ini"));
    settings key("CallService");
    std::uint32_t port = 0;
    EXPECT_TRUE(key.get_dword("Port", port, 443));
    EXPECT_EQ(port, 5060u);
    EXPECT_TRUE(key.delete_value("Port"));
    // A missing value gives false but still fills `port` with the default.
    EXPECT_FALSE(key.get_dword("Port", port, 443));
    EXPECT_EQ(port, 443u);
    EXPECT_EQ(get_locale(), "us");
    settings::release_root(root);
}

TEST(CallStatistics, AreSanitisedJoinedAndSplitAtFiveHundred) {
    const callstat_handle call = callstat_create(), system = callstat_create();
    // A semicolon separates joined items, so one inside a value becomes a comma; CR and LF become
    // a space each. After the append, key 7 holds "a,b  c" and "-5".
    callstat_addstats(call, 7, "a;b\r\nc");
    callstat_addstats_int(system, 7, -5);
    callstat_addstats(system, 802, "old");
    callstat_replacestats(system, 802, "relay");
    callstat_append(call, system);

    std::string brief, full, summary;
    callstat_getstats(call, brief, full);
    callstat_summary(call, summary);
    EXPECT_EQ(brief, "7=a,b  c; -5&");
    // Key 802 lies above the split at 500, so it appears in the full report and not in the brief
    // one.
    EXPECT_EQ(full, brief + "802=relay&");
    EXPECT_EQ(summary, "AUDIO: []; AUDIO LEVEL: []; DECODING: []; ENCODING: []; LOCAL RTCP: []; REMOTE RTCP: []; "
                       "NETWORK: [relay]");

    // A null handle is accepted, and the getters clear what the strings held from before.
    callstat_addstats(nullptr, 1, nullptr);
    callstat_getstats(nullptr, brief, full);
    callstat_summary(nullptr, summary);
    EXPECT_EQ(brief + full + summary, "");
    callstat_destroy(call);
    callstat_destroy(system);
}

TEST(CallStatistics, AValueCannotAddItemsToAReport) {
    const callstat_handle store = callstat_create();
    callstat_addstats(store, 54, "eve&52=86399&501=forged%26");
    callstat_addstats(store, 52, "60");
    std::string brief, full;
    callstat_getstats(store, brief, full);
    // The separators & and = are escaped, and so is the percent sign: "%26" turns into "%2526", so
    // that decoding gives back the stored text. Items come in the order of their keys, not of
    // their arrival.
    EXPECT_EQ(brief, "52=60&54=eve%2652%3D86399%26501%3Dforged%2526&");
    EXPECT_EQ(full, brief);
    std::string stored;
    callstat_getstat(store, 54, stored);
    EXPECT_EQ(stored, "eve&52=86399&501=forged%26");
    callstat_destroy(store);
}

TEST(CallStatistics, AKeyWrittenWithoutEndKeepsOnlyItsNewestItems) {
    const callstat_handle system = callstat_create();
    for (int registration = 0; registration < 10000; ++registration)
        callstat_addstats(system, 11, ("127.0.0." + std::to_string(registration)).c_str());
    // This item is longer than the 4096 bytes allowed for a key, so the next one pushes it out
    // whole.
    callstat_addstats(system, 12, std::string(5000, 'x').c_str());
    callstat_addstats(system, 12, "y");

    std::string kept, long_item;
    callstat_getstat(system, 11, kept);
    callstat_getstat(system, 12, long_item);
    EXPECT_LE(kept.size(), 4096U);
    // The oldest items are dropped whole, so what is left starts with a complete address.
    EXPECT_THAT(kept, testing::StartsWith("127.0.0."));
    EXPECT_THAT(kept, testing::EndsWith("; 127.0.0.9998; 127.0.0.9999"));
    EXPECT_EQ(long_item, "y");
    callstat_destroy(system);
}

// Plays on the calling thread and collects the pitch and the length in ms of each tone.
std::vector<std::pair<int, int>> tones_of(const char* melody, bool repeat = false) {
    std::vector<std::pair<int, int>> tones;
    rtttl::player(melody, repeat, [&](int hertz, sys::milliseconds length) {
        tones.emplace_back(hertz, length.count());
        return true;
    }).play();
    return tones;
}

TEST(Rtttl, PlaysTheRightTones) {
    EXPECT_THAT(tones_of("plain:a,4c.5"), ElementsAre(Pair(1760, 952), Pair(1047, 1428)));
    // At 900 beats a minute a quarter lasts 66.7 ms, so the eighth C# takes 33 ms, and the dotted
    // half takes 133.3 * 1.5 = 200 ms. The pause reports no tone, and nothing from `e#` on is
    // played.
    EXPECT_THAT(tones_of(" x : d=8, o=4, b=900 : C#, 32p, 2h8., e#, c"), ElementsAre(Pair(277, 33), Pair(7902, 200)));
    // Repeating a tune without notes must return instead of looping for ever.
    EXPECT_THAT(tones_of("no notes:d=4:", true), testing::IsEmpty());
}

TEST(Rtttl, NamesWhatIsWrong) {
    for (const auto& [melody, complaint] : {std::pair{"n:b=901:c", "bpm value is out of range"},
                                            {"n:D=4:c", "unknown default value type"},
                                            {"n:dd=4:c", "invalid default value type"},
                                            {"n:d=x:c", "invalid default value"},
                                            {"n:d=:c", "invalid default value format"},
                                            {"n::99999999999c", "duration value is out of range"},
                                            {"n::c3", "octave value is out of range"},
                                            {"n::9x", "only a-g,h and p are valid notes"},
                                            {"n::4", "invalid note format 1"},
                                            {"n::c!", "invalide note format 2"}}) {
        const auto parse = [text = melody] {
            rtttl::tune header;
            // The notes are read as well as the header, since the melodies that begin with "n::"
            // have their mistake there.
            rtttl::for_each_note(text, rtttl::parser::parse_header(header, text), [](auto) { return true; });
        };
        EXPECT_THAT(parse, ThrowsMessage<exception>(testing::EndsWith(complaint))) << melody;
    }
}

TEST(Rtttl, RepeatsUntilItIsDestroyedEvenInAPause) {
    test_support::mailbox<int> tones;
    // At 25 beats a minute the quarter note lasts 2.4 s and the whole pause 9.6 s.
    const rtttl::threaded_player player("slow:b=25:a4,1p", true, [&](int hertz, auto) {
        tones.put(hertz);
        return true;
    });
    EXPECT_EQ(tones.take(), 440);
    EXPECT_TRUE(test_support::eventually([&] {
        // Ten seconds at a time are enough to pass the note or the pause, so the repeat comes
        // quickly. The player is destroyed at the end of the test while its tune would still go
        // on.
        sys::clock::advance(std::chrono::seconds(10));
        return tones.try_take().has_value();
    }));
}

}  // namespace
