#include "vktp/VKTPErrors.h"

namespace {

// Each code is an array of its own, and a writable one, which nothing writes. The compiler may give equal literals
// one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant array of
// its text, too; an error made from the text "VKTP.NetworkFailure" would then be the code whose text it repeats.
char coloSelectionFailed[] = "VKTP.ColoSelectionFailed";
char coloSelectionTimeout[] = "VKTP.ColoSelectionTimeout";
char commonUnknownError[] = "VKTP.CommonUnknownError";
char hiddenAliasOnlyLoginError[] = "VKTP.HiddenAliasOnlyLoginError";
char hiddenAliasWithOIDLoginError[] = "VKTP.HiddenAliasWithOIDLoginError";
char internalServerError[] = "VKTP.InternalServerError";
char invalidLoginCredentials[] = "VKTP.InvalidLoginCredentials";
char invalidState[] = "VKTP.InvalidState";
char invalidUserID[] = "VKTP.InvalidUserID";
char loginAtOtherPlace[] = "VKTP.LoginAtOtherPlace";
char networkFailure[] = "VKTP.NetworkFailure";
char operationCancelled[] = "VKTP.OperationCancelled";
char palaverSystemBusy[] = "VKTP.PalaverSystemBusy";
char portSelectorTimeout[] = "VKTP.PortSelectorTimeout";
char proxyAuthenticationFailed[] = "VKTP.ProxyAuthenticationFailed";
char serverClosedConnection[] = "VKTP.ServerClosedConnection";
char transportConnectionFailure[] = "VKTP.TransportConnectionFailure";
char userAccountIsLocked[] = "VKTP.UserAccountIsLocked";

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
