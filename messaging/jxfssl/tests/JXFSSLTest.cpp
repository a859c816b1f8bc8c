#include "jxfssl/JXFSSL.h"

#include <gtest/gtest.h>

namespace {

const unsigned char abc[] = {'a', 'b', 'c'};

TEST(JXFSSLHash, BothTypesGiveThePublishedSha256Value) {
    JXFSSLLib::jxfInit();
    const std::string_view published("\xba\x78\x16\xbf\x8f\x01\xcf\xea\x41\x41\x40\xde\x5d\xae\x22\x23"
                                     "\xb0\x03\x61\xa3\x96\x17\x7a\x9c\xb4\x10\xff\x61\xf2\x00\x15\xad",
                                     32);
    for (const auto type : {JXFSSLHash::LoginDigest, JXFSSLHash::SessionDigest}) {
        JXFError error;
        EXPECT_EQ(JXFSSLHash::hash(abc, sizeof abc, type, error)->view(), published);
        EXPECT_FALSE(error.failed());
    }
}

TEST(JXFSSLHash, RefusesAnUnknownType) {
    JXFError error;
    EXPECT_FALSE(JXFSSLHash::hash(abc, sizeof abc, JXFSSLHash::Type{7}, error));
    EXPECT_EQ(error, JXFCommonErrors::FND_commonInvalidParameter);
}

}  // namespace
