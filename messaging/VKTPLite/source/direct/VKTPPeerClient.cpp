// The session ids are all that a peer has to show, so the log lines that have a place for them show a mask.

#include "direct/VKTPPeerClient.h"

#include "jxf/Network/JXFNetworkConnection.h"
#include "support/VKTPFields.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPService.h"

namespace {

// Time until the ping timer fires. The first ping does not wait for it, since establish() sends
// one at once.
constexpr std::chrono::seconds pingInterval(60);

/// Gives the message the status and the sender field that the server would. False when it has a sender field already.
bool makeRelayed(VKTPMessage& message) {
    // An acknowledgement keeps its status, and any other status becomes a notification.
    if (message.getStatus() != OES_STATUS_ACK) message.setStatus(OES_STATUS_NOTIFY);
    if (message.getCommand() == OES_SEND_DATA_THRU) return true;
    // Renaming the current id would give such a message two senders, so it is refused and left
    // without the rename.
    if (message.getFieldExists(VKTP_FLD_SENDER)) return false;
    message.renameFieldType(VKTP_FLD_CURRENT_ID, VKTP_FLD_SENDER, false);
    return true;
}

}  // namespace

const char* const VKTPPeerClient::PingTimer = "VKTPPeerClient::PingTimer";

// The local session id is read once, here. Later packets are compared with this copy, so the
// client stays tied to the session in which it was created.
VKTPPeerClient::VKTPPeerClient(VKTPService& service, unsigned connectionId, Type type,
                               JXFWeakPtr<VKTPPeerClientObserver> observer, JXFSharedPtr<JXFLogLogger> parentLogger)
    : service_(&service),
      connectionId_(connectionId),
      type_(type),
      localSessionId_(service.getSessionID()),
      observer_(std::move(observer)),
      parentLogger_(std::move(parentLogger)),
      controller_(jxfMake<VKTPNetworkController>(service.getInstanceId())) {}

// The invitation was written by the peer, so its target is the local user and its sender the peer.
// Identities and state must be set before beginSession(): the logger is named after the
// identities, and onTransportConnected() drops the connection unless the state is connecting.
void VKTPPeerClient::connect(const VKTPP2PSessionData& invitation, std::uint16_t port,
                             const JXFSharedPtr<VKTPConfigurationDatabase>& configuration, JXFError& error) {
    localIdentity_ = invitation.targetUser();
    peerIdentity_ = invitation.sender();
    peerSessionId_ = invitation.sessionID();
    controller_->initializeForPort(configuration, invitation.ipAddress(), port, true, parentLogger_);
    state_ = State::connecting;
    setLogger();
    JXF_LOG_INFO(logger_, "Attempting Peer VKTP connection to %s on port %d for %s. (***,***)",
                 utf8(invitation.ipAddress()), port, utf8(peerIdentity_->username()));
    beginSession(error);
}

// Nobody is named yet, so the logger gets a general name until a hello arrives. The handshake
// clock starts right away, which lets the module end a connection whose other side stays silent.
void VKTPPeerClient::accept(const JXFSharedPtr<JXFNetworkConnection>& connection, JXFError& error) {
    controller_->initializeWithConnection(connection);
    controller_->setConnectionString(connection->remoteConnectionString());
    awaitPeer();
    setLogger();
    JXF_LOG_INFO(logger_, "Awaiting for handshake on newly accepted connection");
    beginSession(error);
}

void VKTPPeerClient::beginSession(JXFError& error) {
    // Listener and gate are in place before the session begins, so that no packet or event gets
    // past them.
    controller_->setListener(this);
    // The controller keeps this function and the client keeps the controller, so a strong pointer
    // would make a cycle and neither would be freed. After the client is gone, packets are
    // refused.
    controller_->setPacketGate([weakThis = JXFWeakPtr<VKTPPeerClient>(this)](const VKTPMessagePtr& message) {
        const auto self = weakThis.lock();
        return self && self->admit(message);
    });
    controller_->beginSession(error);
}

// Runs again once a hello has named both sides. A local user "local" and a peer "remote" in cloud
// 1 give the name "local--remote@1"; without a peer name only the local one is used.
void VKTPPeerClient::setLogger() {
    std::string key(localIdentity_->username()->view());
    if (!key.empty() && peerIdentity_->hasUsername())
        key.append("--").append(utf8(peerIdentity_->username())).append("@" + std::to_string(peerIdentity_->cloud()));
    const JXFStringPtr name = JXFString::make(key);
    logger_ = childLogger(parentLogger_, key.empty() ? "com.vktp.p2p.client" : "com.vktp.p2p.client:", name);
    if (parentLogger_) logger_->setLevel(parentLogger_->level());
    controller_->initLogger(logger_, name);
}

void VKTPPeerClient::shutdown() {
    // Ending the session may release the last other reference, so the object holds itself until
    // the function returns.
    const auto self = jxfRetain(this);
    state_ = State::closed;
    pingTimer_.stop();
    controller_->endSession();
}

void VKTPPeerClient::dropPeer() {
    // The observer first, so that it no longer routes messages here while the session ends.
    if (const auto observer = observer_.lock()) observer->onDisconnected(jxfRetain(this));
    // The module normally shuts the client down while handling onDisconnected(). This call covers
    // an observer that is gone or a client that the module no longer lists.
    shutdown();
}

// Zero outside the handshake, so the module's time limit touches neither established connections
// nor a connect call that is still pending.
JXFClock::duration VKTPPeerClient::handshakeDuration() const {
    const bool handshaking = state_ == State::waiting || state_ == State::helloAnswered;
    return handshaking ? JXFClock::now() - handshakeStart_ : JXFClock::duration::zero();
}

bool VKTPPeerClient::sendMessage(const VKTPMessagePtr& message) {
    // Removing the field first makes sure that the message carries one session id, the peer's. The
    // receiving client compares it with its own in admit().
    message->deleteField(VKTP_FLD_SESSION_ID);
    message->appendFieldWithIntValue(VKTP_FLD_SESSION_ID, peerSessionId_);
    const bool taken = controller_->sendMessage(message);
    // A peer's controller encodes at once. Should the message be sent again, it may go through the server.
    message->deleteField(VKTP_FLD_SESSION_ID);
    return taken;
}

// Control messages get no session id here, and admit() handles them before it checks for one.
void VKTPPeerClient::sendControl(P2PControl code) {
    controller_->sendMessage(makeControlMessage(*localIdentity_, *peerIdentity_, code));
}

// Connect and disconnect are handled before the observer is looked up, because the client must act
// on them even when nobody is listening. The remaining events only matter to the observer.
void VKTPPeerClient::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    JXF_LOG_DEBUG(logger_, "PeerSession(***,***) received event: %s  param: %u", code, event->eventParameter());
    if (pingTimer_.fired(*event)) return sendControl(p2pPing);
    if (code == ITransport::VTE_Connect) return onTransportConnected();
    if (code == ITransport::VTE_Disconnect) return dropPeer();

    const auto observer = observer_.lock();
    if (!observer) return;
    const auto data = event->eventData();
    if (code == ITransport::VTE_PacketReceived) {
        observer->onReceiveMessage(data.dynamicCast<VKTPMessage>());
    } else if (code == ITransport::VTE_SendSucceeded) {
        // The outcome of control messages is kept from the observer. Otherwise a failed ping or
        // hello would be sent again through the server, where it means nothing for this
        // connection.
        if (const auto sent = data.dynamicCast<VKTPMessage>(); !isControlMessage(*sent))
            observer->onSendSucceeded(sent);
    } else if (code == ITransport::VTE_SendFailed) {
        const VKTPMessagePtr failed = data.dynamicCast<MessageFailureInfo>()->data().first;
        if (!isControlMessage(*failed)) observer->onSendFailed(failed);
    } else if (code == ITransport::VTE_ResendMessage) {
        observer->onResendMessage(*data.dynamicCast<ResendMessageInfo>());
    } else if (code == ITransport::VTE_ConnectionFailed) {
        observer->onConnectionFailed(jxfRetain(this));
    }
}

void VKTPPeerClient::onTransportConnected() {
    if (state_ != State::connecting) return dropPeer();
    // The waiting state must come before the hello, since an answer is accepted only in that
    // state. The clock starts here too, so time spent connecting does not count against the
    // handshake.
    awaitPeer();
    sendControl(p2pHello);
}

void VKTPPeerClient::awaitPeer() {
    state_ = State::waiting;
    handshakeStart_ = JXFClock::now();
}

// The state changes before the observer is told, because onValidate() opens the connection for
// messages and admit() drops the connection over an ordinary packet in any other state.
void VKTPPeerClient::establish() {
    state_ = State::established;
    pingTimer_.start(this, pingInterval);
    sendControl(p2pPing);
    if (const auto observer = observer_.lock()) observer->onValidate(jxfRetain(this));
}

/// Runs before reliable messaging sees the packet, for that would acknowledge it and believe what it says.
bool VKTPPeerClient::admit(const VKTPMessagePtr& message) {
    JXF_LOG_DEBUG(logger_, "PeerSession(***,***) received vktp packet: %s ", message->printPacket(0)->c_str());
    if (consumeControlMessage(*message)) return false;

    if (static_cast<unsigned>(readInteger(message->getFieldBytes(VKTP_FLD_SESSION_ID))) != localSessionId_) {
        JXF_LOG_ERROR(logger_,
                      "Unexpected session ID *** (***) in P2P message. Expecting *** (***). Message dropped and "
                      "connection shut down.");
        dropPeer();
        return false;
    }
    if (state_ != State::established ||
        (message->getCommand() == OES_SEND_DATA_THRU && message->getStatus() != OES_STATUS_OK)) {
        dropPeer();
        return false;
    }
    // A failure here discards only the packet and leaves the connection open. makeRelayed() comes
    // last because it alters the message, which should happen only after the other checks have
    // passed.
    return mayTravelDirectly(*message) && namesOnlyUsAndThePeer(*message) && makeRelayed(*message);
}

/// False for anything but a control message to one of our profiles from somebody whom the user does not ignore.
bool VKTPPeerClient::consumeControlMessage(const VKTPMessage& message) {
    if (!isControlMessage(message)) return false;
    const VKTPFields fields(message);
    const auto sender = fields.userWithCloud(VKTP_FLD_SENDER);
    const auto target = fields.user(VKTP_FLD_TARGET_USER);
    const auto service = service_.lock();
    if (!service || !sender->hasUsername() || !service->isMyProfile(target) || service->isIgnored(sender, false))
        return false;

    // A message that breaks the handshake still counts as consumed, so that admit() does not go on
    // to examine it after the connection was dropped.
    if (!advanceHandshake(fields.number(VKTP_FLD_FLAG), sender, target)) dropPeer();
    return true;
}

/// False when the step is out of order or comes from the wrong user.
bool VKTPPeerClient::advanceHandshake(int code, const VKTPIdentityPtr& sender, const VKTPIdentityPtr& target) {
    const bool fromPeer = *sender->username() == *peerIdentity_->username();
    switch (code) {
        case p2pHello: {
            const auto observer = observer_.lock();
            // onConnected() uses up the invitation, so it is asked last, after the role and state
            // have been found right.
            if (type_ != Type::acceptor || state_ != State::waiting || !observer || !observer->onConnected(sender))
                return false;
            localIdentity_ = target;
            peerIdentity_ = sender;
            setLogger();
            state_ = State::helloAnswered;
            sendControl(p2pHelloAccepted);
            return true;
        }
        case p2pHelloAccepted:
            if (type_ == Type::acceptor || state_ != State::waiting || !fromPeer) return false;
            // The acknowledgement must leave before establish() lets messages through. An ordinary
            // packet arriving ahead of it would find the acceptor still in helloAnswered and end
            // the connection.
            sendControl(p2pAcknowledged);
            establish();
            return true;
        case p2pAcknowledged:
            if (state_ != State::helloAnswered || !fromPeer) return false;
            establish();
            return true;
        // Pings and unknown codes change nothing and are accepted in any state.
        default: return true;
    }
}

/// Every occurrence counts, since one reader takes the first and another the last.
bool VKTPPeerClient::namesOnlyUsAndThePeer(const VKTPMessage& message) const {
    const auto service = service_.lock();
    const auto observer = observer_.lock();
    if (!service || !observer) return false;

    for (const auto& field : VKTPFields(message)) {
        if (field.code() == VKTP_FLD_CURRENT_ID || field.code() == VKTP_FLD_SENDER) {
            if (field.bytes() != peerIdentity_->username()->view() &&
                !observer->isAliasOf(VKTPIdentity::make(field.value()), peerIdentity_))
                return false;
        } else if (field.code() == VKTP_FLD_TARGET_USER && field.bytes() != localIdentity_->username()->view()) {
            if (!service->isMyProfile(VKTPIdentity::make(field.value()))) return false;
        }
    }
    return true;
}
