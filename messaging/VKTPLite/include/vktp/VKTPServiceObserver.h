#pragma once

#include "vktp/VKTPLoginRecords.h"
#include "vktp/VKTPReliableMessagingRecords.h"

/// Pairs of a category and its mask, in the order in which the server sent them.
using VKTPPreferences = std::vector<std::pair<int, int>>;

/// How the application learns about its session. Calls come on the service's thread and may call the service.
///
/// A logon that has started ends in one of `onLogonFailure`, `onLogoff` and `onForcedLogoff`.
class VKTP_API VKTPServiceObserver : public virtual JXFObject {
public:
    /// The raw TCP connection is up; never called for HTTP.
    virtual void onConnect(short port) = 0;
    virtual void onPreloginData(JXFSharedPtr<VKTPPreloginData> data) = 0;
    /// The service is online.
    virtual void onUserLogin(VKTPIdentityPtr current, VKTPIdentityPtr user) = 0;
    virtual void onLogonFailure(JXFError error) = 0;
    /// The session has ended because the application asked for it.
    virtual void onLogoff() = 0;
    /// The server has ended the session, with its reason in `message`, or the connection was lost.
    virtual void onForcedLogoff(JXFError error, JXFStringPtr message) = 0;
    /// The server's challenge. Answer with VKTPService::continueLogon, now or later.
    virtual void onHELO(VKTPIdentityPtr identity, JXFStringPtr challenge) = 0;
    virtual void onAddressBookChanged(VKTPIdentityPtr identity, JXFStringPtr data, int flag) = 0;
    virtual void onNewUser() = 0;
    /// The message was handed to the network, which does not say that it arrived.
    virtual void onMessageSent(VKTPMessagePtr message) = 0;
    virtual void onMessageFailed(VKTPMessagePtr message, JXFError error) = 0;
    virtual void onPreferenceError(VKTPPreferences preferences) = 0;
    virtual void onPreference(VKTPPreferences preferences) = 0;
    /// News from reliable messaging about a sent message; `identifier` is its VKTPMessage::getMsgIdentifier.
    virtual void onRMNotification(VKTP_RMNotificationType type, VKTPMessagePtr message, unsigned identifier) = 0;
};
