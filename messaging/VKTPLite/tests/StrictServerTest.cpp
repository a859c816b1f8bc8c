// The fake server's side of the wire format: it reports every deviation in what a client sends, and the library
// copes with what servers seldom say.

#include "fixture/Messaging.h"
#include "test_support/waiting.h"

namespace {

using namespace std::string_literals;
using fake::encode;
using fake::frame;
using fake::parsePacket;
using testing::ElementsAre;
using testing::HasSubstr;

/// A client of its own, which greets the server as alice and then says what a case gives.
class StrictServer : public testing::Test {
protected:
    StrictServer() {
        previous_ = fake::setViolationHandler([this](const std::string& what) { heard_.put(what); });
    }
    ~StrictServer() override {
        server_.reset();
        fake::setViolationHandler(previous_);
    }

    test_support::tcp_stream greeted() const {
        auto stream = test_support::tcp_stream::connect(server_->where());
        stream.write(encode(parsePacket("87/0 CURRENT_ID=alice")));
        stream.read_some();
        return stream;
    }
    std::string firstViolation() { return heard_.take(); }

    fake::Packet portCheck{76, 0};

private:
    fake::ViolationHandler previous_;
    test_support::mailbox<std::string> heard_;

protected:
    std::optional<fake::MessagingServer> server_{std::in_place};
};

fake::Packet withHeader(fake::Packet packet, std::uint16_t version, std::uint16_t vendorId) {
    packet.version = version;
    packet.vendorId = vendorId;
    return packet;
}

}  // namespace

TEST_F(StrictServer, ReportsEveryDeviationFromTheWireFormat) {
    const std::string ackFields = "CURRENT_ID=alice TARGET_USER=bob START_OF_LIST=430 MSG_ACK=";
    const std::string login = "84/1515563605 CURRENT_ID=alice USER_NAME=alice CAPABILITY_MATRIX=786432 ";
    const struct {
        std::string bytes;
        const char* fault;
    } cases[] = {
        {encode(withHeader(portCheck, 15, 0)), "version 15"},
        {encode(withHeader(portCheck, 16, 3)), "vendor id 3"},
        {encode({5001, 0}), "command 5001"},
        {frame(portCheck, "1x\xC0\x80v\xC0\x80"), "not a decimal number: '1x'"},
        {frame(portCheck, "01\xC0\x80v\xC0\x80"), "not a decimal number: '01'"},
        {frame(portCheck, "\xC0\x80v\xC0\x80"), "not a decimal number: ''"},
        {frame(portCheck, "14\xC0\x80v"), "field 14 has no separator after its value"},
        {frame(portCheck, "14\xC0\x80v\xC0\x80trailing"), "bytes after the last field"},
        {frame(portCheck, std::string(fake::largestBody + 1, 'x')), "a body of 10001 bytes"},
        {"VKTQ" + encode(portCheck).substr(4), "does not go on with a packet header"},
        {encode(parsePacket(login + "ACTIVE_ID=alice")), "expected field 2 at position 4"},
        {encode(parsePacket("84/0 CURRENT_ID=alice")), "a login with status 0"},
        {encode(parsePacket("84/12 CURRENT_ID=bob USER_NAME=bob")), "a login as 'bob' after a HELO as 'alice'"},
        {encode(parsePacket(login + "ACTIVE_ID=alice ACTIVE_ID=2")), "expected field 2 = '1', not '2'"},
        {encode(parsePacket(login + "ACTIVE_ID=alice ACTIVE_ID=1 COOKIE=plain")), "a cookie as name, tab and value"},
        {encode(parsePacket(login + "ACTIVE_ID=alice ACTIVE_ID=1 MSG=x")), "expected no field 14 there"},
        {encode(parsePacket("6/0 CURRENT_ID=alice MSG=hi")), "field 5 once and not empty, not 0 times"},
        {encode(parsePacket("6/0 CURRENT_ID=alice TARGET_USER=bob MSG_SEQ=12")), "at most one field 429"},
        {encode(parsePacket("6/0 CURRENT_ID=alice TARGET_USER=bob RESEND_COUNT=0")), "field 450 only with"},
        {encode(parsePacket("6/0 CURRENT_ID=mallory TARGET_USER=bob")), "a message from another user"},
        {encode(parsePacket("251/0 CURRENT_ID=alice TARGET_USER=bob MSG_ACK=0000000000000001")),
         "expected field 302 at position 2"},
        {encode(parsePacket("251/0 " + ackFields + "xyz END_OF_LIST=430")), "to be 16 hexadecimal digits"},
        {encode(parsePacket("251/0 " + ackFields + "0000000000000001 END_OF_LIST=430 RESEND_COUNT=one")),
         "a decimal field 450"},
        {encode(parsePacket("251/0 " + ackFields + "0000000000000001 END_OF_LIST=430 MSG=x")),
         "expected no field 14 there"},
    };
    for (const auto& [bytes, fault] : cases) {
        const auto stream = greeted();
        stream.write(bytes);
        EXPECT_THAT(firstViolation(), HasSubstr(fault));
    }
    EXPECT_THAT(server_->violations(), testing::SizeIs(std::size(cases)));
}

TEST_F(StrictServer, TheSessionIdIsZeroOnlyUntilTheClientHasUsedItsOwn) {
    const auto stream = test_support::tcp_stream::connect(server_->where());
    stream.write(encode(portCheck));
    const std::string answer = stream.read(20);
    fake::PacketReader reader;
    reader.feed(answer);
    const std::uint32_t own = reader.next()->sessionId;

    for (const std::uint32_t sessionId : {own, 0u, own + 1}) {
        fake::Packet packet = portCheck;
        packet.sessionId = sessionId;
        stream.write(encode(packet));
    }
    EXPECT_THAT(firstViolation(), HasSubstr("session id 0 on the connection of session " + std::to_string(own)));
    EXPECT_THAT(firstViolation(), HasSubstr("session id " + std::to_string(own + 1)));
}

using RareSayings = MessagingTest;

TEST_F(RareSayings, AnswersToLogoffAndPingsAndABodyOverTheReceiversLimitInOnePacket) {
    alice.logOn();
    bob.logOn();
    // The receiver logs a body over 9,980 bytes as invalid, and still takes it.
    const std::string line(9'980, 'x');
    server.send("alice", {OES_USER_HAS_MSG, OES_STATUS_NOTIFY, {{VKTP_FLD_SENDER, "bob"}, {VKTP_FLD_MSG, line}}});
    EXPECT_THAT(alice.awaitLines(1), ElementsAre(line));

    EXPECT_THAT(requestsOf(alice, [] { advance(1h); }), testing::Contains("18/0"));
    EXPECT_TRUE(alice.service->isConnected());
    alice.logOff();
    EXPECT_EQ(std::ranges::count(alice.session->events, "logoff"), 1);
}
