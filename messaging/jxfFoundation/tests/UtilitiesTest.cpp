/*
 * Checks the library's helpers for Base64, URLs, hex dumps, random values, time and command lines.
 * The Base64 and URL tests run tables of input and expected result, with a fresh error object for
 * each row, so one row's failure cannot hide the next. Bad input is checked for what is left
 * behind as well as for its error code. The stop watch test freezes the clock and moves it by
 * hand, so it does not depend on real time.
 */
#include <gmock/gmock.h>

#include <set>

#include "jxf/JXFException.h"
#include "jxf/Util/JXFBase64.h"
#include "jxf/Util/JXFCommandLineParser.h"
#include "jxf/Util/JXFTime.h"
#include "jxf/Util/JXFURL.h"
#include "jxf/Util/JXFUtilities.h"
#include "jxf_fixture/Foundation.h"

using namespace std::chrono_literals;

namespace {

// Only views the text and drops its length, so the caller passes the length itself and keeps the
// text alive.
const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

TEST(Base64, EncodesInThreeAlphabetsAndDecodesAgain) {
    const std::string line(64, 'A');
    // Forty-eight bytes fill a line of 64 characters. Standard and URLSafe break after a full line
    // even when nothing follows; 47 bytes give 63 letters and one pad without a break.
    // DotUnderscore has no breaks and pads with a hyphen. For FB FF the six-bit groups are 62, 63
    // and 60, hence "+/8=".
    const std::tuple<std::string, JXFBase64::Alphabet, std::string> cases[] = {
        {"", JXFBase64::Standard, ""},
        {"hello", JXFBase64::Standard, "aGVsbG8="},
        {"\xFB\xFF", JXFBase64::Standard, "+/8="},
        {"\xFB\xFF", JXFBase64::URLSafe, "-_8="},
        {"\xFB\xFF\xFF\xFF", JXFBase64::DotUnderscore, ".____w--"},
        {std::string(47, '\0'), JXFBase64::Standard, line.substr(1) + "="},
        {std::string(48, '\0'), JXFBase64::Standard, line + "\r\n"},
        {std::string(49, '\0'), JXFBase64::URLSafe, line + "\r\nAA=="},
        {std::string(49, '\0'), JXFBase64::DotUnderscore, line + "AA--"},
    };
    for (const auto& [bytes, alphabet, text] : cases) {
        JXFError error;
        EXPECT_EQ(JXFBase64::encode(bytesOf(bytes), static_cast<unsigned>(bytes.size()), alphabet, error)->view(),
                  text);
        EXPECT_EQ(JXFBase64::decode(text.c_str(), alphabet, error)->view(), bytes);
        EXPECT_EQ(error, JXFError());
    }
}

TEST(Base64, ReportsBadInputWithTheBytesBeforeIt) {
    // Whole groups before the fault are kept: "aGVsbG8" yields "hel" from "aGVs", and the
    // incomplete "bG8" yields nothing. Text after complete padding has its own code.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"aGVsbG8=AAAA", "hello", "FND.0000"},
        {"aGVsbG8", "hel", "FND.0010"},
        {"aGV*bG8=", "", "FND.0009"},
        {"====", "", "FND.0009"},
        {"A===", "", "FND.0009"},
        {"aGVsAA=A", "hel", "FND.0009"},
        {"\xFF", "", "FND.0009"},
    };
    for (const auto& [text, bytes, code] : cases) {
        JXFError error;
        EXPECT_EQ(JXFBase64::decode(text, JXFBase64::Standard, error)->view(), bytes) << text;
        EXPECT_STREQ(error.nonLocalizedError(), code) << text;
    }
    JXFError error;
    // An unknown alphabet gives an empty string, not a null pointer.
    EXPECT_EQ(JXFBase64::encode(bytesOf("x"), 1, static_cast<JXFBase64::Alphabet>(3), error)->length(), 0U);
    EXPECT_STREQ(error.nonLocalizedError(), "FND.0002");
}

TEST(URLs, AreParsedAndGenerated) {
    // A port that is the scheme's default is left out when generating. The scheme is compared by
    // case, so "HTTP" has no default and keeps noPortInString.
    const std::tuple<const char*, const char*, unsigned, const char*, const char*> cases[] = {
        {"http://example:8080/a/b?c:d", "example", 8080, "/a/b?c:d", "http://example:8080/a/b?c:d"},
        {"http://example:80/x", "example", 80, "/x", "http://example/x"},
        {"https://example", "example", 443, "", "https://example"},
        {"HTTP://example/", "example", JXFURL::noPortInString, "/", "HTTP://example/"},
    };
    for (const auto& [text, host, port, path, generated] : cases) {
        JXFURL url;
        JXFError error;
        url.parse(JXFString::make(text), error);
        ASSERT_EQ(error, JXFError()) << text;
        EXPECT_EQ(std::tuple(url.host()->view(), url.port(), url.path()->view()), std::tuple(host, port, path));
        // Generates from a copy, so the copy must carry every part.
        EXPECT_EQ(JXFURL(url).generate()->view(), generated);
    }
    // A port may have at most five digits and must fit 65535: "000080" fails by its length,
    // "70000" by its value.
    for (const char* text : {"", "http", "http:/x", "a b://x", "x://h:", "x://h:000080", "x://h:70000", "x://h:8a"}) {
        JXFURL url;
        JXFError error;
        url.parse(JXFString::make(text), error);
        EXPECT_STREQ(error.nonLocalizedError(), "FND.0001") << text;
        EXPECT_EQ(url.port(), JXFURL::noPortInString);
    }
    // Without a protocol the result begins with "none", port 80 is nobody's default and stays, and
    // the path gains its slash.
    JXFURL url;
    url.setHost(JXFString::make("example"));
    url.setPort(80);
    url.setPath(JXFString::make("x"));
    EXPECT_EQ(url.generate()->view(), "none://example:80/x");
}

TEST(Utilities, AHexDumpLinesUpItsTextColumn) {
    EXPECT_EQ(JXFHexDump::toText(nullptr, 0)->view(), "\n");
    // Seventeen bytes make one full row and a row of one, which must be padded to keep the text
    // column in place.
    EXPECT_EQ(JXFHexDump::toText(bytesOf("0123456789abcde\xFF\n"), 17)->view(),
              "\n00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 ff   |0123456789abcde.|"
              "\n00000010  0a                                                |.|");
}

TEST(Utilities, UUIDsAndRandomNumbersVaryWithinTheirForm) {
    JXFError error;
    const auto uuid = JXFUUID::generate(error);
    EXPECT_THAT(uuid->c_str(), testing::MatchesRegex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"));
    EXPECT_NE(uuid->view(), JXFUUID::generate(error)->view());

    std::set<int> drawn;
    for (int draw = 0; draw < 1000; ++draw) drawn.insert(JXFPseudoRandom::rand());
    EXPECT_GT(drawn.size(), 500U);
    // The set is sorted, so its two ends bound all the draws.
    EXPECT_TRUE(*drawn.begin() >= 0 && *drawn.rbegin() <= 32767);
}

TEST(Time, ConvertsIntervalsAndDatesAndFollowsTheClock) {
    EXPECT_EQ(JXFTime::intervalToString(JXFTime::secondsToInterval(1.5))->view(), "1.5");
    // Negative seconds become zero instead of wrapping around, and a huge count must not wrap to a
    // short interval.
    EXPECT_EQ(JXFTime::secondsToInterval(-1.0), 0U);
    EXPECT_GT(JXFTime::secondsToInterval(1e12), JXFTime::secondsToInterval(86400));
    // One billion seconds and 7 microseconds after the epoch is 9 September 2001, 01:46:40 UTC.
    // Months count from 0, hence 8, and the 7 must survive the way back.
    const PRExplodedTime fields = JXFTime::expandTime(1'000'000'000'000'007, false);
    EXPECT_EQ(std::tuple(fields.tm_year, fields.tm_month, fields.tm_mday, fields.tm_hour), std::tuple(2001, 8, 9, 1));
    EXPECT_EQ(JXFTime::collapseTime(fields), 1'000'000'000'000'007);

    const jxf_fixture::FrozenClock frozen;
    JXFStopWatch watch;
    watch.start();
    JXFClock::advance(1500ms);
    EXPECT_EQ(watch.seconds(), 1.5);
    watch.stop();
    JXFClock::advance(1s);
    EXPECT_EQ(watch.seconds(), 1.5);
}

TEST(CommandLine, HandsOverEachArgumentAndStopsAtAnUnknownOne) {
    struct Parser : JXFCommandLineParser {
        using JXFCommandLineParser::JXFCommandLineParser;
        bool parseArgument() override {
            // Returning false is what makes parse() throw for an unknown option.
            if (!isArgument(JXFString::make("p"), JXFString::make("port"))) return false;
            extractNextArgument();
            ports.emplace_back(currentArgument()->view());
            return true;
        }
        std::vector<std::string> ports;
    };
    // The empty argument is passed over. "-port" is unknown because the long name needs two
    // dashes.
    const char* arguments[] = {"program", "-p", "1", "", "--port", "2", "-port", "-p"};
    Parser parser(static_cast<int>(std::size(arguments)), arguments);
    try {
        parser.parse();
        ADD_FAILURE();
    } catch (const JXFCommandLineParserException& failure) {
        EXPECT_EQ(failure.what()->view(), "While parsing option -port,\nUnknown option");
    }
    // Goes on after the option that failed. The final "-p" has no value and yields an empty
    // string.
    parser.parse();
    EXPECT_THAT(parser.ports, testing::ElementsAre("1", "2", ""));
}
