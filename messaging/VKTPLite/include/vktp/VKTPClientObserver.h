#pragma once

#include "vktp/VKTPIdentity.h"

/// What the library's connection to the server tells the service. Applications have no use for it.
class VKTP_API VKTPClientObserver : public virtual JXFObject {
public:
    virtual void onConnect(short port) = 0;
    virtual void onConnectionError(JXFError error) = 0;
    virtual void onDisconnect(JXFError error) = 0;
    /// A conversation's theme has changed, or has a message of its own.
    ///@{
    virtual void onReceiveBkdMessage(VKTPIdentityPtr target, VKTPIdentityPtr sender, JXFStringPtr bkdId,
                                     int bkdFlag) = 0;
    virtual void onReceiveBkd_RPCMessage(VKTPIdentityPtr target, VKTPIdentityPtr sender, JXFStringPtr bkdId, int flag,
                                         JXFStringPtr message) = 0;
    ///@}
    virtual void onReceiveAddressBookChanged(VKTPIdentityPtr identity, JXFStringPtr data, int flag) = 0;
    /// Every received message, before any of the three calls above.
    virtual void onReceiveMessage(VKTPMessagePtr message) = 0;
    virtual void onConnectionFeedback(JXFStringPtr name, unsigned value) = 0;
    virtual void onMessageSent(VKTPMessagePtr message) = 0;
    virtual void onMessageFailed(VKTPMessagePtr message, const JXFError& error) = 0;
    virtual void onResendMessage(VKTPMessagePtr message, VKTPIdentityPtr sender, VKTPIdentityPtr recipient) = 0;
    virtual void onResendMessage(VKTPMessagePtr message) = 0;
};
