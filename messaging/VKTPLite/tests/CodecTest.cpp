#include "codec/VKTPWireFormat.h"
#include "fixture/Messaging.h"
#include "support/VKTPLogging.h"

namespace {

using namespace std::string_literals;
using enum VKTPHeaderByteOrder;
using testing::HasSubstr;
using testing::Not;

/// Writes "|" for the separator.
std::string wire(std::string_view body) {
    std::string bytes;
    for (const char byte : body) bytes += byte == '|' ? "\xC0\x80" : std::string(1, byte);
    return bytes;
}

VKTPMessagePtr decode(std::string_view body, VKTPMessagePtr message = jxfMake<VKTPMessage>(), std::uint16_t command = 6,
                      bool append = false) {
    const std::string bytes = wire(body);
    message->setFromData({.length = static_cast<std::uint16_t>(bytes.size()), .command = command}, bytes.data(), append,
                         nullptr, 0);
    return message;
}

VKTPMessagePtr withBodySize(std::size_t size) {
    return messageOf(fake::Packet(6, 0, {{1, std::string(size - 5, 'x')}}));
}

TEST(Codec, WritesTheHeaderInEachByteOrder) {
    const auto message = messageOf("258/-2 CURRENT_ID=alice USER_NAME= MSG=hi");
    message->setVersion(0x0304);
    message->setVendorID(0x0506);
    message->setSessionID(0xA1B2C3D4);
    const std::string big[] = {"VKTP", "\3\4\5\6", "\0\x17\1\2\xFF\xFF\xFF\xFE\xA1\xB2\xC3\xD4"s};
    const std::string little[] = {"PTKV", "\4\3\6\5", "\x17\0\2\1\xFE\xFF\xFF\xFF\xD4\xC3\xB2\xA1"s};
    const std::pair<VKTPHeaderByteOrder, std::string> cases[] = {
        {Network, big[0] + big[1] + big[2]},
        {Host, little[0] + little[1] + little[2]},
        {NetworkIdentification, big[0] + big[1] + little[2]},
        {HostIdentification, big[0] + little[1] + big[2]},
    };
    for (const auto& [order, header] : cases)
        EXPECT_EQ(message->makePacket(order, 0)->view(), header + wire("1|alice|0||14|hi|"));

    const VKTPMessageHeader read = readHeader(cases[0].second);
    EXPECT_EQ(std::tuple(read.version, read.vendorId, read.length, read.command, read.status, read.sessionId),
              std::tuple(0x0304, 0x0506, 23, 258, -2, 0xA1B2C3D4));
}

TEST(Codec, RefusesBodiesThatAreTooLongOrCouldForgeFields) {
    EXPECT_EQ(withBodySize(10000)->makePacket(Network, 10000)->length(), 10020u);
    EXPECT_FALSE(withBodySize(10001)->makePacket(Network, 10000));
    EXPECT_TRUE(withBodySize(65535)->makePacket(Network, 0));
    EXPECT_FALSE(withBodySize(65536)->makePacket(Network, 0));

    const auto forged = VKTPMessage::make(OES_USER_HAS_MSG);
    forged->appendField(VKTP_FLD_MSG, jxfMake<JXFString>(wire("hi|4|admin").c_str()));
    EXPECT_FALSE(forged->makePacket(Network, 0));

    EXPECT_TRUE(withBodySize(8973)->testAppendField(7, text("x")));
    EXPECT_FALSE(withBodySize(8974)->testAppendField(7, text("x")));
}

TEST(Codec, TellsTheSizeThatACallersBufferNeeds) {
    char buffer[30];
    unsigned size = 29;
    EXPECT_FALSE(withBodySize(10)->makePacket(buffer, size, Network));
    EXPECT_EQ(size, 30u);
    EXPECT_TRUE(withBodySize(10)->makePacket(buffer, size, Network));
    EXPECT_EQ(std::string_view(buffer, size).substr(20), wire("1|xxxxx|"));
}

TEST(Codec, DecodesWhatItCanOfABody) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "6/0"},
        {"1|a|1||14|b|", "6/0 CURRENT_ID=a CURRENT_ID= MSG=b"},
        {"1|a|14|unterminated", "6/0 CURRENT_ID=a"},
        {"key|a|12x|b|", "6/0 USER_NAME=a IP_ADDRESS=b"},
        {"1|a\0\0|2|b|"s, "6/0 CURRENT_ID=a ACTIVE_ID=b"},
        {"1|a|\0002|b|"s, "6/0 CURRENT_ID=a"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(show(decode(body)), expected);
}

TEST(Codec, RefusesABodyWhoseValueHasBytesAfterAZeroByte) {
    // Cut at the zero, "bob\0x" would be bob.
    for (const std::string& body : {"7|bob\0x|"s, "1|a|7|bob\0\0x|"s, "7|\0bob|"s}) {
        const std::string bytes = wire(body);
        EXPECT_FALSE(jxfMake<VKTPMessage>()->setFromData({.length = static_cast<std::uint16_t>(bytes.size())},
                                                         bytes.data(), false, nullptr, 0))
            << show(decode(body));
    }
}

TEST(Codec, JoinsAFurtherBodyByTheCommandsRule) {
    EXPECT_EQ(show(decode("1|me|0|me|7|b|", messageOf("1/0 BUDDY=a"), 1, true)), "1/0 BUDDY=a BUDDY=b");
    EXPECT_EQ(show(decode("87|b|87|c|", messageOf("85/0 BUDDY_LIST=a"), 85, true)), "85/0 BUDDY_LIST=ab BUDDY_LIST=c");
    EXPECT_EQ(show(decode("87|b|", messageOf("85/0 BUDDY_LIST="), 85, true)), "85/0 BUDDY_LIST=b");
    EXPECT_EQ(show(decode("88|b|", messageOf("85/0 BUDDY_LIST=a"), 85, true)), "85/0 BUDDY_LIST=a IGNORE_LIST=b");
    EXPECT_EQ(show(decode("1|me|", messageOf("1/0"), 1, true)), "1/0 CURRENT_ID=me");
}

TEST(Codec, FindsTheRecordsOfNestedLists) {
    const auto message = messageOf(
        fake::Packet(OES_BUDDY_LIST, 0,
                     fake::list(VKTP_FLD_GROUPS_RECORD_LIST,
                                {fake::list(VKTP_FLD_BUDDIES_RECORD_LIST, {{{VKTP_FLD_BUDDY, "a"}}, {}}), {}})));
    EXPECT_EQ(message->makePacket(Network, 0)->view().substr(20),
              wire("302|318|300|318|302|319|300|319|7|a|301|319|300|319|301|319|303|319|301|318|300|318|301|318|"
                   "303|318|"));

    const auto ranges = [](const JXFSharedPtr<VKTPMessageList>& list) {
        std::vector<std::pair<int, int>> found{{list->begin(), list->end()}};
        for (const auto& record : list->records()) found.emplace_back(record->begin(), record->end());
        return found;
    };
    using Ranges = std::vector<std::pair<int, int>>;
    EXPECT_EQ(ranges(message->getFieldList(0)), (Ranges{{1, 12}, {2, 9}, {11, 11}}));
    EXPECT_EQ(ranges(message->getFieldList(2)), (Ranges{{3, 8}, {4, 5}, {7, 7}}));
    EXPECT_EQ(ranges(message->getFieldList(1)), (Ranges{{-1, -1}}));
    EXPECT_EQ(
        ranges(
            messageOf("0/0 START_OF_LIST=1 END_OF_RECORD=1 START_OF_RECORD=1 START_OF_RECORD=1 BUDDY=a END_OF_RECORD=1")
                ->getFieldList(0)),
        (Ranges{{1, -1}, {4, 5}}));
}

TEST(Codec, LookupsFollowEveryChangeOfTheFields) {
    const auto message = messageOf("6/0 CURRENT_ID=a TARGET_USER=b CURRENT_ID=c");
    EXPECT_EQ(show(message->getField(1)), "a");
    EXPECT_EQ(show(message->getField(9)), "");
    EXPECT_EQ(message->renameFieldType(1, 4, false), 1u);
    EXPECT_EQ(show(message->getField(1)), "c");
    EXPECT_TRUE(message->deleteField(5));
    EXPECT_FALSE(message->deleteField(5));

    const auto other = VKTPMessage::make(OES_PING);
    other->appendFieldData(14, message->getFieldData(4));
    other->getFieldDataAt(0)->concatenate(reinterpret_cast<const unsigned char*>("!"), 1);
    EXPECT_EQ(show(message), "6/0 SENDER=a! CURRENT_ID=c");
    EXPECT_THROW(message->getFieldValueAt(2), std::out_of_range);
}

TEST(Codec, BuffersCompareByLengthAndReadRawIntegers) {
    const auto buffer = [](std::string_view bytes) { return jxfMake<VKTPBuffer>(bytes); };
    EXPECT_EQ(buffer("z")->compare(buffer("aa")), -1);
    EXPECT_EQ(buffer("\xF0")->compare(buffer("a")), 1);
    EXPECT_EQ(buffer("")->compare(nullptr), -1);
    EXPECT_EQ(buffer("1234")->asInteger(), 0x34333231);
    EXPECT_EQ(buffer("123")->asInteger(), 0);
}

TEST(Codec, PrintsNamesAndMasksSecrets) {
    EXPECT_EQ(show(messageOf("251/-3 INVITOR_NAME=a 95=b LOGIN_T_COOKIE=secret")->printPacket(0)),
              "VKTP Packet (Version 16):\n"
              "    command: 251 (251), status: OES_STATUS_DUPLICATE (-3)\n"
              "    VKTP_FLD_INVITOR_NAME|MSG_FLD_PHONE_GATEWAY_CALL_LEN (50): a\n"
              "    95 (95): b\n"
              "    VKTP_FLD_LOGIN_T_COOKIE (278): ***\n");
    EXPECT_EQ(maskBody(wire("14|6|1|a|59|secret|307|cut off")), wire("14|6|1|a|59|***|307|***"));

    const std::string unframed = wire("tail of a secret|14|hello|277|secret|1|a|VKTP....7307|secret");
    EXPECT_THAT(maskUnframed(unframed), testing::AllOf(HasSubstr("hello"), Not(HasSubstr("secret"))));
}

}  // namespace
