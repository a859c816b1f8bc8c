/*
 * Feeds raw bytes to a parser of HTTP messages and compares a one-line summary of what it read, or
 * "failed", with tables of expected results. The helper parse makes that summary from the pieces
 * of a message, and packetOf goes the other way and writes a message object out as bytes. The
 * remaining tests check dates, cookies and the data sources that hold bodies, among them that
 * opening a file does not wait on a pipe.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "filetransfer/JXFHTTPMessageReader.h"
#include "fixture/Messaging.h"
#include "test_support/files.h"

namespace {

using Reader = JXFHTTPMessageReader;
using Kind = Reader::Kind;
using testing::HasSubstr;
using testing::Not;

class HttpMessage : public testing::Test {
protected:
    Library library;
};

/// Such as "POST /path?query field|body" or "200 OK field|body...", where the dots mean that more is awaited.
std::string parse(Kind kind, const std::vector<std::string_view>& pieces) {
    Reader reader(kind);
    const auto body = jxfMake<JXFBufferDataSource>(0);
    body->Open(DS_OpenFlag_Overwrite);
    Reader::Result result = Reader::Result::MoreNeeded;
    for (std::string_view piece : pieces) {
        // readHead takes its bytes off the front of the piece, and readBody gets the rest. It is
        // also called for pieces after the head, and must then report Complete and take nothing.
        result = reader.readHead(piece);
        if (result == Reader::Result::Complete) result = reader.readBody(piece, *body);
        if (result == Reader::Result::Failed) return "failed";
    }

    std::string summary;
    if (const auto response = reader.message().dynamicCast<JXFHTTPResponse>()) {
        summary = std::to_string(response->GetResponseCode()) + ' ' + show(response->GetResponseMessage());
    } else {
        const auto request = reader.message().dynamicCast<JXFHTTPRequest>();
        // In the order of the command values, which serve as the index.
        constexpr const char* commands[] = {"GET", "PUT", "POST", "HEAD", "OTHER"};
        // The parentheses matter: a blank added straight to the pointer would move it by 32 places
        // instead of joining the text.
        summary = commands[request->GetCommand()] + (' ' + show(request->GetPath())) + '?' + show(request->GetQuery());
    }
    // Of a repeated X the first value is shown, and a missing one leaves nothing before the bar.
    return summary + ' ' + show(reader.message()->GetHeaderValue(text("X"))) + '|' +
           std::string(body->GetBuffer(), body->GetSize()) + (result == Reader::Result::Complete ? "" : "...");
}

TEST_F(HttpMessage, ParsesTheSameHoweverTheBytesAreSplit) {
    // Commands and field names match in any case, and lines may end in CRLF, LF or CR alone. Path
    // and query are decoded, so %3d becomes =. A request line without a version is complete by
    // itself, and bytes beyond the length are left out. 2147483648 is one more than a signed
    // 32-bit number holds. The text with a raw zero byte is given its length of 26, since it would
    // otherwise end at that byte.
    const std::tuple<Kind, std::string_view, std::string_view> cases[] = {
        {Kind::Request, "GET /a%20b?c%3dd HTTP/1.1\r\nX: 1\r\nX: 2\r\n\r\n", "GET /a b?c=d 1|"},
        {Kind::Request, "get http://host/path HTTP/1.1\nX:\t1\n\n", "GET /path? 1|"},
        {Kind::Request, "GET /old\r\n", "GET /old? |"},
        {Kind::Request, "GET / HTTP/1.0\rX: 1\r\r", "GET /? 1|"},
        {Kind::Request, "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\n\n\r\nbeyond", "POST /? |\n\r\n"},
        {Kind::Request, "POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 4\r\n\r\nabc", "POST /? |abc..."},
        {Kind::Request, "POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "failed"},
        {Kind::Request, "POST / HTTP/1.1\r\nContent-Length: 2147483648\r\n\r\n", "failed"},
        {Kind::Request, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "failed"},
        {Kind::Request, "DELETE /x HTTP/1.1\r\n\r\n", "OTHER /x? |"},
        {Kind::Request, "GET /key%00junk HTTP/1.1\r\n\r\n", "failed"},
        {Kind::Request, "GET /key?%00 HTTP/1.1\r\n\r\n", "failed"},
        {Kind::Request, std::string_view("GET /key\0junk HTTP/1.1\r\n\r\n", 26), "failed"},
        {Kind::Request, "OPTIONS * HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "OTHER *? |ab"},
        {Kind::Response, "HTTP/1.1 100 Go on\r\nX: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab",
         "200 OK |ab"},
        {Kind::Response, "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\nab", "404 Not Found |ab..."},
        {Kind::Response, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nab", "200 OK |a"},
        {Kind::Response, "HTTP/1.1 200 OK\r\nX: 1\r\n\r\nhello", "200 OK 1|hello..."},
        {Kind::Response,
         "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n2;ext\r\n\r\n\r\nA\r\n0123456789\r\n0\r\nX: 1\r\n\r\n",
         "200 OK |\r\n0123456789"},
        {Kind::Response, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", "failed"},
        {Kind::Response, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n", "failed"},
        {Kind::ResponseToHead, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "200 OK |"},
    };
    // In the responses, a 100 is skipped along with its fields, and without a length or chunks
    // more is awaited, hence the dots. Chunk sizes are hexadecimal, so A means ten bytes, and an X
    // after the last chunk does not count as a field of the head. An answer to HEAD has no body,
    // even with a length of 9.
    for (const auto& [kind, bytes, expected] : cases) {
        std::vector<std::string_view> singly;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            // A split at 0 makes the first piece empty, which must change nothing.
            ASSERT_EQ(parse(kind, {bytes.substr(0, at), bytes.substr(at)}), expected) << bytes << " split at " << at;
            singly.push_back(bytes.substr(at, 1));
        }
        EXPECT_EQ(parse(kind, singly), expected) << bytes;
    }
}

TEST_F(HttpMessage, AStatusIsThreeDigits) {
    // 4294967496 is 200 beyond 32 bits.
    for (const std::string code : {"4294967496", "2000", "0200", "+200", "-200", "20", "200abc", "2OO"})
        EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 " + code + " OK\r\nContent-Length: 2\r\n\r\nab"}), "failed") << code;
    // Three digits are enough, whatever their value.
    EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 000 OK\r\nContent-Length: 2\r\n\r\nab"}), "0 OK |ab");
}

TEST_F(HttpMessage, TwoLengthsOfOneMessageAreOneOrItIsMalformed) {
    // Lengths are compared as numbers, so "2" and "02 " agree. An empty or unreadable one spoils
    // the message even beside a good one.
    const std::pair<std::string_view, bool> cases[] = {
        {"Content-Length: 2\r\nContent-Length: 5", false},  {"Content-Length: 5\r\ncontent-length: 2", false},
        {"Content-Length:\r\nContent-Length: 2", false},    {"Content-Length: 2\r\nContent-Length: x", false},
        {"Content-Length: 2\r\nContent-Length: 02 ", true},
    };
    for (const auto& [fields, agree] : cases) {
        // Five bytes follow, enough for either length, so a reader that took just the first or the
        // last would show "ab" or "abcde" instead of failing.
        const std::string rest = std::string(fields) + "\r\n\r\nabcde";
        EXPECT_EQ(parse(Kind::Request, {"POST / HTTP/1.1\r\n" + rest}), agree ? "POST /? |ab" : "failed") << fields;
        EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 200 OK\r\n" + rest}), agree ? "200 OK |ab" : "failed") << fields;
    }
}

TEST_F(HttpMessage, TwoTransferEncodingsOfAResponseThatDisagreeMakeItMalformed) {
    // The chunks win over the length: by its length of 3 the body would be "3\r\n" rather than
    // "abc".
    const std::string body = "\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    for (const std::string_view first : {"identity", "chunked"})
        EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 200 OK\r\nTransfer-Encoding: " + std::string(first) +
                                         "\r\ntransfer-encoding: CHUNKED " + body}),
                  first == "chunked" ? "200 OK |abc" : "failed")
            << first;
}

TEST_F(HttpMessage, AResponseInATransferCodingOtherThanChunkedAloneOrBeforeHttp11IsMalformed) {
    // "abc" means that the body was read as chunks, "3\r\n" that its first three bytes were taken
    // by length. An empty field counts as no coding, so the length holds; a coding other than a
    // single chunked fails even beside a usable length.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"identity, chunked\r\nContent-Length: 3", "failed"},
        {"chunked, identity\r\nContent-Length: 3", "failed"},
        {"identity\r\nContent-Length: 3", "failed"},
        {"gzip, chunked", "failed"},
        {"chunked, chunked", "failed"},
        {"gzip", "failed"},
        {"Chunked \r\nContent-Length: 3", "200 OK |abc"},
        {"\r\nContent-Length: 3", "200 OK |3\r\n"},
    };
    for (const auto& [fields, expected] : cases)
        EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 200 OK\r\nTransfer-Encoding: " + std::string(fields) +
                                         "\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}),
                  expected)
            << fields;
    // HTTP/1.0 knows no chunks, so the field is refused there with or without a length.
    for (const char* length : {"", "Content-Length: 3\r\n"})
        EXPECT_EQ(parse(Kind::Response, {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n" + std::string(length) +
                                         "\r\n3\r\nabc\r\n0\r\n\r\n"}),
                  "failed")
            << length;
}

// A tab after the value is dropped. The name with the long s is just an unknown field, so the
// length of 3 frames the body, while an altered coding is refused. The literal is broken after
// \x1c because the escape would otherwise swallow the c of chunked.
TEST_F(HttpMessage, TheFieldsThatFrameABodyDifferOnlyInTheCaseOfTheirAsciiLetters) {
    // A long s, a Kelvin sign and white space other than blanks make other names and codings, for every other reader.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"TRANSFER-ENCODING: CHUNKED\t", "200 OK |abc"},
        {"Tran\u017Ffer-Encoding: chunked\r\nContent-Length: 3", "200 OK |3\r\n"},
        {"Transfer-Encoding: chun\u212Aed\r\nContent-Length: 3", "failed"},
        {"Transfer-Encoding: chunked\v", "failed"},
        {"Transfer-Encoding: \x1c"
         "chunked",
         "failed"},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chun\u212Aed", "failed"},
        {"Content-Length: 3\f", "failed"},
    };
    for (const auto& [fields, expected] : cases)
        EXPECT_EQ(
            parse(Kind::Response, {"HTTP/1.1 200 OK\r\n" + std::string(fields) + "\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}),
            expected)
            << fields;
}

TEST_F(HttpMessage, AZeroByteAnywhereInAHeadMakesItMalformed) {
    using namespace std::string_literals;
    // The s suffix keeps what follows the zero byte; without it the text would end there.
    for (const std::string& request :
         {"GET\0x / HTTP/1.1\r\n"s, "GET / HTTP/1.1\0x\r\n"s, "GET / HTTP/1.1\r\nX: a\0b\r\n"s,
          "POST / HTTP/1.1\r\nContent-Length: 2\0junk\r\n"s})
        EXPECT_EQ(parse(Kind::Request, {request + "\r\nab"}), "failed") << request;
    // Cut at the zero byte, the second length would be 2 and agree with the first.
    EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\0 9\r\n\r\nab"s}),
              "failed");
    EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 200 O\0K\r\nContent-Length: 2\r\n\r\nab"s}), "failed");
}

TEST_F(HttpMessage, AFieldWithoutANameOrWithBlanksInItIsMalformed) {
    using namespace std::string_literals;
    // Blanks are refused before the name, inside it and before the colon, so "Content-Length " is
    // neither taken for the length nor passed over as an unknown field.
    for (const std::string& field :
         {": 1"s, " : 1"s, "Content-Length : 2"s, " X: 1"s, "\tX: 1"s, "X Y: 1"s, "X\0: 1"s}) {
        EXPECT_EQ(parse(Kind::Request, {"POST / HTTP/1.1\r\n" + field + "\r\n\r\nab"}), "failed") << field;
        EXPECT_EQ(parse(Kind::Response, {"HTTP/1.1 200 OK\r\n" + field + "\r\n\r\nab"}), "failed") << field;
    }
    EXPECT_EQ(parse(Kind::Request, {"GET / HTTP/1.1\r\nX:1\r\n\r\n"}), "GET /? 1|");
}

// Writes the head into a buffer of the given size. MakePacket finds the room in capacity and
// leaves the number of bytes written there, which then cuts the result.
std::string packetOf(JXFHTTPMessage& message, int capacity = 1000) {
    std::string buffer(static_cast<std::size_t>(capacity), '\0');
    if (!message.MakePacket(buffer.data(), capacity, nullptr, 0)) return "refused";
    return buffer.substr(0, static_cast<std::size_t>(capacity));
}

TEST_F(HttpMessage, WritesHeadsThatFitAndHoldNoStrayLines) {
    const auto request = jxfMake<JXFHTTPRequest>();
    request->SetCommand(JXFHTTPRequest::POST, text("/a?b"));
    request->SetHost(text("host"), 8080);
    request->SetContent(jxfMake<JXFBufferDataSource>("body", 4));
    request->AddHeaderField(text("X"), text("1"));
    const std::string head = "POST /a?b HTTP/1.1\r\nContent-Length: 4\r\nX: 1\r\nHost: host:8080\r\n\r\n";
    // The head may fill the buffer to its last byte, with no room for a final zero. With one byte
    // less it is refused as a whole, not cut short.
    EXPECT_EQ(packetOf(*request, static_cast<int>(head.size())), head);
    EXPECT_EQ(packetOf(*request, static_cast<int>(head.size()) - 1), "refused");
    // Written as it is, this value would put a field of its own into the head.
    request->AddHeaderField(text("Y"), text("1\r\nForged: 1"));
    EXPECT_EQ(packetOf(*request), "refused");

    const auto response = jxfMake<JXFHTTPResponse>();
    response->SetResponseStatus(303);
    response->AddHeaderField(text("Date"), text(JXFHTTPMessage::GetDate(1230768000)));
    EXPECT_EQ(packetOf(*response),
              "HTTP/1.1 303 Method\r\nContent-Length: 0\r\nContent-Type: application/octet-stream\r\n"
              "Date: Thu, 01 Jan 2009 00:00:00 GMT\r\n\r\n");
}

TEST_F(HttpMessage, DatesOfAnyTimeHaveTheirFourDigitYear) {
    // Times are seconds from 1970. 2^40 of them reach some 34,800 years on, so the date stops at
    // the last second of 9999, and the smallest value stops at the start of year 0. That value is
    // written as -largest - 1 because its positive counterpart does not fit the type.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},         {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"}, {std::int64_t(1) << 40, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {largest, "Fri, 31 Dec 9999 23:59:59 GMT"},   {-largest - 1, "Sat, 01 Jan 0000 00:00:00 GMT"},
    };
    for (const auto& [time, date] : cases) EXPECT_STREQ(JXFHTTPMessage::GetDate(time), date) << time;
}

TEST_F(HttpMessage, CookiesStayInTheServiceDomain) {
    const std::string domain = show(JXFHTTPCookieJar::ServiceDomain());
    const auto jar = jxfMake<JXFHTTPCookieJar>();
    jar->AddCookie(text("T=old"), text(domain));
    // Replaces the first T. The value is all that follows the first =, so "a=b". When sent, path
    // and secure are kept, expires is gone and the domain is added.
    jar->AddCookie(text("T=a=b; path=/x; expires=never; secure"), text(domain));
    jar->AddCookie(text("Other=1"), text(".elsewhere.invalid"));
    const auto headFor = [&](const std::string& host) {
        const auto request = jxfMake<JXFHTTPRequest>();
        request->SetHost(text(host), 80);
        jar->AttachCookies(request);
        return packetOf(*request);
    };
    EXPECT_THAT(headFor("files" + domain), HasSubstr("\nCookie: T=a=b; path=/x; domain=" + domain + "; secure\r"));
    // With a domain of ".x.y" the last two would be evilx.y and a.x.y.evil: a host must end in the
    // domain, dot included. The first shows that a cookie of another domain is not sent even
    // there.
    for (const std::string& host : Texts{"www.elsewhere.invalid", "evil" + domain.substr(1), "a" + domain + ".evil"})
        EXPECT_THAT(headFor(host), Not(HasSubstr("Cookie")));
}

TEST_F(HttpMessage, FilesAndBuffersAppendOverwriteAndReadAlike) {
    const test_support::temp_folder folder;
    // The buffer is made with a size of 2, less than the texts below need.
    const JXFSharedPtr<JXFDataSource> sources[] = {jxfMake<JXFFileDataSource>(text(folder / "file")),
                                                   jxfMake<JXFBufferDataSource>(2)};
    for (const auto& source : sources) {
        const auto write = [&](int mode, const char* bytes) {
            ASSERT_TRUE(source->Open(mode));
            source->WriteString(bytes);
            source->Close();
        };
        // The shorter second text must leave no rest of the first; the append then makes "one
        // two", 7 bytes.
        write(DS_OpenFlag_Overwrite, "something longer");
        write(DS_OpenFlag_Overwrite, "one");
        write(DS_OpenFlag_Appendwrite, " two");
        EXPECT_EQ(source->WriteNumber(3), 0);

        char bytes[32] = {};
        ASSERT_TRUE(source->Open(DS_OpenFlag_Read));
        EXPECT_EQ(source->GetSize(), 7u);
        EXPECT_EQ(source->Read(bytes, sizeof bytes), 7);
        EXPECT_STREQ(bytes, "one two");
        EXPECT_LE(source->Read(bytes, sizeof bytes), 0);
        EXPECT_TRUE(source->IsAtEOF());
    }
}

TEST_F(HttpMessage, AFileSourceRefusesAPipeWhichCouldHoldTheThread) {
    const test_support::temp_folder folder;
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The check has to see through a link as well.
    std::filesystem::create_symlink(pipe, folder / "link");
    for (const std::string& name : {pipe, folder / "link"}) {
        // Only these modes are safe to try: without the check, the others would block right here.
        for (const int mode : {DS_OpenFlag_Read | DS_OpenFlag_Write, DS_OpenFlag_Overwrite | DS_OpenFlag_Read})
            EXPECT_FALSE(jxfMake<JXFFileDataSource>(text(name))->Open(mode)) << name << ' ' << mode;
    }
}

TEST_F(HttpMessage, AFileSourceRefusesAPipeThatTakesTheFilesPlaceAsItOpens) {
    const test_support::temp_folder folder;
    const std::string file = folder / "file";
    const std::string pipe = folder / "pipe";
    test_support::write_file(file, "x");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> done = false;
    // The exchange is atomic, so the file's name stands for either the file or the pipe and is
    // never missing. An open can therefore meet a pipe that was not there a moment before.
    const std::jthread swapper([&] {
        while (!done) renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE);
    });
    auto opening = std::async(std::launch::async, [&] {
        // Opens for reading and for writing take turns, since on a pipe each can wait for the
        // other end.
        for (int round = 0; round < 10000 && !done; ++round) {
            const auto source = jxfMake<JXFFileDataSource>(text(file));
            if (source->Open(round % 2 == 0 ? DS_OpenFlag_Read : DS_OpenFlag_Overwrite)) source->Close();
        }
    });
    // Running out of time means that an open is stuck. This is only noted here, as the thread has
    // to be freed before the test can end.
    const bool held = opening.wait_for(test_support::patience) == std::future_status::timeout;
    // Stops both loops. The swapper is joined when it is destroyed, which would otherwise never
    // return.
    done = true;
    // An open that waits for the other end is let go by one.
    for (const std::string& name : {file, pipe}) close(open(name.c_str(), O_RDWR | O_NONBLOCK));
    opening.wait();
    EXPECT_FALSE(held);
}

TEST_F(HttpMessage, AClosedFileSourceTellsAMissingFileFromAnEmptyOne) {
    const test_support::temp_folder folder;
    test_support::write_file(folder / "empty", "");
    test_support::write_file(folder / "five", "12345");
    const std::pair<std::string, unsigned> cases[] = {{folder / "empty", 0},
                                                      {folder / "five", 5},
                                                      {folder / "missing", JXFDataSource::invalidSize},
                                                      {"", JXFDataSource::invalidSize}};
    for (const auto& [name, size] : cases) {
        const auto source = jxfMake<JXFFileDataSource>(text(name));
        EXPECT_EQ(source->GetSize(), size) << name;
        // A size that was set goes before the one on disk, even for a missing file.
        source->SetSize(5000);
        EXPECT_EQ(source->GetSize(), 5000u) << name;
    }
}

}  // namespace
