// What a peer's stream may hold: a message that cannot be parsed fails alone, and only a Content-Length that cannot
// be trusted loses the stream.

#include <gmock/gmock.h>

#include "sip/builders.h"

namespace {

using namespace std::string_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// The healthy baseline. Each row below alters it, and unaltered it follows each row as the next
// message on the stream. Its To has no tag, which lets the test see that a 400 adds one.
const std::string request = "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                            "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKw1\r\n"
                            "To: <sip:alice@127.0.0.1>\r\n"
                            "From: \"Peer\" <sip:peer@127.0.0.1>;tag=p1\r\n"
                            "Call-ID: w1\r\n"
                            "CSeq: 3 OPTIONS\r\n"
                            "Content-Length: 0\r\n\r\n";

std::string replaced(std::string text, std::initializer_list<std::pair<std::string, std::string>> changes) {
    // Changes apply in order, each to the first match in the text as changed so far. If old is
    // missing, find gives npos and replace throws std::out_of_range, so a mistyped row fails
    // instead of quietly testing the plain request.
    for (const auto& [old, fresh] : changes) text.replace(text.find(old), old.size(), fresh);
    return text;
}

// How far a message gets: parse() succeeds; parse() throws but bad_request() yields a 400; parse()
// throws and there is no answer; or next() itself throws, because the end of the message is
// unknown.
enum class outcome { parsed, answered, dropped, stream_lost };

struct row {
    std::string text;
    outcome expected;
};

TEST(Framer, AMessageFailsAloneUnlessItsLengthCannotBeTrusted) {
    const std::string name = "\"Peer\"", call_id = "Call-ID: w1", length = "Content-Length: 0";
    // The s suffix matters wherever a row holds a zero byte: a plain literal would end there. In
    // the row with a folded Subject, the indented "Content-Length: 9" continues the Subject, so
    // the length that counts is still 0.
    const row rows[] = {
        // Unusual but valid.
        {replaced(request, {{name, "\"P\\\0e\\\x01\\\xff\\\"r\""s}}), outcome::parsed},
        {replaced(request, {{length, "content-LENGTH : 0"}}), outcome::parsed},
        {replaced(request, {{length, "l:0"}, {call_id, "i:w1\r\n\t"}}), outcome::parsed},
        {replaced(request, {{length, "Content-Length:\r\n 0"}}), outcome::parsed},
        {replaced(request, {{call_id, call_id + "\r\nSubject: a\r\n Content-Length: 9"}}), outcome::parsed},
        // A header that cannot be parsed, in a request whose transaction can be read.
        {replaced(request, {{call_id, call_id + "\r\nSubject: a\0b"s}}), outcome::answered},
        {replaced(request, {{call_id, call_id + "\r\nSubject: \"a\\"}}), outcome::answered},
        {replaced(request, {{call_id, call_id + "\r\nno colon"}}), outcome::answered},
        {replaced(request, {{"<sip:alice@127.0.0.1>", "<nonsense"}}), outcome::answered},
        {replaced(request, {{"sip:alice@127.0.0.1 SIP", "sip:al ice@127.0.0.1 SIP"}}), outcome::answered},
        // Nothing that a 400 could be matched by, or to.
        {replaced(request, {{"SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKw1", "nonsense"}}), outcome::dropped},
        {replaced(request, {{call_id + "\r\n", ""}}), outcome::dropped},
        {replaced(request, {{call_id, "Call-ID: \"w\\\0\""s}}), outcome::dropped},
        {replaced(request, {{"3 OPTIONS", "x OPTIONS"}}), outcome::dropped},
        {replaced(request, {{"3 OPTIONS", "3 BYE"}}), outcome::dropped},
        {replaced(request, {{name, "P\0"s}}), outcome::dropped},
        {replaced(request, {{name, "\"P\0er\""s}}), outcome::dropped},
        {replaced(request, {{"OPTIONS sip", "ACK sip"}, {"3 OPTIONS", "3 ACK"}, {name, "\"P\0\""s}}), outcome::dropped},
        {replaced(request, {{"OPTIONS sip:alice@127.0.0.1 SIP/2.0", "SIP/2.0 200 OK"}, {name, "\"P\0\""s}}),
         outcome::dropped},
        // The framing itself.
        {replaced(request, {{length + "\r\n", ""}}), outcome::stream_lost},
        {replaced(request, {{length, length + "\r\nl: 0"}}), outcome::stream_lost},
        {replaced(request, {{length, "Content-Length: -1"}}), outcome::stream_lost},
        {replaced(request, {{length, "Content-Length: 0\r\n 1"}}), outcome::stream_lost},
        {replaced(request, {{length, "Content-Length: 0\0"s}}), outcome::stream_lost},
        {replaced(request, {{length, length + "\r\nl: 0\0"s}}), outcome::stream_lost},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(testing::PrintToString(text));
        sip::framer framer;
        // The healthy request right behind the row shows whether the framer found the row's true
        // end.
        framer.append(text + request);
        if (expected == outcome::stream_lost) {
            EXPECT_THROW(framer.next(), sip::exception);
            // No second next() here: with the length in doubt, the start of the following message
            // is unknown too.
            continue;
        }
        const sip::framer::frame first = framer.next().value();
        if (expected == outcome::parsed) {
            EXPECT_NO_THROW(first.parse());
        } else {
            EXPECT_THROW(first.parse(), sip::exception);
            // The answer is built from the frame, since there is no parsed message to build it
            // from. SIP answers neither an ACK nor a response, so those rows expect nothing.
            const std::optional<std::string> answer = first.bad_request();
            ASSERT_EQ(answer.has_value(), expected == outcome::answered);
            if (answer) {
                // To is matched only up to its opening bracket, because one row leaves text there
                // that is no URI.
                EXPECT_THAT(*answer, StartsWith("SIP/2.0 400 Bad Request\r\n"
                                                "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKw1\r\nTo: <"));
                EXPECT_THAT(*answer, EndsWith("\r\nCall-ID: w1\r\nCSeq: 3 OPTIONS\r\nContent-Length: 0\r\n\r\n"));
                // [^\r]* keeps the match within the To line, so the tag in From cannot satisfy it.
                EXPECT_THAT(*answer, testing::ContainsRegex("\r\nTo: [^\r]*;tag=[^\r]+\r\n"));
            }
        }
        EXPECT_EQ(framer.next().value().parse().call_id, "w1");
    }
}

// The raw zero byte in Subject is what makes this request unreadable; Via, Call-ID and CSeq still
// identify its transaction. The display name in From is an escaped zero byte, which cannot be
// written, so the answer leaves out the name and keeps the URI and the tag.
TEST(Framer, TheAnswerToAnUnreadableRequestRepeatsWhatCanBeWrittenOfItsParties) {
    sip::framer incoming;
    incoming.append("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                    "Via: SIP/2.0/TCP h;branch=z9hG4bKw2\r\nTo: <sip:a@h>\r\nFrom: \"\\\0\" <sip:p@h>;tag=1"
                    "\r\nCall-ID: w2\r\nCSeq: 1 OPTIONS\r\nSubject: \0\r\nContent-Length: 0\r\n\r\n"s);
    const sip::framer::frame unread = incoming.next().value();
    // Reading the 400 back with a second framer shows that it is a well-formed message itself.
    sip::framer framer;
    framer.append(unread.bad_request().value());
    const sip::message answer = framer.next().value().parse();
    EXPECT_EQ(answer.status, sip::status::bad_request);
    EXPECT_EQ(answer.branch(), "z9hG4bKw2");
    EXPECT_THAT(answer.to.tag(), testing::Not(testing::IsEmpty()));
    EXPECT_EQ(answer.from.text(), "<sip:p@h>;tag=1");
}

TEST(Message, AQuotedPairMayEscapeAZeroByteThatIsNeverWrittenBack) {
    sip::framer framer;
    framer.append(replaced(request, {{"\"Peer\"", "\"P\\\0e \\\"r\\\"\""s}}));
    const sip::message read = framer.next().value().parse();
    // Reading removes the backslashes and keeps the zero byte as part of the name. Writing then
    // omits the whole name instead of cutting it short at that byte.
    EXPECT_EQ(read.from.display_name, "P\0e \"r\""s);
    EXPECT_THAT(sip::make_response(read, sip::status::ok).encode(),
                HasSubstr("\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\n"));

    // Each of these bytes could cut or split a header line, so encode() must refuse them in a free
    // header as well as in a field of the message.
    for (const std::string& value : {"a\0b"s, "a\rb"s, "a\nb"s}) {
        sip::message answer = sip::make_response(read, sip::status::ok);
        answer.headers.add("Subject", value);
        EXPECT_THROW(answer.encode(), sip::exception);
        // A fresh answer is needed: the bad Subject would make encode() throw whatever the Call-ID
        // held.
        answer = sip::make_response(read, sip::status::ok);
        answer.call_id = value;
        EXPECT_THROW(answer.encode(), sip::exception);
    }
}

}  // namespace
