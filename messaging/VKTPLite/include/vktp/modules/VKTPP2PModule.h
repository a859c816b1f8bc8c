#pragma once

#include <map>
#include <memory>

#include "jxf/Util/JXFClock.h"
#include "vktp/VKTPModule.h"
#include "vktp/VKTPUserRecords.h"

class JXFNetworkConnection;
class VKTPConnectionListener;
class VKTPPeerClient;
class VKTPPeerClientObserver;
class VKTPReliableMessaging;
class VKTPTimer;

class VKTP_API VKTPP2PObserver : public virtual JXFObject {
public:
    virtual void onP2PConnectionValidated(VKTPIdentityPtr peer) = 0;
    /// The peer is not an online buddy, or neither side can reach the other.
    virtual void onP2PConnectionFailed(VKTPIdentityPtr peer) = 0;
    /// A connection was lost or torn down.
    virtual void onP2PConnectionInvalidated(VKTPIdentityPtr peer) = 0;
};

/// Lets messages bypass the server. The first message to an online buddy goes through the server and starts an
/// attempt; once a direct connection stands, messages take it, and they fall back to the server when it breaks.
///
/// While online the module listens on the configured port of every interface. Register it before the logon, and call
/// it on the service's thread. docs/messaging-direct.md describes the negotiation and whom it trusts.
class VKTP_API VKTPP2PModule : public VKTPModuleWithObserver<VKTPP2PObserver> {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.p2p";
    static const char* const TimerDeadConnectionSweep;

    /// Who opened the usable connection to a peer.
    enum ConnectionType { noConnection = 0, openedLocally = 1, openedByPeer = 2 };

    VKTPP2PModule();
    ~VKTPP2PModule() override;

    /// The registration sets it to the service's.
    void setServiceInstanceId(unsigned id) { serviceInstanceId_ = id; }
    unsigned getServiceInstanceId() const { return serviceInstanceId_; }

    ConnectionType getConnectionType(const VKTPIdentityPtr& peer) const;
    /// Offers a connection, unless there is one, an attempt is under way or one has failed in the last quarter hour.
    void initiateConnection(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer) {
        initiateP2PForUser(local, peer);
    }

protected:
    void processMessage(VKTPMessagePtr message) override;
    void onConnectionStateChanged(VKTP_ConnectionState state) override;
    void setService(JXFWeakPtr<VKTPService> service) override;
    void setServiceAccess(JXFWeakPtr<IServiceAccess> access) override;
    void processEvent(JXFSharedPtr<JXFEvent> event) override;

    /// True when the message went out directly.
    bool sendMessage(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender, const VKTPIdentityPtr& recipient);

private:
    class MessageForward;
    class VKTPPeerClientObserverImpl;

    using Client = JXFSharedPtr<VKTPPeerClient>;
    template <class Value>
    using ByUser = std::map<VKTPIdentityPtr, Value, VKTPIdentity::less>;

    /// Why a connection ends.
    enum class Ending {
        /// It could not be made; the peer is asked to try from its side.
        unreachable,
        /// It broke, or the peer is no longer wanted. No new attempt until the next sweep.
        lost,
        /// The peer or the user's visibility has changed; the next message may start afresh.
        reset,
    };

    // VKTPP2PModule.cpp: the tables
    VKTPIdentityPtr lookupUserByProfile(const VKTPIdentityPtr& identity) const;
    Client getConnectionForUser(const VKTPIdentityPtr& identity) const;
    /// The connection that messages may take, or none.
    Client getOpenConnection(const VKTPIdentityPtr& peer) const;
    bool isBuddyOnline(const VKTPIdentityPtr& peer) const;
    bool onPeerConnected(const VKTPIdentityPtr& sender);
    void onValidateP2PConnection(const Client& client);
    void onInvalidateP2PConnection(const Client& client, Ending ending);
    void onP2PConnectionFailure(const VKTPIdentityPtr& peer) const;
    void dropUnfinishedHandshakes();
    void disposeOfOldClients();
    std::string PrintP2PInfo() const;

    // VKTPP2PNegotiation.cpp
    void initiateP2PForUser(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer);
    void reportUnreachable(const VKTPPeerClient& client);
    void invite(const VKTPIdentityPtr& peer);
    void sendP2PFailure(const VKTPP2PSessionData& data, bool reinitiated);
    void handleP2PStart(const VKTPMessage& message);
    void handleReceivePeerSessionID(const VKTPMessage& message);
    void onPeerToPeerStart(const VKTPP2PSessionData& data, VKTPService& owner);
    void addIdentitiesForUser(const VKTPIdentityList& identities, const VKTPIdentityPtr& user);
    void onP2PIncoming(const JXFSharedPtr<JXFNetworkConnection>& connection);

    // VKTPP2PDelivery.cpp
    void saveDirectMessageCount();
    void dropConnectionTo(const VKTPIdentityPtr& user, Ending ending);
    void handleBuddyRemoveConfirm(const VKTPMessage& message);
    void handleModifyIgnoreListConfirm(const VKTPMessage& message);
    void handleVisibilityListMessage(const VKTPMessage& message);
    void handleBuddyInfo(const VKTPMessage& message);
    void buddyLoggedIn(const VKTPIdentityPtr& identity);
    void resetVisible();

    unsigned serviceInstanceId_ = 0;
    JXFWeakPtr<IServiceAccess> serviceAccess_;
    JXFWeakPtr<VKTPReliableMessaging> reliableMessaging_;
    JXFSharedPtr<VKTPPeerClientObserver> observerImpl_;
    JXFSharedPtr<VKTPConnectionListener> connectionListener_;
    std::unique_ptr<VKTPTimer> sweepTimer_;
    JXFClock::time_point lastSweep_ = JXFClock::now();

    // The identities in these tables are never handed to the application, nor taken from it, without a copy.

    /// Every connection that is being made or stands, oldest first.
    std::vector<Client> clients_;
    /// The first validated connection to each peer.
    ByUser<Client> clientsByPeer_;
    /// Kept for the dump until the next sweep.
    std::vector<Client> deadClients_;
    /// From a peer's other names to the one that it connects with.
    ByUser<VKTPIdentityPtr> aliases_;
    ByUser<unsigned> sessionIds_;
    /// Peers with whom an attempt is under way or has failed lately.
    VKTPIdentitySet failures_;
    /// Peers whom we have asked to connect to us, and when. Only they may say hello, and only once.
    ByUser<JXFClock::time_point> invited_;
    unsigned clientCounter_ = 0;
    unsigned unsavedDirectMessages_ = 0;
};
