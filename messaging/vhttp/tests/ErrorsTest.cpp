// Built with optimisation (see CMakeLists.txt), so that its literals are merged with every equal one.

#include <gmock/gmock.h>

#include <sstream>

#include "jxf/JXFError.h"
#include "vhttp/VHTTP.h"

namespace {

TEST(Errors, AreTheirOwnCodesAndNotTheTextsThatTheyPrint) {
    const std::pair<const void*, const char*> codes[] = {
        {VHTTPErrors::InvalidState, "VHTTP.InvalidState"},
        {VHTTPErrors::SecureChannelFailure, "VHTTP.SecureChannelFailure"},
    };
    for (const auto& [code, text] : codes) {
        std::ostringstream printed;
        printed << JXFError(code);
        EXPECT_EQ(printed.str(), text);
        // A literal that the linker may merge with every equal one.
        EXPECT_NE(JXFError(code), JXFError(text)) << text;
    }
}

}  // namespace
