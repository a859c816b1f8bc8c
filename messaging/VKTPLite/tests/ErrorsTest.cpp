// Built with optimisation (see CMakeLists.txt), so that its literals are merged with every equal one.

#include <gmock/gmock.h>

#include "jxf_fixture/ErrorCodes.h"
#include "vktp/VKTPErrors.h"

namespace {

TEST(Errors, AreTheirOwnCodesAndNotTheTextsThatTheyPrint) {
    const jxf_fixture::CodeAndText codes[] = {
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
    // Literals that the linker may merge with every equal one.
    EXPECT_THAT(jxf_fixture::codesNotTheirOwn(codes), testing::IsEmpty());
}

}  // namespace
