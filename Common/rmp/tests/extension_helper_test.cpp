/*
 * Checks how entries and the items inside their values are stored, found, merged and carried
 * through the C records, and what the custom params and proxy conversions leave out. Entries come
 * back sorted by name, with equal names in the order they were added, so the expected lists can
 * differ from the order of the input.
 */
#include <gmock/gmock.h>

#include "rmp/custom_params.h"
#include "rmp/proxy_info.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::Pair;

orsolo_extension_helper make(std::initializer_list<std::pair<std::string, std::string>> entries) {
    orsolo_extension_helper helper;
    // With add, a repeated name would lose its second value before the test began.
    for (const auto& [name, value] : entries) helper.add_entry(value, name);
    return helper;
}

TEST(ExtensionHelper, KeepsRepeatedNamesInOrderThroughTheCForm) {
    // The s suffix keeps the zero byte and what follows; a plain literal would be cut to "1".
    const auto original = make({{"sid1", "s"}, {"candidate", "2"}, {"candidate", "1\0binary"s}});

    const orsolo_extension_helper copy(original.get_list());

    EXPECT_THAT(copy, ElementsAre(Pair("candidate", "2"), Pair("candidate", "1\0binary"s), Pair("sid1", "s")));
    // The pointer leads into the array that copy holds, so it stays good after the temporary list
    // is gone.
    EXPECT_EQ(vokla::to_string(vokla::find_key_value("candidate", copy.get_list())->value), "2");
    EXPECT_EQ(vokla::find_key_value("Candidate", copy.get_list()), nullptr);
    EXPECT_EQ(orsolo_extension_helper().get_list().entries, nullptr);
}

TEST(ExtensionHelper, AddAllSkipsKnownNamesAndAppendDoesNot) {
    auto merged = make({{"a", "mine"}});
    auto appended = merged;
    const auto other = make({{"a", "theirs"}, {"b", "1"}, {"b", "2"}});

    merged.add_all(other);
    appended.append(other);

    // Both b entries arrive, because add_all compares names with what merged held before the call.
    EXPECT_THAT(merged, ElementsAre(Pair("a", "mine"), Pair("b", "1"), Pair("b", "2")));
    EXPECT_THAT(appended, ElementsAre(Pair("a", "mine"), Pair("a", "theirs"), Pair("b", "1"), Pair("b", "2")));
}

TEST(ExtensionHelper, AWholeValueForAKnownNameChangesNothingAndAnItemJoinsTheFirst) {
    orsolo_extension_helper helper;
    EXPECT_TRUE(helper.add("a", "O-X"));
    EXPECT_TRUE(helper.add("b", "O-X"));
    EXPECT_TRUE(helper.add("b", "O-X", "p"));
    EXPECT_FALSE(helper.add("c", ""));
    EXPECT_THAT(helper, ElementsAre(Pair("O-X", "a; p=b")));
    // Three successful adds made one entry: the second changed nothing and the third extended the
    // first.
    EXPECT_EQ(helper.get_list().count, 1);

    EXPECT_TRUE(helper.add_entry("c", "O-X"));
    EXPECT_THAT(helper, ElementsAre(Pair("O-X", "a; p=b"), Pair("O-X", "c")));
}

TEST(ExtensionHelper, FindsItemsOnlyByTheirWholeName) {
    orsolo_extension_helper helper;
    helper.add(64, "fmtp", "bitrate");
    helper.add(8, "fmtp", "rate");
    helper.add("none", "fmtp", "mode");
    EXPECT_THAT(helper, ElementsAre(Pair("fmtp", "bitrate=64; rate=8; mode=none")));

    std::int32_t value = -1;
    // The text "ate=" occurs in both bitrate and rate, but each time after an r, which is no
    // separator.
    EXPECT_FALSE(helper.get(value, "fmtp", "ate"));
    // The item exists, so get succeeds, but "none" gives no number and the -1 set above stays.
    EXPECT_TRUE(helper.get(value, "fmtp", "mode"));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(helper.get(value, "fmtp", "rate"));
    EXPECT_EQ(value, 8);
}

TEST(ExtensionHelper, ThePstnItemOverridesTheHandlingItem) {
    EXPECT_TRUE(vokla::is_pstn_call(make({{"O-PSTN-Info", "pstn-handling=YES"}})));
    // The yes of pstn-handling is not read, since pstn is present and says no.
    EXPECT_FALSE(vokla::is_pstn_call(make({{"O-PSTN-Info", "pstn=no; pstn-handling=yes"}})));
    EXPECT_FALSE(vokla::is_pstn_call({}));
}

TEST(CustomParams, LineBreaksNeverReachAHeaderButMayStandInABodyPartAndRepeatedHeadersStay) {
    rmp::custom_params sent;
    sent.params = make({{"part", "a\r\nb"}});
    // The break is tried in a value and in a name, and either one drops the whole header.
    sent.headers =
        make({{"O-Good", "1"}, {"O-Cookie", "x\r\nVia: evil"}, {"O-Zero", "a\0b"s}, {"O\n", "1"}, {"O-Good", "2"}});

    const rmp::custom_params received(sent.get());

    EXPECT_EQ(received.params, sent.params);
    EXPECT_THAT(received.headers, ElementsAre(Pair("O-Good", "1"), Pair("O-Good", "2")));
}

TEST(ProxyInfo, IgnoresTheOtherFieldsOfADirectConnection) {
    // The length of 3 is shorter than the text, so only "abc" may be read, and the -1 stands for
    // an empty user.
    vokla_proxy_info plain{VOKLA_PROXY_NONE, {3, "abcdef"}, 1080, {-1, "x"}};
    EXPECT_EQ(proxy_info(plain).address, "");

    plain.type = VOKLA_PROXY_SOCKS5;
    const proxy_info proxy(plain);
    EXPECT_EQ(proxy.address, "abc");
    // An empty text goes back to the C form as a null pointer.
    EXPECT_EQ(proxy.get_c_form().user.text, nullptr);
}

}  // namespace
