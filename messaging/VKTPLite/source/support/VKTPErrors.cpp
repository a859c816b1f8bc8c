#include "vktp/VKTPErrors.h"

const void* const VKTP_ColoSelectionFailed = "VKTP.ColoSelectionFailed";
const void* const VKTP_ColoSelectionTimeout = "VKTP.ColoSelectionTimeout";
const void* const VKTP_CommonUnknownError = "VKTP.CommonUnknownError";
const void* const VKTP_HiddenAliasOnlyLoginError = "VKTP.HiddenAliasOnlyLoginError";
const void* const VKTP_HiddenAliasWithOIDLoginError = "VKTP.HiddenAliasWithOIDLoginError";
const void* const VKTP_InternalServerError = "VKTP.InternalServerError";
const void* const VKTP_InvalidLoginCredentials = "VKTP.InvalidLoginCredentials";
const void* const VKTP_InvalidState = "VKTP.InvalidState";
const void* const VKTP_InvalidUserID = "VKTP.InvalidUserID";
const void* const VKTP_LoginAtOtherPlace = "VKTP.LoginAtOtherPlace";
const void* const VKTP_NetworkFailure = "VKTP.NetworkFailure";
const void* const VKTP_OperationCancelled = "VKTP.OperationCancelled";
const void* const VKTP_PalaverSystemBusy = "VKTP.PalaverSystemBusy";
const void* const VKTP_PortSelectorTimeout = "VKTP.PortSelectorTimeout";
const void* const VKTP_ProxyAuthenticationFailed = "VKTP.ProxyAuthenticationFailed";
const void* const VKTP_ServerClosedConnection = "VKTP.ServerClosedConnection";
const void* const VKTP_TransportConnectionFailure = "VKTP.TransportConnectionFailure";
const void* const VKTP_UserAccountIsLocked = "VKTP.UserAccountIsLocked";
