// Built with optimisation (see CMakeLists.txt), so that its literals are merged with every equal one.

#include <gmock/gmock.h>

#include <sstream>

#include "jxf/JXFError.h"
#include "vktp/VKTPErrors.h"

namespace {

TEST(Errors, AreTheirOwnCodesAndNotTheTextsThatTheyPrint) {
    const std::pair<const void*, const char*> codes[] = {
        {VKTP_ColoSelectionFailed, "VKTP.ColoSelectionFailed"},
        {VKTP_ColoSelectionTimeout, "VKTP.ColoSelectionTimeout"},
        {VKTP_CommonUnknownError, "VKTP.CommonUnknownError"},
        {VKTP_HiddenAliasOnlyLoginError, "VKTP.HiddenAliasOnlyLoginError"},
        {VKTP_HiddenAliasWithOIDLoginError, "VKTP.HiddenAliasWithOIDLoginError"},
        {VKTP_InternalServerError, "VKTP.InternalServerError"},
        {VKTP_InvalidLoginCredentials, "VKTP.InvalidLoginCredentials"},
        {VKTP_InvalidState, "VKTP.InvalidState"},
        {VKTP_InvalidUserID, "VKTP.InvalidUserID"},
        {VKTP_LoginAtOtherPlace, "VKTP.LoginAtOtherPlace"},
        {VKTP_NetworkFailure, "VKTP.NetworkFailure"},
        {VKTP_OperationCancelled, "VKTP.OperationCancelled"},
        {VKTP_PalaverSystemBusy, "VKTP.PalaverSystemBusy"},
        {VKTP_PortSelectorTimeout, "VKTP.PortSelectorTimeout"},
        {VKTP_ProxyAuthenticationFailed, "VKTP.ProxyAuthenticationFailed"},
        {VKTP_ServerClosedConnection, "VKTP.ServerClosedConnection"},
        {VKTP_TransportConnectionFailure, "VKTP.TransportConnectionFailure"},
        {VKTP_UserAccountIsLocked, "VKTP.UserAccountIsLocked"},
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
