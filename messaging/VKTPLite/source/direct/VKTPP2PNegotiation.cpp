// Agreeing on a connection through the server. No port travels: each side uses those of its own configuration.

#include "direct/VKTPPeerClient.h"
#include "jxf/Network/JXFNetUtil.h"
#include "jxf/Network/JXFNetworkConnection.h"
#include "reliable/VKTPReliableMessaging.h"
#include "support/VKTPFields.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPService.h"
#include "vktp/modules/VKTPP2PModule.h"

namespace {

using Type = VKTPPeerClient::Type;

/// The address at which peers are to reach this machine. When there is none, logs why, between the two texts.
JXFStringPtr localAddress(const JXFSharedPtr<JXFLogLogger>& logger, const char* operation, const char* consequence) {
    JXFError error;
    const JXFStringPtr text = JXFNetUtil::getLocalIP4Addresses(0, error);
    if (error.failed()) {
        JXF_LOG_WARN(logger, "VKTPP2PModule::%s(): Unable to determine local IP4 addresses%s", operation, consequence);
        return nullptr;
    }
    JXFIPAddress address;
    address.fromString(text, error);
    if (error.failed()) {
        JXF_LOG_WARN(logger, "VKTPP2PModule::%s(): Unable to determine local IP4 address%s", operation, consequence);
        return nullptr;
    }
    return address.asString(false);
}

JXFSharedPtr<VKTPP2PSessionData> makeSessionData(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer,
                                                 const JXFStringPtr& address) {
    auto data = jxfMake<VKTPP2PSessionData>();
    data->setSender(local);
    data->setTargetUser(peer);
    data->setIPAddress(address);
    return data;
}

/// Whether a connection to the address would end at our own listener.
bool leadsToOurselves(const JXFString& address, const VKTPConfigurationDatabase& configuration) {
    JXFError ignored;
    const JXFStringPtr own = JXFNetUtil::getLocalIP4Addresses(0, ignored);
    return own && *own == address && configuration.getP2PConnectionPort() == configuration.getP2PListeningPort();
}

}  // namespace

void VKTPP2PModule::initiateP2PForUser(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer) {
    const auto owner = service().lock();
    if (!owner || !local || !peer) return;
    if (!isBuddyOnline(peer)) return onP2PConnectionFailure(peer);
    if (failures_.contains(peer) || getConnectionForUser(peer)) return;

    if (owner->getSessionID() == 0) {
        JXF_LOG_WARN(logger(),
                     "VKTPP2PModule::initiateP2PForUser(): Invalid session ID %u.  No P2P connection attempted.",
                     owner->getSessionID());
        return;
    }
    const JXFStringPtr address = localAddress(logger(), "initiateP2PForUser", ".  No P2P connection attempted.");
    if (!address) return;
    failures_.insert(peer->clone());
    invite(peer);
    owner->sendMessage(makeOffer(*makeSessionData(local, peer, address)));
}

void VKTPP2PModule::invite(const VKTPIdentityPtr& peer) { invited_[peer->clone()] = JXFClock::now(); }

void VKTPP2PModule::reportUnreachable(const VKTPPeerClient& client) {
    if (const JXFStringPtr address = localAddress(logger(), "onInvalidateP2PConnection", "")) {
        sendP2PFailure(*makeSessionData(client.localIdentity(), client.peerIdentity(), address),
                       client.type() == Type::reinitiator);
    }
}

void VKTPP2PModule::sendP2PFailure(const VKTPP2PSessionData& data, bool reinitiated) {
    if (!reinitiated) invite(data.targetUser());
    sendToService(makeFailureNotice(data, reinitiated ? p2pFinalFailure : p2pConnectBack));
}

void VKTPP2PModule::handleP2PStart(const VKTPMessage& message) {
    const auto owner = service().lock();
    if (!owner || !owner->isConnected()) return;
    const auto data = readSessionData(message);
    const VKTPIdentityPtr& peer = data->sender();
    // No filter covers offers, and acting on one shows the sender our address.
    if (!peer->hasUsername() || !owner->isMyProfile(data->targetUser()) || owner->isIgnored(peer, false)) return;

    switch (data->flag()) {
        case p2pOffer:
            if (data->sessionID() == 0) {
                JXF_LOG_ERROR(logger(), "VKTPP2PModule::handleP2PStart( 0 ): Invalid session ID %u.",
                              data->sessionID());
                return;
            }
            // Only in an offer proper is the id the server's word; a notice is relayed as its sender wrote it.
            if (message.getCommand() != OES_P2P_START) return;
            sessionIds_[peer] = data->sessionID();
            return onPeerToPeerStart(*data, *owner);
        case p2pConnectBack: return onPeerToPeerStart(*data, *owner);
        case p2pFinalFailure: invited_.erase(peer); return onP2PConnectionFailure(peer);
    }
}

void VKTPP2PModule::handleReceivePeerSessionID(const VKTPMessage& message) {
    const VKTPFields fields(message);
    const auto peer = fields.userWithCloud(VKTP_FLD_SENDER);
    if (!peer->hasUsername() || fields.bytes(VKTP_FLD_TARGET_USER).empty()) return;

    const auto id = static_cast<unsigned>(fields.number(VKTP_FLD_SESSION_ID));
    if (id == 0) {
        JXF_LOG_ERROR(logger(), "VKTPP2PModule::handleReceivePeerSessionID(): Invalid session ID %u.", id);
        return;
    }
    sessionIds_[peer] = id;
    if (const Client client = getConnectionForUser(peer)) client->setPeerSessionId(id);
}

void VKTPP2PModule::onPeerToPeerStart(const VKTPP2PSessionData& data, VKTPService& owner) {
    if (getConnectionForUser(data.sender())) return;
    const bool reinitiated = data.flag() == p2pConnectBack;
    const auto configuration = owner.getConfigurationDB();
    if (leadsToOurselves(*data.ipAddress(), *configuration)) {
        sendP2PFailure(*makeSessionData(data.targetUser(), data.sender(), data.ipAddress()), reinitiated);
        if (reinitiated) onP2PConnectionFailure(data.sender());
        return;
    }

    addIdentitiesForUser(*data.senderIdentities(), data.sender());
    const auto client = jxfMake<VKTPPeerClient>(
        owner, ++clientCounter_, reinitiated ? Type::reinitiator : Type::initiator, observerImpl_, logger());
    JXFError error;
    client->connect(data, static_cast<std::uint16_t>(configuration->getP2PConnectionPort()), configuration, error);
    clients_.push_back(client);
    failures_.insert(data.sender());
    // The system may know at once that there is no route; the peer must hear of that like of any other failure.
    if (error.failed()) onInvalidateP2PConnection(client, Ending::unreachable);
}

/// Whoever is believed to have a name gets its messages. So the server must have shown that name online under the
/// same session as the user who claims it.
void VKTPP2PModule::addIdentitiesForUser(const VKTPIdentityList& identities, const VKTPIdentityPtr& user) {
    const auto engine = reliableMessaging_.lock();
    const auto sessionId = sessionIds_.find(user);
    if (!engine || sessionId == sessionIds_.end()) return;
    for (const VKTPIdentityPtr& alias : identities) {
        if (engine->trackedSessionId(alias) == sessionId->second) aliases_[alias] = user;
    }
}

void VKTPP2PModule::onP2PIncoming(const JXFSharedPtr<JXFNetworkConnection>& connection) {
    const auto owner = service().lock();
    // With nobody invited, no hello could be accepted.
    if (!owner || !owner->isConnected() || invited_.empty()) return connection->shutdown();

    const auto client = jxfMake<VKTPPeerClient>(*owner, ++clientCounter_, Type::acceptor, observerImpl_, logger());
    JXFError error;
    client->accept(connection, error);
    if (error.failed()) return client->shutdown();
    clients_.push_back(client);
}
