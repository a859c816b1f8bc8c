#include "vktp/VKTPErrors.h"

namespace {

// Each code is an array of its own. The compiler may give equal literals one address, and an error made from the
// text "VKTP.NetworkFailure" would then be the constant whose text it repeats.
constexpr char coloSelectionFailed[] = "VKTP.ColoSelectionFailed";
constexpr char coloSelectionTimeout[] = "VKTP.ColoSelectionTimeout";
constexpr char commonUnknownError[] = "VKTP.CommonUnknownError";
constexpr char hiddenAliasOnlyLoginError[] = "VKTP.HiddenAliasOnlyLoginError";
constexpr char hiddenAliasWithOIDLoginError[] = "VKTP.HiddenAliasWithOIDLoginError";
constexpr char internalServerError[] = "VKTP.InternalServerError";
constexpr char invalidLoginCredentials[] = "VKTP.InvalidLoginCredentials";
constexpr char invalidState[] = "VKTP.InvalidState";
constexpr char invalidUserID[] = "VKTP.InvalidUserID";
constexpr char loginAtOtherPlace[] = "VKTP.LoginAtOtherPlace";
constexpr char networkFailure[] = "VKTP.NetworkFailure";
constexpr char operationCancelled[] = "VKTP.OperationCancelled";
constexpr char palaverSystemBusy[] = "VKTP.PalaverSystemBusy";
constexpr char portSelectorTimeout[] = "VKTP.PortSelectorTimeout";
constexpr char proxyAuthenticationFailed[] = "VKTP.ProxyAuthenticationFailed";
constexpr char serverClosedConnection[] = "VKTP.ServerClosedConnection";
constexpr char transportConnectionFailure[] = "VKTP.TransportConnectionFailure";
constexpr char userAccountIsLocked[] = "VKTP.UserAccountIsLocked";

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
