#pragma once

#include "direct/VKTPP2PMessages.h"
#include "transport/VKTPNetworkController.h"

class VKTPPeerClient;
class VKTPService;

class VKTPPeerClientObserver : public virtual JXFObject {
public:
    using Client = JXFSharedPtr<VKTPPeerClient>;

    /// An acceptor has received a hello from `sender`. False refuses it.
    virtual bool onConnected(const VKTPIdentityPtr& sender) = 0;
    /// Whether `name` is a further name of `peer`.
    virtual bool isAliasOf(const VKTPIdentityPtr& name, const VKTPIdentityPtr& peer) = 0;
    /// The handshake is complete.
    virtual void onValidate(const Client& client) = 0;
    /// The connection was lost, or the peer broke the rules.
    virtual void onDisconnected(const Client& client) = 0;
    virtual void onConnectionFailed(const Client& client) = 0;

    /// The message looks as if the server had relayed it.
    virtual void onReceiveMessage(const VKTPMessagePtr& message) = 0;
    /// These two are not called for control messages.
    ///@{
    virtual void onSendSucceeded(const VKTPMessagePtr& message) = 0;
    virtual void onSendFailed(const VKTPMessagePtr& message) = 0;
    ///@}
    virtual void onResendMessage(const ResendMessageInfo& request) = 0;
};

/// One direct connection. It does for its peer what the server otherwise does: it establishes who is at the other
/// end, lets through only what that user may send, and rewrites it into the form of a relayed message.
///
/// The initiator says hello, the acceptor accepts, the initiator acknowledges; from then on both ping.
class VKTPPeerClient : public JXFEventListener {
public:
    static const char* const PingTimer;

    enum class Type {
        /// We connect because the peer has made an offer.
        initiator,
        /// We connect because the peer could not reach us.
        reinitiator,
        /// The peer has connected to us.
        acceptor,
    };

    /// The service must be online.
    VKTPPeerClient(VKTPService& service, unsigned connectionId, Type type, JXFWeakPtr<VKTPPeerClientObserver> observer,
                   JXFSharedPtr<JXFLogLogger> parentLogger);

    /// Connects to the sender of an offer or a connect-back notice.
    void connect(const VKTPP2PSessionData& invitation, std::uint16_t port,
                 const JXFSharedPtr<VKTPConfigurationDatabase>& configuration, JXFError& error);
    /// Waits for a hello on an accepted connection; until then both identities are nameless.
    void accept(const JXFSharedPtr<JXFNetworkConnection>& connection, JXFError& error);
    /// Closes the connection. Messages that it cancels are reported; the closing itself is not.
    void shutdown();

    bool sendMessage(const VKTPMessagePtr& message);

    unsigned connectionId() const { return connectionId_; }
    Type type() const { return type_; }
    const VKTPIdentityPtr& localIdentity() const { return localIdentity_; }
    const VKTPIdentityPtr& peerIdentity() const { return peerIdentity_; }
    /// What every packet to the peer must carry; 0 until it is known.
    unsigned peerSessionId() const { return peerSessionId_; }
    void setPeerSessionId(unsigned id) { peerSessionId_ = id; }
    /// How long the handshake has been going on; zero before it and after it.
    JXFClock::duration handshakeDuration() const;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    enum class State { closed, connecting, waiting, helloAnswered, established };

    void setLogger();
    void beginSession(JXFError& error);
    void onTransportConnected();
    void awaitPeer();
    void establish();
    void dropPeer();
    void sendControl(P2PControl code);

    bool admit(const VKTPMessagePtr& message);
    bool consumeControlMessage(const VKTPMessage& message);
    bool advanceHandshake(int code, const VKTPIdentityPtr& sender, const VKTPIdentityPtr& target);
    bool namesOnlyUsAndThePeer(const VKTPMessage& message) const;

    const JXFWeakPtr<VKTPService> service_;
    const unsigned connectionId_;
    const Type type_;
    /// What every packet from the peer must carry.
    const unsigned localSessionId_;
    const JXFWeakPtr<VKTPPeerClientObserver> observer_;
    const JXFSharedPtr<JXFLogLogger> parentLogger_;
    const JXFSharedPtr<VKTPNetworkController> controller_;
    JXFSharedPtr<JXFLogLogger> logger_;

    State state_ = State::closed;
    JXFClock::time_point handshakeStart_;
    VKTPIdentityPtr localIdentity_ = jxfMake<VKTPIdentity>();
    VKTPIdentityPtr peerIdentity_ = jxfMake<VKTPIdentity>();
    unsigned peerSessionId_ = 0;
    VKTPTimer pingTimer_{PingTimer, VKTPTimer::repeating};
};
