#pragma once

#include "transport/INetworkControllerNotifier.h"
#include "vktp/VKTPConnectionState.h"
#include "vktp/VKTPReliableMessagingRecords.h"

class VKTPService;

class VKTPReliableMessagingObserver : public virtual JXFObject {
public:
    virtual void onRMNotification(VKTP_RMNotificationType type, VKTPMessagePtr message, unsigned identifier) = 0;
};

/// One service's reliable messaging, as the service, its connections and its modules see it. It numbers,
/// acknowledges, resends and orders instant messages; every other message only passes through.
///
/// Apart from the registry, everything runs on the service's run loop.
class VKTPReliableMessaging : public virtual JXFObject {
public:
    static JXFSharedPtr<VKTPReliableMessaging> make(const JXFWeakPtr<VKTPService>& service);

    /// The process-wide registry, by the service's instance id. An id keeps its first engine. Any thread.
    ///@{
    static void registerInstance(unsigned instanceId, const JXFSharedPtr<VKTPReliableMessaging>& engine);
    static void unregisterInstance(unsigned instanceId);
    static JXFSharedPtr<VKTPReliableMessaging> getInstance(unsigned instanceId);
    ///@}

    // From the service
    virtual void setObserver(const JXFWeakPtr<VKTPReliableMessagingObserver>& observer) = 0;
    /// Takes its logger and its settings from the service's configuration.
    virtual void logon(const JXFStringPtr& userName) = 0;
    /// Called before the modules hear of the change. What it hands to `packetReceived` reaches them first.
    virtual void connectionStateChanged(VKTP_ConnectionState state) = 0;
    /// The service is offline and will not log on again by itself: each instant message that waits for the next logon
    /// is reported as unacknowledged, and forgotten.
    virtual void sessionEnded() = 0;
    virtual void setReliableMessagingSettings(const JXFSharedPtr<VKTPReliableMessagingSettings>& settings) = 0;
    /// The figures since the previous call.
    virtual JXFSharedPtr<VKTPReliableMessagingStats> getReliableMessagingStats() = 0;

    // From the connections. Adding or removing one twice does no harm.
    virtual bool addNotifier(const JXFWeakPtr<INetworkControllerNotifier>& notifier, unsigned notifierId) = 0;
    virtual bool removeNotifier(const JXFWeakPtr<INetworkControllerNotifier>& notifier, unsigned notifierId) = 0;
    virtual void send(unsigned notifierId, const VKTPMessagePtr& message) = 0;
    /// True when the message was handed on at once.
    virtual bool receiveMessage(unsigned notifierId, const VKTPMessagePtr& message) = 0;
    /// Takes back a message that its connection could not send. True when it has taken the message over, which then
    /// has its outcome from here: sent on, or kept for the next logon.
    virtual bool sendMessageToDefaultNotifier(unsigned notifierId, const VKTPMessagePtr& message) = 0;
    /// Whether the message's outcome comes from here: it waits for its acknowledgement or for the next logon.
    virtual bool follows(const VKTPMessage& message) const = 0;
    /// Whether it follows the message and has since sent it through another connection than this one.
    virtual bool followsElsewhere(unsigned notifierId, const VKTPMessage& message) const = 0;

    // For direct connections, from the presence that the server has reported
    virtual bool isBuddyOnline(const VKTPIdentityPtr& user) = 0;
    /// The session id under which the user is online; 0 when none is known.
    virtual unsigned trackedSessionId(const VKTPIdentityPtr& user) = 0;
};
