#include "pat/PATRegex.h"

#include <gtest/gtest.h>

namespace {

struct Regex : testing::Test {
    PATRegex regex;
    JXFError error;
};

TEST_F(Regex, CapturesGroupsFromTheStartOn) {
    regex.compile("(\\w)=(\\d+)(x)?", 0, error);
    const auto text = JXFString::make("😀 a=1 é=22");

    const auto found = regex.match(text, 4, error);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->capturedString(0)->view(), "é=22");
    EXPECT_EQ(found->capturedString(2)->view(), "22");
    EXPECT_EQ(found->capturedString(3)->view(), "");
    EXPECT_FALSE(found->capturedString(4));
    EXPECT_FALSE(regex.match(text, 8, error));
    EXPECT_FALSE(regex.match(text, 99, error));
    EXPECT_FALSE(error.failed());
}

TEST_F(Regex, ReplacesWithLiteralText) {
    regex.compile("^\\s+|\\s+$", 0, error);
    const auto text = JXFString::make(" \ta b\r\n");
    unsigned count = 0;
    EXPECT_EQ(regex.replace(text, "$0", PATRegex::ReplaceAll, &count, error)->view(), "$0a b$0");
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(regex.replace(text, "", PATRegex::ReplaceFirst, nullptr, error)->view(), "a b\r\n");
}

TEST_F(Regex, GivesUpOnAHostileText) {
    regex.compile("\\s+$", 0, error);
    const auto text = JXFString::make(std::string(1'000'000, ' ') + '.');
    EXPECT_TRUE(*regex.replace(text, "", PATRegex::ReplaceAll, nullptr, error) == *text);
    EXPECT_EQ(error, JXFCommonErrors::FND_commonUnknownError);
}

TEST_F(Regex, RefusesABadPattern) {
    const char* reason = nullptr;
    regex.compile("(", 0, error, &reason);
    EXPECT_STREQ(reason, "U_REGEX_MISMATCHED_PAREN");

    JXFError later;
    EXPECT_FALSE(regex.match(JXFString::make("("), 0, later));
    EXPECT_EQ(later, JXFCommonErrors::FND_commonInvalidParameter);
}

}  // namespace
