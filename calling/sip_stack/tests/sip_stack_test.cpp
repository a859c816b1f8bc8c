/*
 * Exercises the SIP library from bytes to transactions: framing and parsing, what encode() writes,
 * URI and header parameters, digest answers, multipart bodies, SDP, and the transaction stack. The
 * message tests feed variations of one INVITE through read_all, which joins framer and parser. The
 * Transactions fixture replaces the transport with a list of what was sent and moves a test clock
 * forward by hand, so no test waits for real time.
 */
#include <gmock/gmock.h>

#include "sip/body.h"
#include "sip/builders.h"
#include "sip/stack.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using sip::method;
using testing::ElementsAre;
using testing::IsEmpty;

// Packs the unusual spellings into one valid message: compact names v, f and l, two Vias on one
// line, quotes, brackets and a semicolon inside a display name, an escaped @ in the user part, and
// a folded header. The length of 2 covers "hi".
const std::string invite_text = "INVITE sip:b%40b+1@host:5060;transport=tcp SIP/2.0\r\n"
                                "v: SIP/2.0/TCP a:1;branch=z9hG4bK1, SIP/2.0/TCP b;branch=z9hG4bK2\r\n"
                                "To: <sip:b%40b+1@host>\r\n"
                                "f: \"A \\\"<x>\\\"; y\" <sip:a@host;lr>;tag=7\r\n"
                                "Call-ID: c1\r\n"
                                "CSeq: 5 INVITE\r\n"
                                "O-MiXed: one\r\n two\r\n"
                                "l: 2\r\n\r\nhi";

// Feeds the bytes in pieces and parses each frame as soon as it is complete; what the framer or
// the parser throws passes through. An incomplete tail is not reported, it only leaves the result
// shorter. With piece at npos everything goes in at once.
std::vector<sip::message> read_all(std::string_view bytes, std::size_t piece = std::string::npos) {
    sip::framer framer;
    std::vector<sip::message> messages;
    // The min is needed because remove_prefix past the end is undefined: the last piece may be
    // shorter, and npos is far longer.
    for (; !bytes.empty(); bytes.remove_prefix(std::min(piece, bytes.size()))) {
        framer.append(bytes.substr(0, piece));
        while (auto frame = framer.next()) messages.push_back(frame->parse());
    }
    return messages;
}

std::string replaced(std::string text, std::string_view old, std::string_view fresh) {
    return text.replace(text.find(old), old.size(), fresh);
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    while (times-- > 0) text += piece;
    return text;
}

TEST(Message, ReadsTheSameByteByByteAndCoalescedAndKeepsItsSpelling) {
    // The normal form: long header names, one Via per line and the fold reduced to one blank,
    // while the spelling of the URI and of O-MiXed stays as it was read.
    const std::string expected = "INVITE sip:b%40b+1@host:5060;transport=tcp SIP/2.0\r\n"
                                 "Via: SIP/2.0/TCP a:1;branch=z9hG4bK1\r\nVia: SIP/2.0/TCP b;branch=z9hG4bK2\r\n"
                                 "To: <sip:b%40b+1@host>\r\nFrom: \"A \\\"<x>\\\"; y\" <sip:a@host;lr>;tag=7\r\n"
                                 "Call-ID: c1\r\nCSeq: 5 INVITE\r\nO-MiXed: one two\r\nContent-Length: 2\r\n\r\nhi";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::string::npos}) {
        // The empty lines before and between the messages must be skipped. In pieces of 1 or 7
        // bytes, line ends and names are split between two appends.
        const auto messages = read_all("\r\n" + invite_text + "\r\n\r\n" + invite_text, piece);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].encode(), expected);
        EXPECT_EQ(messages[1].encode(), expected);
        EXPECT_EQ(messages[1].from.display_name, "A \"<x>\"; y");
    }
}

TEST(Message, MalformedOnesAreRefused) {
    const std::string start_line = invite_text.substr(0, invite_text.find("\r\n"));
    // 4294967496 is 2^32 + 200 and 4294967301 is 2^32 + 5, so a number cut to 32 bits would pass
    // for status 200 or CSeq 5. A length of 99999999 must be refused at once; waiting for that
    // much body would throw nothing here and fail the row. Each X: row hides a header that has to
    // be present.
    for (const auto& [old, fresh] :
         std::vector<std::pair<std::string, std::string>>{{start_line, "SIP/2.0 4294967496 OK"},
                                                          {start_line, "SIP/2.0 99 Low"},
                                                          {"tcp SIP/2.0", "tcp SIP/3.0"},
                                                          {"l: 2", "l: -2"},
                                                          {"l: 2", "l: 99999999"},
                                                          {"l: 2", "l: 2\r\nl: 0"},
                                                          {"l: 2", "X: 2"},
                                                          {"5 INVITE", "5 BYE"},
                                                          {"5 INVITE", "4294967301 INVITE"},
                                                          {"v: ", "X: "},
                                                          {"To: ", "X: "},
                                                          {"Call-ID: c1", "Call-ID:"},
                                                          {"<sip:b%40b+1@host>", "nonsense"},
                                                          {"one", "a\nb"},
                                                          {"one", "a\0b"s}}) {
        EXPECT_THROW(read_all(replaced(invite_text, old, fresh)), sip::exception) << fresh;
    }
    // Without a line break the headers never end, so the framer has to give up by size instead of
    // buffering on.
    EXPECT_THROW(read_all(std::string(sip::framer::largest_message + 9, 'x'), 4096), sip::exception);
}

// Each of these fits in one message, and would hold the service's thread for minutes or exhaust the memory.
TEST(Message, WhatWouldCostQuadraticWorkIsRefused) {
    EXPECT_THROW(sip::name_addr::parse("<sip:a@b>" + repeated(";p", 2000)), sip::exception);
    EXPECT_THROW(sip::uri::parse("sip:" + repeated("%41", 20'000) + "@b"), sip::exception);
    const std::string medium = "m=audio 1 RTP/AVP\n";
    EXPECT_THROW(sip::sdp::session::parse("v=0\n" + repeated(medium, 1000)), sip::exception);
    // These attributes precede the first m= line and so belong to the session, whose list needs a
    // bound as well as the one of each medium.
    EXPECT_THROW(sip::sdp::session::parse("v=0\n" + repeated("a=candidate:x\n", 20'000) + medium), sip::exception);
}

// Within the size of one description, each of these lists would reach a thousand entries.
TEST(Sdp, ItsListsAreBounded) {
    const std::string medium = "v=0\nm=audio 1 RTP/AVP 0\n";
    const std::string candidate = "a=candidate:t 1 pw UDP 1 10.0.0.1 1 channel-type 1\n";
    // 100 entries must pass and 1000 must fail; where the bound lies in between is left open.
    EXPECT_EQ(sip::sdp::session::parse(medium + repeated(candidate, 100)).media[0].attributes.size(), 100u);
    for (const std::string& line : {candidate, "b=AS:64\n"s})
        EXPECT_THROW(sip::sdp::session::parse(medium + repeated(line, 1000)), sip::exception) << line;
}

TEST(Message, ALineBreakInAHeaderIsNeverWritten) {
    sip::message request = read_all(invite_text)[0];
    // This URI is built in code and never went through the parser, so encode() is the last place
    // where the line break can be caught.
    request.to.uri = sip::uri::over_tcp("a b\r\nVia: evil", "host", 1);
    EXPECT_THROW(request.encode(), sip::exception);
}

TEST(Parameters, StandardOnesComeFirstAndPlvrAddsOneBlank) {
    // In the first pair tag and expires move ahead of PLVR, keep their own order, and a blank
    // follows the first semicolon. The other two get no blank. Names keep their case.
    for (const auto& [read, written] : {std::pair{";PLVR=1;tag=a;expires=2", "; tag=a;expires=2;PLVR=1"},
                                        {";plvr", ";plvr"},
                                        {";other;tag=a", ";tag=a;other"}}) {
        EXPECT_EQ(sip::name_addr::parse("<sip:a@b>"s + read).text(), "<sip:a@b>"s + written);
        EXPECT_EQ(sip::uri::parse("sip:a@b"s + read).text(), "sip:a@b"s + written);
    }
}

TEST(Digest, MatchesAnIndependentlyComputedAnswer) {
    sip::message request{.method_name = "REGISTER", .request_uri = sip::uri::parse("sip:host")};
    const auto asked = sip::challenge::parse(R"(Digest realm="r", nonce="n", qop="auth-int,auth", opaque="o")");
    sip::add_authorization(request, *asked, "u", "old", "0");
    // The second call must replace the header of the first, so one header is left and its response
    // belongs to the password "p". The fixed "0" becomes the cnonce, which makes the response
    // repeatable.
    sip::add_authorization(request, *asked, "u", "p", "0");

    ASSERT_EQ(request.headers.size(), 1u);
    // From the offered "auth-int,auth" the answer picks auth, and it names MD5 although the
    // challenge gave no algorithm.
    EXPECT_EQ(request.headers[0].value,
              R"(Digest username="u",realm="r",nonce="n",uri="sip:host",response="21f21c52e80d085849a08a8b08e91845",)"
              R"(cnonce="0",nc=00000001,qop=auth,algorithm=MD5,opaque="o")");
    EXPECT_FALSE(sip::challenge::parse(R"(Basic realm="r")"));
}

TEST(Body, MultipartCarriesBinaryAndEmptyParts) {
    // Starts like a multipart delimiter and also holds a zero byte, a byte above 127 and an empty
    // line, so neither text handling nor a loose search for "--" would bring it back intact.
    const std::string binary = "\r\n--\0\xff\r\n\r\n"s;
    sip::message carrier;
    sip::set_body(carrier, {{"application", "a", binary}, {"application", "b", ""}, {"application", "sdp", "v=0\r\n"}});

    const sip::body read = sip::body::parse(carrier);
    ASSERT_EQ(read.parts.size(), 3u);
    EXPECT_EQ(read.parts[0].content, binary);
    // One comparison checks two things: the subtype is "b" and the content is empty.
    EXPECT_EQ(read.parts[1].subtype + read.parts[1].content, "b");
    EXPECT_TRUE(read.sdp);

    // Cuts into the end of the body, so parse() must notice that the multipart was not closed
    // instead of returning what it found.
    carrier.body.resize(carrier.body.size() - 6);
    EXPECT_THROW(sip::body::parse(carrier), sip::exception);
}

TEST(Sdp, MediaInheritFromTheSessionAndStaticTypesHaveNames) {
    const auto session = sip::sdp::session::parse(
        "v=0\nc=IN IP4 10.0.0.1\na=ptime:30\nm=audio 8000/2 RTP/AVP 8 99 101\na=fmtp:101 0-15\n"
        "a=rtpmap:101 telephone-event/8000/1\nm=video 0 RTP/AVP\nc=IN IP4 10.0.0.2/127\n");

    // Payload type 8 has no rtpmap and gets its name from the static table, 99 has neither and is
    // left out, and 101 is complete even though its fmtp comes before its rtpmap.
    EXPECT_THAT(session.media[0].codecs, ElementsAre(testing::FieldsAre(8, "PCMA", 8000, ""),
                                                     testing::FieldsAre(101, "telephone-event", 8000, "0-15")));
    // The first medium inherits the session's address; the second has its own, without the "/127".
    EXPECT_EQ(session.media[0].address + ' ' + session.media[1].address, "10.0.0.1 10.0.0.2");
    EXPECT_THAT(session.values(session.media[0], "ptime"), ElementsAre("30"));
    for (const char* bad : {"", "v=0\nm=audio 70000 RTP/AVP 0", "v=0\nm=audio", "v=0\nc=IN", "v=0\nx"})
        EXPECT_THROW(sip::sdp::session::parse(bad), sip::exception) << bad;
}

class Transactions : public testing::Test {
protected:
    // A request has status 0 and shows as "INVITE"; an answer shows as "180INVITE".
    static std::string kind(const sip::message& each) {
        return (each.status ? std::to_string(each.status) : "") + each.method_name;
    }

    // Empties the queue, so a second call in the same test sees only what came since.
    std::vector<std::string> passed_up() {
        std::vector<std::string> kinds;
        while (const auto each = stack.take()) kinds.push_back(kind(*each));
        return kinds;
    }

    // Declared before stack, whose transmit callback appends to it, so that it is built first and
    // destroyed last.
    std::vector<std::string> wire;
    // A T1 of 1 s makes the lifetime 64 s, which the timeout test counts on.
    sip::stack stack{1s, [this](const sip::message& sent) { wire.push_back(kind(sent)); }, [](const std::string&) {}};
    sip::message invite = read_all(invite_text)[0];
};

TEST_F(Transactions, ACancelWaitsForAProvisionalAnswerAndTheRefusalIsAcknowledged) {
    stack.send(invite);
    stack.send(sip::make_cancel(invite));
    EXPECT_THAT(wire, ElementsAre("INVITE"));

    // The 180 releases the held CANCEL. The first 487 is acknowledged and ends the transaction;
    // the second finds none and is dropped, so there is one ACK and one 487.
    stack.receive(sip::make_response(invite, 180));
    stack.receive(sip::make_response(invite, 487));
    stack.receive(sip::make_response(invite, 487));
    EXPECT_THAT(wire, ElementsAre("INVITE", "CANCEL", "ACK"));
    EXPECT_THAT(passed_up(), ElementsAre("180INVITE", "487INVITE"));
}

TEST_F(Transactions, RepeatsAndTheAckOfARefusalAreAbsorbedButAReusedBranchIsNew) {
    for (const int status : {486, 200}) {
        // The branch stays the same and only CSeq moves, to 6 and then 7, which must be enough to
        // make a new transaction.
        ++invite.cseq;
        stack.receive(invite);
        stack.receive(invite);
        const sip::message answer = sip::make_response(invite, status);
        stack.send(answer);
        stack.receive(sip::make_ack(invite, answer.to));
    }
    // The ACK passed up belongs to the 200; the one for the 486 is absorbed. Both end their
    // transaction, so no deadline is left.
    EXPECT_THAT(passed_up(), ElementsAre("INVITE", "INVITE", "ACK"));
    EXPECT_FALSE(stack.time_until_process());
}

TEST_F(Transactions, UnansweredRequestsDoNotPileUp) {
    // The 1025th INVITE finds 1024 entries and pushes out the first, so the earliest message
    // passed up is a 408 for CSeq 1.
    for (invite.cseq = 1; invite.cseq <= 1100; ++invite.cseq) stack.send(invite);
    const auto oldest = stack.take();
    ASSERT_TRUE(oldest);
    EXPECT_EQ(kind(*oldest) + std::to_string(oldest->cseq), "408INVITE1");
}

TEST_F(Transactions, SilenceEndsInATimeoutAndLeavesNothingBehind) {
    stack.receive(invite);
    stack.take();
    stack.send(sip::make_request(method::info, invite.to, invite.from));
    quib::sys::clock::advance(30s);
    stack.process();
    EXPECT_THAT(passed_up(), IsEmpty());

    // 30 s and 34 s make exactly the 64 s lifetime, and a deadline equal to now counts as expired.
    // The unanswered INVITE from the peer lapses silently; only the INFO sent from here yields a
    // 408.
    quib::sys::clock::advance(34s);
    EXPECT_EQ(stack.time_until_process(), 0s);
    stack.process();
    EXPECT_THAT(passed_up(), ElementsAre("408INFO"));
    EXPECT_FALSE(stack.time_until_process());
}

}  // namespace
