#include <array>

#include "helpers.h"
#include "relay/circular_buffer.h"
#include "wire/oturn.h"
#include "wire/stun.h"

namespace {

using p2p::as_bytes;
using p2p::as_text;

const std::string id = hex("01020304 05060708 090a0b0c 0d0e0f10");
const P2PCEAddress sender{0x0A000005, 4000};
const P2PCEAddress own{0xC0A80102, 5000};

std::string encoded(const P2PCEStunMessage& stun, std::string_view password = {}) {
    std::array<std::uint8_t, 2048> buffer;
    return std::string(as_text(P2PCEStun::encodeMessage(stun, buffer, password)));
}

std::string encoded(const OTurnMessage& relay, std::size_t room = 2048) {
    std::vector<std::uint8_t> buffer(room);
    return std::string(as_text(OTurn::encodeMessage(relay, buffer)));
}

std::optional<P2PCEStun::Response> respond(std::uint16_t type, const std::string& body) {
    return P2PCEStun::processRequest(P2PCEStun::parseMessage(as_bytes(message(type, body, id))).value(), sender, own);
}

TEST(Stun, KeepsTheOdditiesThatPeersExpect) {
    const P2PCEStunMessage stun{.type = 1, .username = "abcde", .xorOnly = true, .serverName = "s"};
    const std::string body = attribute(6, "abcde") + hex("0021") + attribute(0x22, "s");
    EXPECT_EQ(encoded(stun), message(1, body));
    EXPECT_EQ(encoded(stun, "key"), message(1, body + attribute(8, std::string(P2PCEStun::integrityFiller))));
}

TEST(Stun, RequestsCarryTheTestNumberAndAreOtherwiseUnpredictable) {
    const auto first = P2PCEStun::buildBindingRequest({}, true, false, 3);
    EXPECT_EQ(first.id[0], 3);
    EXPECT_NE(first.id, P2PCEStun::buildBindingRequest({}, true, false, 3).id);
    EXPECT_EQ(encoded(first).substr(20), attribute(3, hex("00000002")));
    EXPECT_EQ(encoded(P2PCEStun::buildBindingRequest({}, false, false, 1)).substr(20), attribute(3, hex("00000000")));
}

TEST(Stun, RefusesMalformedMessagesAndSaysWhy) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string(19, '\0'), "Bad message"},
        {message(1, "abcd").substr(0, 23), "doesn't match message size: 4 - 23"},
        {message(1, hex("0006")), "claims attribute is larger"},
        {message(1, hex("0006 0008 00000000")), "(attribute type=6)"},
        {message(1, attribute(1, hex("00010000"))), "hdrLen wrong for Address\nproblem parsing MappedAddress"},
        {message(1, attribute(5, hex("0002 0001 00000001"))), "ipv6 not supported\nproblem parsing ChangedAddress"},
        {message(1, attribute(0x50, hex("0007 0001 00000001"))), "bad address family: 7"},
        {message(1, attribute(3, "")), "Incorrect size for ChangeRequest"},
        {message(1, attribute(6, std::string(256, 'x'))), "String is too large"},
        {message(1, attribute(7, "abcde")), "Bad length string 5\nproblem parsing Password"},
        {message(1, attribute(8, "abcd")), "MessageIntegrity must be 20 bytes"},
        {message(1, attribute(9, "abc")), "problem parsing ErrorCode"},
        {message(1, attribute(9, std::string(261, 'x'))), "head on Error too large"},
        {message(1, attribute(10, std::string(20, 'x'))), "problem parsing UnknownAttribute"},
        {message(1, attribute(0x30, "abcd")), ""},
    };
    for (const auto& [bytes, reason] : cases) {
        testing::internal::CaptureStdout();
        const bool parsed = P2PCEStun::parseMessage(as_bytes(bytes)).has_value();
        EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr(reason));
        EXPECT_FALSE(parsed) << reason;
    }
    EXPECT_TRUE(
        P2PCEStun::parseMessage(as_bytes(message(1, attribute(0x8001, "odd") + attribute(9, std::string(260, 'x'))))));
}

TEST(Stun, AnswersABindingRequestWithTheSendersAddress) {
    const auto response = respond(1, attribute(3, hex("00000004")) + attribute(6, "user")).value();
    const std::string ours = hex("0001 1388 c0a80102");
    EXPECT_EQ(encoded(response.message),
              message(0x101,
                      attribute(1, hex("0001 0fa0 0a000005")) + attribute(4, ours) + attribute(5, ours) +
                          attribute(6, "user") + attribute(0x20, hex("0001 07a7 02070204")),
                      id));
    EXPECT_EQ(response.destination, sender);
    EXPECT_TRUE(response.changeIp);
    EXPECT_FALSE(response.changePort);
}

TEST(Stun, HonoursTheOptionsOfARequest) {
    const auto response = respond(1, attribute(2, hex("0001 0007 01020304")) + attribute(0x21, "") +
                                         attribute(6, "0a0b0c0d:" + std::string(59, 'x')));
    EXPECT_EQ(response->destination, (P2PCEAddress{0x01020304, 7}));
    EXPECT_FALSE(response->message.mappedAddress);
    EXPECT_EQ(response->message.reflectedFrom, (P2PCEAddress{0x0A0B0C0D, 0}));
}

TEST(Stun, AnswersOtherRequests) {
    const std::string integrity = attribute(8, std::string(20, 'x'));
    EXPECT_EQ(encoded(respond(1, integrity)->message),
              message(0x111, attribute(9, hex("0000 04 20") + "No UserName and contains MessageIntegrity")));
    EXPECT_EQ(respond(1, attribute(6, "test") + integrity)->message.errorCode->reason, "Unknown username. Try test");
    EXPECT_EQ(respond(1, attribute(6, "else") + integrity)->message.type, P2PCEStun::bindingResponse);

    const auto secret = respond(2, "")->message;
    EXPECT_THAT(*secret.username, testing::MatchesRegex("0a000005:[0-9a-f]{8}:[0-9a-f]{8}:" + *secret.password));
    EXPECT_EQ(secret.password->size(), 40);
    EXPECT_FALSE(respond(0x101, ""));
}

TEST(Stun, ServerTextsNeedAnAddress) {
    EXPECT_EQ(P2PCEStun::parseServerAddress("10.0.0.5"), (P2PCEAddress{sender.ip, 3478}));
    EXPECT_EQ(P2PCEStun::parseServerAddress("10.0.0.5:4000"), sender);
    EXPECT_FALSE(P2PCEStun::parseServerAddress("nowhere.invalid"));
}

TEST(RelayProtocol, RequestsHaveTheirAttributesInWireOrder) {
    const std::string token = attribute(0x1002, hex("746f6b65 6e000000"));
    const std::string session = attribute(0x1004, "sid1");
    const std::string port = attribute(0x1009, hex("00001388"));
    const std::string one = hex("00000001");
    const std::string forward = token + session + port + attribute(0x11, hex("0001 0fa0 0a000005"));
    using enum P2PCEConnectionName;

    EXPECT_EQ(encoded(OTurn::buildAllocate("token")),
              message(3, token + attribute(0x1003, one) + attribute(0x1001, hex("00000000")) + attribute(0x1000, one)));
    EXPECT_EQ(encoded(OTurn::buildOpenSession("token", unknown, 5000)), message(0x9003, token + port));
    EXPECT_EQ(encoded(OTurn::buildAssociate("token", "sid1", audio_rtp, 5000)),
              message(0x9006, token + session + attribute(0x1008, one) + port));
    EXPECT_EQ(encoded(OTurn::buildRemoteAssociate("token", "sid1", 5000, sender, false)), message(0x9000, forward));
    EXPECT_EQ(encoded(OTurn::buildRemoteAssociate("token", "sid1", 5000, sender, true)),
              message(0xFFFF, forward, std::string(16, '\xFF')));
}

TEST(RelayProtocol, RefusesToCutAnything) {
    // A text is padded to a multiple of four, and what a relay reads may have 511 bytes: 508 is the most it sends.
    const std::string longest = encoded(OTurn::buildAllocate(std::string(508, 't')));
    ASSERT_NE(longest, "");
    EXPECT_EQ(OTurn::decodeMessage(as_bytes(longest)).value().token, std::string(508, 't'));
    for (const std::size_t size : {509, 511, 512})
        EXPECT_EQ(encoded(OTurn::buildAllocate(std::string(size, 't'))), "") << size;
    EXPECT_EQ(encoded(OTurn::buildAllocate("token"), 55), "");
}

TEST(RelayProtocol, DecodesOnlyWhatARelayMaySend) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {attribute(0x8005, "odd") + attribute(0x13, "data") + attribute(0x100A, "12345678"), true},
        {attribute(9, std::string(517, 'x')), true},
        {attribute(9, std::string(518, 'x')), false},
        {attribute(9, "abc"), false},
        {attribute(0x1006, "text"), false},
        {attribute(0x1009, "1234"), false},
        {attribute(0x11, hex("0001 0001 00000001")), false},
        {attribute(0x1004, "abcde"), false},
        {attribute(0x1004, std::string(512, 'x')), false},
        {attribute(0x1000, "12345678"), false},
        {attribute(0x100B, "1234"), false},
        {hex("1004 0008 00000000"), false},
    };
    for (const auto& [body, good] : cases)
        EXPECT_EQ(OTurn::decodeMessage(as_bytes(message(0x103, body))).has_value(), good)
            << testing::PrintToString(body);
}

TEST(RelayProtocol, DumpsHideAnEchoedToken) {
    EXPECT_THAT(OTurn::hexDump(as_bytes(message(1, attribute(0x1002, "AAAA") + attribute(0x1004, "BBBB")))),
                testing::EndsWith("10 2 0 4 0 0 0 0 10 4 0 4 42 42 42 42 "));
}

using Result = P2PCECircularBuffer::Result;

TEST(RecordRing, GivesBackEveryRecordHoweverTheStreamIsCut) {
    std::vector<std::string> payloads;
    std::string stream;
    for (std::size_t size = 1; size <= 5120; size += 569) {
        for (std::size_t i = 0; i < size; ++i)
            (i ? payloads.back() : payloads.emplace_back()) += static_cast<char>(i * 7);
        stream += number16(0) + number16(size) + payloads.back();
    }
    for (const std::size_t chunk : {1, 3, 5120, 20000}) {
        P2PCECircularBuffer ring;
        std::vector<std::string> delivered;
        std::array<std::uint8_t, 5120> payload;
        for (p2p::byte_view rest = as_bytes(stream); !rest.empty();) {
            const auto piece = rest.first(std::min(chunk, rest.size()));
            rest = rest.subspan(piece.size() - ring.write(piece).size());
            for (std::size_t length = 0; ring.read(payload, length) == Result::record;)
                delivered.emplace_back(as_text(payload).substr(0, length));
        }
        EXPECT_EQ(delivered, payloads) << chunk;
    }
}

TEST(RecordRing, ReportsLengthsThatCannotBeRight) {
    for (const char* prefix : {"00000000", "00000009", "ffffffff"}) {
        P2PCECircularBuffer ring;
        ring.write(as_bytes(hex(prefix) + "123456789"));
        std::array<std::uint8_t, 8> payload;
        std::size_t length = 0;
        EXPECT_EQ(ring.read(payload, length), Result::badLength) << prefix;
    }
}

}  // namespace
