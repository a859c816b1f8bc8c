// Built with optimisation (see CMakeLists.txt), so that its literals are merged with every equal one.

#include <gmock/gmock.h>

#include "jxf_fixture/ErrorCodes.h"
#include "vhttp/VHTTP.h"

namespace {

TEST(Errors, AreTheirOwnCodesAndNotTheTextsThatTheyPrint) {
    const jxf_fixture::CodeAndText codes[] = {
        {VHTTPErrors::InvalidState, "VHTTP.InvalidState"},
        {VHTTPErrors::SecureChannelFailure, "VHTTP.SecureChannelFailure"},
    };
    // Literals that the linker may merge with every equal one.
    EXPECT_THAT(jxf_fixture::codesNotTheirOwn(codes), testing::IsEmpty());
}

}  // namespace
