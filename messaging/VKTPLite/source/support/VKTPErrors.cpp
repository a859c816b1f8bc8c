#include "vktp/VKTPErrors.h"

namespace {

JXF_ERROR_CODE_TEXT(coloSelectionFailed, "VKTP.ColoSelectionFailed");
JXF_ERROR_CODE_TEXT(coloSelectionTimeout, "VKTP.ColoSelectionTimeout");
JXF_ERROR_CODE_TEXT(commonUnknownError, "VKTP.CommonUnknownError");
JXF_ERROR_CODE_TEXT(hiddenAliasOnlyLoginError, "VKTP.HiddenAliasOnlyLoginError");
JXF_ERROR_CODE_TEXT(hiddenAliasWithOIDLoginError, "VKTP.HiddenAliasWithOIDLoginError");
JXF_ERROR_CODE_TEXT(internalServerError, "VKTP.InternalServerError");
JXF_ERROR_CODE_TEXT(invalidLoginCredentials, "VKTP.InvalidLoginCredentials");
JXF_ERROR_CODE_TEXT(invalidState, "VKTP.InvalidState");
JXF_ERROR_CODE_TEXT(invalidUserID, "VKTP.InvalidUserID");
JXF_ERROR_CODE_TEXT(loginAtOtherPlace, "VKTP.LoginAtOtherPlace");
JXF_ERROR_CODE_TEXT(networkFailure, "VKTP.NetworkFailure");
JXF_ERROR_CODE_TEXT(operationCancelled, "VKTP.OperationCancelled");
JXF_ERROR_CODE_TEXT(palaverSystemBusy, "VKTP.PalaverSystemBusy");
JXF_ERROR_CODE_TEXT(portSelectorTimeout, "VKTP.PortSelectorTimeout");
JXF_ERROR_CODE_TEXT(proxyAuthenticationFailed, "VKTP.ProxyAuthenticationFailed");
JXF_ERROR_CODE_TEXT(serverClosedConnection, "VKTP.ServerClosedConnection");
JXF_ERROR_CODE_TEXT(transportConnectionFailure, "VKTP.TransportConnectionFailure");
JXF_ERROR_CODE_TEXT(userAccountIsLocked, "VKTP.UserAccountIsLocked");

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
