// The module's wiring and its tables of connections.

#include "vktp/modules/VKTPP2PModule.h"

#include <algorithm>

#include "direct/VKTPConnectionListener.h"
#include "direct/VKTPPeerClient.h"
#include "reliable/VKTPReliableMessaging.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPService.h"

namespace {

using Type = VKTPPeerClient::Type;

// The timer ticks every 15 seconds, but processEvent() clears the tables of failures and dead
// clients only on the first tick that is at least 15 minutes after the last clearing, so this can
// happen up to one tick late.
constexpr std::chrono::seconds sweepTick(15);
constexpr std::chrono::minutes sweepInterval(15);
// Checked only on a tick, so with a 15-second tick a stalled handshake ends between 30 and about
// 45 seconds after it began.
constexpr std::chrono::seconds longestHandshake(30);
/// Longer than a peer's connect can hang.
constexpr std::chrono::minutes longestInvitation(3);

std::string nameOf(const VKTPIdentityPtr& identity) { return identity->username()->c_str(); }

// The text carries its own line break, so PrintP2PInfo() adds none after it.
std::string describe(const VKTPPeerClient& client) {
    const char* const type = client.type() == Type::initiator     ? "initiator"
                             : client.type() == Type::reinitiator ? "re-initiator"
                                                                  : "acceptor";
    return "Identity '" + nameOf(client.localIdentity()) + "', Target = '" + nameOf(client.peerIdentity()) +
           "', Type = " + type + '\n';
}

}  // namespace

const char* const VKTPP2PModule::TimerDeadConnectionSweep = "VKTPP2PModule::TimerDeadConnectionSweep";

// Offers outgoing messages to the module's sendMessage(). The module is held weakly, so this
// object does not keep it alive and answers false once it is gone.
class VKTPP2PModule::MessageForward : public IMessageForward {
public:
    explicit MessageForward(JXFWeakPtr<VKTPP2PModule> module) : module_(std::move(module)) {}

    bool forwardMessage(VKTPMessagePtr message, VKTPIdentityPtr sender, VKTPIdentityPtr recipient) override {
        const auto module = module_.lock();
        return module && module->sendMessage(message, sender, recipient);
    }

private:
    JXFWeakPtr<VKTPP2PModule> module_;
};

// Carries what happens on a peer client back to the module. Received messages and successful sends
// go on to the service access, failed and resent ones go to the server, and the handshake and
// ending events change the module's tables. Once the module is gone, questions are answered with
// false and events are dropped.
class VKTPP2PModule::VKTPPeerClientObserverImpl : public VKTPPeerClientObserver {
public:
    explicit VKTPPeerClientObserverImpl(JXFWeakPtr<VKTPP2PModule> module) : module_(std::move(module)) {}

    bool onConnected(const VKTPIdentityPtr& sender) override {
        const auto module = module_.lock();
        return module && module->onPeerConnected(sender);
    }

    bool isAliasOf(const VKTPIdentityPtr& name, const VKTPIdentityPtr& peer) override {
        const auto module = module_.lock();
        return module && module->lookupUserByProfile(name) == peer;
    }

    void onValidate(const Client& client) override {
        if (const auto module = module_.lock()) module->onValidateP2PConnection(client);
    }

    // Also reached when the client itself cuts a connection over a breach of the protocol. A lost
    // connection sends the peer no failure notice.
    void onDisconnected(const Client& client) override {
        if (const auto module = module_.lock()) module->onInvalidateP2PConnection(client, Ending::lost);
    }

    // Only this ending makes the module send the peer a notice: after a first attempt it asks the
    // peer to connect back, after a second it says that both directions failed.
    void onConnectionFailed(const Client& client) override {
        if (const auto module = module_.lock()) module->onInvalidateP2PConnection(client, Ending::unreachable);
    }

    void onReceiveMessage(const VKTPMessagePtr& message) override {
        if (const auto access = serviceAccess()) access->deliverMessage(message);
    }

    void onSendSucceeded(const VKTPMessagePtr& message) override {
        if (const auto access = serviceAccess()) access->deliverMessageSent(message);
    }

    // A message that the direct connection could not deliver falls back to the server rather than
    // being reported as failed.
    void onSendFailed(const VKTPMessagePtr& message) override {
        if (const auto module = module_.lock()) module->sendToService(message);
    }

    void onResendMessage(const ResendMessageInfo& request) override {
        if (const auto module = module_.lock())
            module->sendToService(request.message(), request.senderIdentity(), request.recipientIdentity());
    }

private:
    JXFSharedPtr<IServiceAccess> serviceAccess() const {
        const auto module = module_.lock();
        return module ? module->serviceAccess_.lock() : nullptr;
    }

    JXFWeakPtr<VKTPP2PModule> module_;
};

VKTPP2PModule::VKTPP2PModule()
    : VKTPModuleWithObserver(VKTP_MODULE_NAME),
      observerImpl_(jxfMake<VKTPPeerClientObserverImpl>(this)),
      sweepTimer_(std::make_unique<VKTPTimer>(TimerDeadConnectionSweep, VKTPTimer::repeating)) {}

// Saves what was counted since the last tick of the sweep timer.
VKTPP2PModule::~VKTPP2PModule() { saveDirectMessageCount(); }

// The instance id selects the reliable messaging engine, so it has to be read first. If the
// service is already gone, the id held before stays in use.
void VKTPP2PModule::setService(JXFWeakPtr<VKTPService> service) {
    if (const auto owner = service.lock()) serviceInstanceId_ = owner->getInstanceId();
    reliableMessaging_ = VKTPReliableMessaging::getInstance(serviceInstanceId_);
    VKTPModule::setService(std::move(service));
}

void VKTPP2PModule::setServiceAccess(JXFWeakPtr<IServiceAccess> access) {
    serviceAccess_ = std::move(access);
    if (const auto channel = serviceAccess_.lock()) channel->setMessageForward(jxfMake<MessageForward>(this));
}

void VKTPP2PModule::onConnectionStateChanged(VKTP_ConnectionState state) {
    const auto owner = service().lock();
    if (!owner) return;
    VKTPModule::onConnectionStateChanged(state);

    if (state == VKS_Online) {
        sweepTimer_->start(listener(), sweepTick);
        connectionListener_ = jxfMake<VKTPConnectionListener>();
        // The acceptor is set before the listener starts, so that no connection arrives without a
        // handler.
        connectionListener_->setAcceptor([this](const auto& connection) { onP2PIncoming(connection); }, this);
        // Without the port we can still connect to others.
        connectionListener_->start(static_cast<std::uint16_t>(owner->getConfigurationDB()->getP2PListeningPort()));
    } else if (state == VKS_LoggingOff) {
        // Only the timer stops here. The listener and the tables stay until the state reaches
        // VKS_Offline.
        sweepTimer_->stop();
    } else if (state == VKS_Offline) {
        JXF_LOG_INFO(logger(), "Service has logged off, %s",
                     clients_.empty() ? "no peer connections to shut down." : "shutting down peer connections...");
        disposeOfOldClients();
        // The member is emptied before stop() runs, and a repeated VKS_Offline finds nothing left
        // to stop.
        if (const auto listening = std::exchange(connectionListener_, nullptr)) listening->stop();
        sweepTimer_->stop();
        saveDirectMessageCount();
    }
}

// Each tick saves the count, ends stalled handshakes and expires old invitations. The rarer
// clearing of failures_ is what lets initiateP2PForUser() try a failed peer again. It empties the
// whole table, so a peer that failed 14 minutes after the last clearing may be tried again after
// about one minute.
void VKTPP2PModule::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (!sweepTimer_->fired(*event)) return;
    saveDirectMessageCount();
    dropUnfinishedHandshakes();
    std::erase_if(invited_, [](const auto& entry) { return JXFClock::now() - entry.second >= longestInvitation; });
    if (JXFClock::now() - lastSweep_ < sweepInterval) return;
    deadClients_.clear();
    failures_.clear();
    lastSweep_ = JXFClock::now();
}

// Walks a copy, because onInvalidateP2PConnection() erases from clients_ and would invalidate the
// iteration.
void VKTPP2PModule::dropUnfinishedHandshakes() {
    for (const Client& client : std::vector(clients_)) {
        if (client->handshakeDuration() >= longestHandshake) onInvalidateP2PConnection(client, Ending::lost);
    }
}

// Connection ids start again at 1 after this, since the counter is incremented before it is used.
void VKTPP2PModule::disposeOfOldClients() {
    resetVisible();
    clientsByPeer_.clear();
    aliases_.clear();
    sessionIds_.clear();
    clientCounter_ = 0;
}

// Follows a single step: the entry found is taken as the user and not looked up again. A name
// without an entry stands for itself.
VKTPIdentityPtr VKTPP2PModule::lookupUserByProfile(const VKTPIdentityPtr& identity) const {
    const auto alias = aliases_.find(identity);
    return alias == aliases_.end() ? identity : alias->second;
}

// Finds a connection under the user's own name or an alias. The table is filled in
// onValidateP2PConnection(), so a client still shaking hands is not found here.
VKTPP2PModule::Client VKTPP2PModule::getConnectionForUser(const VKTPIdentityPtr& identity) const {
    const auto entry = clientsByPeer_.find(lookupUserByProfile(identity));
    return entry == clientsByPeer_.end() ? nullptr : entry->second;
}

// Initiator and re-initiator both count as opened locally, since in both cases this side made the
// connect call.
VKTPP2PModule::ConnectionType VKTPP2PModule::getConnectionType(const VKTPIdentityPtr& peer) const {
    const Client client = getOpenConnection(peer);
    if (!client) return noConnection;
    return client->type() == Type::acceptor ? openedByPeer : openedLocally;
}

// Stricter than getConnectionForUser(). Messages must carry the peer's session id, so a connection
// whose id is still 0 is not usable yet, and neither is one whose peer is listed in failures_.
VKTPP2PModule::Client VKTPP2PModule::getOpenConnection(const VKTPIdentityPtr& peer) const {
    Client client = getConnectionForUser(peer);
    if (!client || client->peerSessionId() == 0 || failures_.contains(client->peerIdentity())) return nullptr;
    return client;
}

/// Without reliable messaging nobody knows, and everybody counts as online.
bool VKTPP2PModule::isBuddyOnline(const VKTPIdentityPtr& peer) const {
    const auto engine = reliableMessaging_.lock();
    return !engine || engine->isBuddyOnline(peer);
}

// An invitation is used up by the first hello that matches it, so a second hello under the same
// name is refused until the peer is invited again. The peer enters failures_ although nothing has
// failed: the table also marks attempts in progress, which holds back another offer until
// onValidateP2PConnection() removes the entry.
bool VKTPP2PModule::onPeerConnected(const VKTPIdentityPtr& sender) {
    // Nothing in a hello proves its name, so it must at least be the answer to something.
    if (invited_.erase(sender) == 0) return false;
    failures_.insert(lookupUserByProfile(sender));
    JXF_LOG_INFO(logger(), "Received P2P connection request from user %s", utf8(sender->username()));
    return true;
}

void VKTPP2PModule::onValidateP2PConnection(const Client& client) {
    // The client may have been dropped from the list before its handshake finished. It must not
    // enter the lookup table then.
    if (std::ranges::count(clients_, client) == 0) return;
    const VKTPIdentityPtr peer = client->peerIdentity();
    JXF_LOG_INFO(logger(), "Established P2P connection to user %s", utf8(peer->username()));

    const auto sessionId = sessionIds_.find(peer);
    // The first validated connection to a peer keeps its place, because emplace() does not replace
    // an entry. An id that the server delivered before the handshake ended is handed over here;
    // one that comes later goes through handleReceivePeerSessionID().
    if (clientsByPeer_.emplace(peer, client).second && sessionId != sessionIds_.end())
        client->setPeerSessionId(sessionId->second);
    failures_.erase(peer);
    notifyObservers(&VKTPP2PObserver::onP2PConnectionValidated, peer->clone());
}

// The single exit for a client: takes it out of the tables, records the failure, sends a notice if
// the peer was unreachable, shuts the client down and tells the observers.
void VKTPP2PModule::onInvalidateP2PConnection(const Client& ended, Ending ending) {
    // The argument may be an entry of a table.
    const Client client = ended;
    // Several paths can report the same ending. Only the first finds the client in the list, so
    // the peer and the observers hear of it once.
    if (std::erase(clients_, client) == 0) return;
    const VKTPIdentityPtr peer = client->peerIdentity();
    // Somebody who connected and never got as far as a name.
    if (!peer->hasUsername()) return client->shutdown();

    const bool unreachable = ending == Ending::unreachable;
    JXF_LOG_INFO(logger(), "%s P2P connection to user %s", unreachable ? "Unable to establish" : "Lost",
                 utf8(peer->username()));
    clientsByPeer_.erase(peer);
    // A reset leaves no mark, so the peer may be tried again at once. After other endings the
    // entry in failures_ blocks new attempts until the next clearing.
    if (ending != Ending::reset) {
        failures_.insert(peer);
        deadClients_.push_back(client);
    }
    // Until another id is received for this peer, addIdentitiesForUser() accepts no aliases for
    // it.
    if (client->type() == Type::reinitiator) sessionIds_.erase(peer);
    if (unreachable) reportUnreachable(*client);
    client->shutdown();

    // After a first failed attempt it is the peer's turn, so there is nothing to tell yet.
    if (!unreachable)
        notifyObservers(&VKTPP2PObserver::onP2PConnectionInvalidated, peer->clone());
    else if (client->type() == Type::reinitiator)
        onP2PConnectionFailure(peer);
}

void VKTPP2PModule::onP2PConnectionFailure(const VKTPIdentityPtr& peer) const {
    notifyObservers(&VKTPP2PObserver::onP2PConnectionFailed, peer->clone());
}

// Lists the tables as text for diagnosis. Session ids are masked, so the output shows only that
// one is held.
std::string VKTPP2PModule::PrintP2PInfo() const {
    std::string out = "Peer-to-peer client state:\n";
    out += "    m_peerClientCounter: " + std::to_string(clientCounter_) + '\n';
    out += "    m_peerIDAliasLookupTable:\n";
    for (const auto& [alias, peer] : aliases_)
        out += "        Alias " + nameOf(alias) + " = Identity " + nameOf(peer) + '\n';
    out += "    m_peerClientIDLookupTable:\n";
    for (const auto& [peer, client] : clientsByPeer_)
        out += " = Identity " + nameOf(peer) + " using connID " + std::to_string(client->connectionId()) + '\n';
    out += "    m_sessionIDMap:\n";
    for (const auto& entry : sessionIds_) out += " = Identity " + nameOf(entry.first) + " sessID = ***\n";
    out += "    m_P2PClients:\n";
    for (const Client& client : clients_)
        out += "        ConnID " + std::to_string(client->connectionId()) + ": " + describe(*client);
    out += "    m_deadPeerClients:\n";
    for (const Client& client : deadClients_) out += "        " + describe(*client);
    out += "    m_peerFailures:\n";
    for (const VKTPIdentityPtr& peer : failures_) out += "        Identity " + nameOf(peer) + '\n';
    return out;
}
