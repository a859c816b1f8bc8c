// The library's own error codes, for JXFError. They compare by address; each one's text is "VKTP." and its name.
#pragma once

#include "vktp/VKTPTypes.h"

VKTP_API extern const void* const VKTP_ColoSelectionFailed;
VKTP_API extern const void* const VKTP_ColoSelectionTimeout;
VKTP_API extern const void* const VKTP_CommonUnknownError;
VKTP_API extern const void* const VKTP_HiddenAliasOnlyLoginError;
VKTP_API extern const void* const VKTP_HiddenAliasWithOIDLoginError;
VKTP_API extern const void* const VKTP_InternalServerError;
VKTP_API extern const void* const VKTP_InvalidLoginCredentials;
VKTP_API extern const void* const VKTP_InvalidState;
VKTP_API extern const void* const VKTP_InvalidUserID;
VKTP_API extern const void* const VKTP_LoginAtOtherPlace;
VKTP_API extern const void* const VKTP_NetworkFailure;
VKTP_API extern const void* const VKTP_OperationCancelled;
VKTP_API extern const void* const VKTP_PalaverSystemBusy;
VKTP_API extern const void* const VKTP_PortSelectorTimeout;
VKTP_API extern const void* const VKTP_ProxyAuthenticationFailed;
VKTP_API extern const void* const VKTP_ServerClosedConnection;
VKTP_API extern const void* const VKTP_TransportConnectionFailure;
VKTP_API extern const void* const VKTP_UserAccountIsLocked;
