#include "vktp/VKTPErrors.h"

namespace {

// Each code is an array of its own, in a read-only section named for the codes. The compiler may give equal
// literals one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant
// array of its text, too, unless the array sits in a section of its own; an error made from the text
// "VKTP.NetworkFailure" would then be the code whose text it repeats. The application is handed the texts as `const
// char*`, so they stay where nothing can write them.
[[gnu::section(".rodata.error_codes")]] constexpr char coloSelectionFailed[] = "VKTP.ColoSelectionFailed";
[[gnu::section(".rodata.error_codes")]] constexpr char coloSelectionTimeout[] = "VKTP.ColoSelectionTimeout";
[[gnu::section(".rodata.error_codes")]] constexpr char commonUnknownError[] = "VKTP.CommonUnknownError";
[[gnu::section(".rodata.error_codes")]] constexpr char hiddenAliasOnlyLoginError[] = "VKTP.HiddenAliasOnlyLoginError";
[[gnu::section(".rodata.error_codes")]] constexpr char hiddenAliasWithOIDLoginError[] =
    "VKTP.HiddenAliasWithOIDLoginError";
[[gnu::section(".rodata.error_codes")]] constexpr char internalServerError[] = "VKTP.InternalServerError";
[[gnu::section(".rodata.error_codes")]] constexpr char invalidLoginCredentials[] = "VKTP.InvalidLoginCredentials";
[[gnu::section(".rodata.error_codes")]] constexpr char invalidState[] = "VKTP.InvalidState";
[[gnu::section(".rodata.error_codes")]] constexpr char invalidUserID[] = "VKTP.InvalidUserID";
[[gnu::section(".rodata.error_codes")]] constexpr char loginAtOtherPlace[] = "VKTP.LoginAtOtherPlace";
[[gnu::section(".rodata.error_codes")]] constexpr char networkFailure[] = "VKTP.NetworkFailure";
[[gnu::section(".rodata.error_codes")]] constexpr char operationCancelled[] = "VKTP.OperationCancelled";
[[gnu::section(".rodata.error_codes")]] constexpr char palaverSystemBusy[] = "VKTP.PalaverSystemBusy";
[[gnu::section(".rodata.error_codes")]] constexpr char portSelectorTimeout[] = "VKTP.PortSelectorTimeout";
[[gnu::section(".rodata.error_codes")]] constexpr char proxyAuthenticationFailed[] = "VKTP.ProxyAuthenticationFailed";
[[gnu::section(".rodata.error_codes")]] constexpr char serverClosedConnection[] = "VKTP.ServerClosedConnection";
[[gnu::section(".rodata.error_codes")]] constexpr char transportConnectionFailure[] = "VKTP.TransportConnectionFailure";
[[gnu::section(".rodata.error_codes")]] constexpr char userAccountIsLocked[] = "VKTP.UserAccountIsLocked";

}  // namespace

const void* const VKTP_ColoSelectionFailed = coloSelectionFailed;
const void* const VKTP_ColoSelectionTimeout = coloSelectionTimeout;
const void* const VKTP_CommonUnknownError = commonUnknownError;
const void* const VKTP_HiddenAliasOnlyLoginError = hiddenAliasOnlyLoginError;
const void* const VKTP_HiddenAliasWithOIDLoginError = hiddenAliasWithOIDLoginError;
const void* const VKTP_InternalServerError = internalServerError;
const void* const VKTP_InvalidLoginCredentials = invalidLoginCredentials;
const void* const VKTP_InvalidState = invalidState;
const void* const VKTP_InvalidUserID = invalidUserID;
const void* const VKTP_LoginAtOtherPlace = loginAtOtherPlace;
const void* const VKTP_NetworkFailure = networkFailure;
const void* const VKTP_OperationCancelled = operationCancelled;
const void* const VKTP_PalaverSystemBusy = palaverSystemBusy;
const void* const VKTP_PortSelectorTimeout = portSelectorTimeout;
const void* const VKTP_ProxyAuthenticationFailed = proxyAuthenticationFailed;
const void* const VKTP_ServerClosedConnection = serverClosedConnection;
const void* const VKTP_TransportConnectionFailure = transportConnectionFailure;
const void* const VKTP_UserAccountIsLocked = userAccountIsLocked;
