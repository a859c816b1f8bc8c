#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>

#include "reliable/VKTPPairTable.h"
#include "reliable/VKTPPresenceTracker.h"
#include "reliable/VKTPReliableMessaging.h"
#include "reliable/VKTPReliableMessagingInfo.h"

/// All that the engine needs of its service. Each answer is empty or false once the service is gone.
class VKTPReliableMessagingHost {
public:
    virtual ~VKTPReliableMessagingHost() = default;

    virtual JXFStringPtr userName() const = 0;
    virtual bool isBuddy(const VKTPIdentityPtr& user) const = 0;
    /// The user who logged on, or another profile of the account.
    virtual bool isMyProfile(const VKTPIdentityPtr& user) const = 0;
    virtual JXFStringPtr configuredLoggerName() const = 0;
    virtual JXFSharedPtr<VKTPReliableMessagingSettings> configuredSettings() const = 0;
};

/// Routes messages between a service's connections (the notifiers, of which the default one leads to the server) and
/// its conversations, and keeps instant messages across a short loss of the server.
///
/// Every call out to a notifier or the observer may come back into the engine, so none is made while a container is
/// being walked.
class VKTPReliableMessagingEngine : public VKTPReliableMessaging, public JXFEventListener {
public:
    explicit VKTPReliableMessagingEngine(std::unique_ptr<VKTPReliableMessagingHost> host);
    ~VKTPReliableMessagingEngine() override;

    void setObserver(const JXFWeakPtr<VKTPReliableMessagingObserver>& observer) override { observer_ = observer; }
    void logon(const JXFStringPtr& userName) override;
    void connectionStateChanged(VKTP_ConnectionState state) override;
    void setReliableMessagingSettings(const JXFSharedPtr<VKTPReliableMessagingSettings>& settings) override;
    JXFSharedPtr<VKTPReliableMessagingStats> getReliableMessagingStats() override;

    bool addNotifier(const JXFWeakPtr<INetworkControllerNotifier>& notifier, unsigned notifierID) override;
    bool removeNotifier(const JXFWeakPtr<INetworkControllerNotifier>& notifier, unsigned notifierID) override;
    void send(unsigned notifierID, const VKTPMessagePtr& message) override;
    bool receiveMessage(unsigned notifierID, const VKTPMessagePtr& message) override;
    bool sendMessageToDefaultNotifier(unsigned notifierID, const VKTPMessagePtr& message) override;
    bool follows(const VKTPMessage& message) const override;
    bool followsElsewhere(unsigned notifierID, const VKTPMessage& message) const override;
    void sessionEnded() override;

    bool isBuddyOnline(const VKTPIdentityPtr& user) override;
    unsigned trackedSessionId(const VKTPIdentityPtr& user) override;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

    // For the conversations
    const VKTPReliableLog& log() const { return log_; }
    unsigned defaultNotifierID() const { return defaultNotifierID_; }
    bool isP2P(unsigned notifierID) const { return notifierID != defaultNotifierID_; }
    bool expectsAcknowledgement(const VKTPSendQueueInfo& entry) const;
    /// Hands a received message on through its connection or, when that is gone, the server's.
    void processMessage(unsigned notifierID, const VKTPMessagePtr& message);
    void resendMessage(unsigned notifierID, const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                       const VKTPIdentityPtr& recipient);
    /// Gives up a direct connection that no longer carries messages; those after it go through the server.
    void abandonDirectConnection(unsigned notifierID);
    bool sendViaDefaultNotifier(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                                const VKTPIdentityPtr& recipient);
    void notifyObserver(VKTP_RMNotificationType type, const VKTPMessagePtr& message);

private:
    using Pair = VKTPPairTable::Pair;
    using Notifier = JXFSharedPtr<INetworkControllerNotifier>;

    struct Connection {
        JXFWeakPtr<INetworkControllerNotifier> notifier;
        /// Holds more than the message being written only when a write leads to another.
        VKTPSendEntries sendQueue;
        bool isWriting = false;
    };

    enum class Sequencing { None, New, Again };

    /// Conversations kept that hold nothing waiting; each costs a few KiB.
    static constexpr std::size_t pairLimit = 4096;

    // VKTPReliableMessagingEngine.cpp: settings, conversations, presence and sessions
    VKTPReliableMessagingSettings withoutRefusedChanges(VKTPReliableMessagingSettings wanted) const;
    void setReliableMessagingInfoSettings();
    void enable(bool enabled);
    std::string nameForMatching(std::string_view name) const;
    std::string makePairKey(std::string_view local, std::string_view remote) const;
    /// Creates the conversation when it is new. Empty when a name is missing.
    Pair getReliableMessagingInfo(std::string_view local, std::string_view remote);
    /// Empty when there is none.
    Pair findReliableMessagingInfo(std::string_view local, std::string_view remote);
    bool isLocalUser(std::string_view name) const;
    std::uint32_t generateSessionId();
    void setRMInfoWithNewSessionID();
    bool isReliableMessagingCapable(const std::string& name, int cloud) const;
    void connected(bool loggedIn);
    void doConnectProcessing();
    void resumeQuickly(bool isSameUser);
    void doDisconnectProcessing();
    void moveWaitingToOffline(VKTPReliableMessagingInfo& pair);
    void resetStatistics();
    void displayAllContainers() const;

    // VKTPNotifierSelection.cpp: connections and the offline queue
    Notifier getNotifier(unsigned notifierID) const;
    Connection* findConnection(unsigned notifierID);
    void replaceDefaultNotifier(unsigned notifierID);
    void setDefaultNotifierID(unsigned notifierID);
    void removeAllNotifiers();
    bool sendToDefaultNotifier(const VKTPSendQueueInfo& entry);
    bool sendCurrentSendQueueToDefaultNotifier(unsigned notifierID, const VKTPSendEntries& sendQueue);
    void moveToOffline(unsigned notifierID, const VKTPSendEntries& sendQueue);
    bool addMessageToOfflineQueue(const VKTPMessagePtr& message);
    void keepOffline(const VKTPMessagePtr& message);
    void moveOfflineToDefaultNotifier();
    void giveUpOfflineQueue(const char* operation);
    void setTimerTqm();
    void stopTimerTqm();
    void displayNotiferMap() const;
    void displaySendQueueMap() const;

    // VKTPSendPath.cpp
    Sequencing addMsgSeqToMessage(VKTPMessage& message);
    void stamp(VKTPMessage& message, VKTPReliableMessagingInfo& pair);
    unsigned nextMessageIdentifier();
    VKTPSendEntry createSendQueueInfo(unsigned notifierID, const VKTPMessagePtr& message, Sequencing mode);
    VKTPSendEntry reuseWaitingEntry(const VKTPSendQueueInfo& fresh, VKTPReliableMessagingInfo& pair);
    void queueMessage(const VKTPSendEntry& entry);
    bool divertToDefaultNotifier(const VKTPSendQueueInfo& entry, const char* operation);
    bool rateLimiterEvent(unsigned notifierID);
    void sendMessageOut(const VKTPSendEntry& entry);
    void sendWithoutNotifier(const VKTPSendQueueInfo& entry);
    bool staysFollowed(const VKTPSendQueueInfo& entry);
    bool finishWrite(unsigned notifierID);
    void startWaitingForAcknowledgement(const VKTPSendEntry& entry);

    // VKTPReceivePath.cpp
    bool receiveInstantMessage(unsigned notifierID, const VKTPMessagePtr& message);
    void receiveAcknowledgement(unsigned notifierID, const VKTPMessage& message);
    void processIncomingACKs(std::string_view local, std::string_view remote,
                             const VKTPAcknowledgement& acknowledgement);

    const std::unique_ptr<VKTPReliableMessagingHost> host_;
    VKTPReliableLog log_;
    JXFWeakPtr<VKTPReliableMessagingObserver> observer_;
    VKTPReliableMessagingSettings settings_;
    bool enabled_ = true;

    bool loggedIn_ = false;
    JXFStringPtr currentLoginUser_;
    std::optional<JXFClock::time_point> lastLogoffTime_;

    std::map<unsigned, Connection> connections_;
    unsigned defaultNotifierID_ = 0;
    std::deque<VKTPMessagePtr> offlineQueue_;
    VKTPTimer tqm_{"VKTPReliableMessaging::TimerEventTqm", VKTPTimer::once};

    VKTPPairTable pairs_{pairLimit};
    /// What the conversations that have been forgotten had not reported yet.
    VKTPDeliveryFigures forgottenDeliveries_;
    std::set<std::uint32_t> usedSessionIds_;
    unsigned messageIdentifier_ = 0;

    VKTPPresenceTracker presence_;
    mutable VKTPIdentityPtr lastPeerAsked_;
    VKTPEngineFigures figures_;
};
