// Sending over the connections, and ending them when presence or the user's lists change.

#include <algorithm>

#include "direct/VKTPPeerClient.h"
#include "modules/VKTPPresenceReader.h"
#include "registry/key.h"
#include "support/VKTPLogging.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPStealthModule.h"

namespace {

constexpr const char* usageKey = R"(Software\Orsolo\Beacon)";
constexpr const char* directMessageCount = "P2PCount";

}  // namespace

bool VKTPP2PModule::sendMessage(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                                const VKTPIdentityPtr& recipient) {
    if (!recipient || service().expired() || !isBuddyOnline(recipient) || !mayTravelDirectly(*message)) return false;
    JXF_LOG_DEBUG(logger(), "VKTPP2PModule::sendMessage(): %s", PrintP2PInfo().c_str());

    const Client client = getOpenConnection(recipient);
    // The peer would drop a message from another of our profiles as a forgery.
    if (!client || (sender && *sender->username() != *client->localIdentity()->username())) {
        JXF_LOG_DEBUG(logger(), "VKTPP2PModule::sendMessage(): Did not find peer-to-peer client for user '%s'",
                      utf8(recipient->username()));
        if (message->getCommand() != OES_MSGACK) initiateP2PForUser(sender, recipient);
        return false;
    }

    JXF_LOG_DEBUG(logger(), "VKTPP2PModule::sendMessage(): Found peer-to-peer client for user '%s'",
                  utf8(recipient->username()));
    if (!client->sendMessage(message)) return false;
    if (message->getCommand() == OES_USER_HAS_MSG) ++unsavedDirectMessages_;
    return true;
}

/// An application asks for the count by creating the key.
void VKTPP2PModule::saveDirectMessageCount() {
    const unsigned count = std::exchange(unsavedDirectMessages_, 0);
    if (count == 0) return;
    registry::key key(registry::hive::current_user, usageKey);
    if (key.exists())
        key.set(directMessageCount, std::to_string(key.get_number(directMessageCount).value_or(0) + count));
}

void VKTPP2PModule::processMessage(VKTPMessagePtr message) {
    if (message->getCommand() == OES_P2P_START && message->getStatus() == OES_STATUS_INVITED)
        return handleReceivePeerSessionID(*message);
    if (message->getStatus() != OES_STATUS_NOTIFY) return;

    const VKTPFields fields(*message);
    switch (message->getCommand()) {
        case OES_SEND_DATA_THRU:
            if (fields.bytes(VKTP_FLD_APPNAME) == p2pApplication) handleP2PStart(*message);
            return;
        case OES_P2P_START: return handleP2PStart(*message);
        case OES_USER_LOGOFF: return dropConnectionTo(fields.userWithCloud(VKTP_FLD_BUDDY), Ending::lost);
        case OES_REMOVE_BUDDY: return handleBuddyRemoveConfirm(*message);
        case OES_MODIFY_IGNORE_LIST: return handleModifyIgnoreListConfirm(*message);
        case OES_EDIT_VISIBLE_TO_LIST: return handleVisibilityListMessage(*message);
        case OES_BUDDY_INFO: return handleBuddyInfo(*message);
    }
}

void VKTPP2PModule::dropConnectionTo(const VKTPIdentityPtr& user, Ending ending) {
    const Client connected = getConnectionForUser(user);
    if (ending == Ending::lost) invited_.erase(user);
    if (!connected) return;
    // When both sides made an offer at once, there are two.
    for (const Client& client : std::vector(clients_)) {
        if (client->peerIdentity() == connected->peerIdentity()) onInvalidateP2PConnection(client, ending);
    }
}

void VKTPP2PModule::handleBuddyRemoveConfirm(const VKTPMessage& message) {
    const VKTPFields fields(message);
    if (fields.bytes(VKTP_FLD_CURRENT_ID).empty() || fields.bytes(VKTP_FLD_BUDDY_GRP_NAME).empty()) return;
    if (fields.number(VKTP_FLD_ERROR_CODE) == 0) dropConnectionTo(fields.userWithCloud(VKTP_FLD_BUDDY), Ending::lost);
}

void VKTPP2PModule::handleModifyIgnoreListConfirm(const VKTPMessage& message) {
    const VKTPFields fields(message);
    if (fields.bytes(VKTP_FLD_CURRENT_ID).empty() || fields.number(VKTP_FLD_ERROR_CODE) != 0) return;
    if (fields.number(VKTP_FLD_FLAG) == VKTPBuddyManagementModule::addToIgnoreList)
        dropConnectionTo(fields.userWithCloud(VKTP_FLD_USER_NAME), Ending::lost);
}

/// Once the visible-to list is emptied, any peer may be one to whom the user now appears offline.
void VKTPP2PModule::handleVisibilityListMessage(const VKTPMessage& message) {
    const VKTPFields fields(message);
    if (fields.number(VKTP_FLD_COMMAND, VKTP_VISIBILITY_RESET) == VKTP_VISIBILITY_RESET &&
        fields.number(VKTP_FLD_FLAG, 1) == 1 && fields.number(VKTP_FLD_ERROR_CODE, -1) == 0)
        resetVisible();
}

void VKTPP2PModule::handleBuddyInfo(const VKTPMessage& message) {
    for (const VKTPUserInfoPtr& user : readBuddyInfo(message)) {
        if (user->isOnline()) buddyLoggedIn(user->identity());
    }
}

void VKTPP2PModule::buddyLoggedIn(const VKTPIdentityPtr& identity) {
    failures_.erase(identity);
    const auto dead =
        std::ranges::find_if(deadClients_, [&](const Client& c) { return c->peerIdentity() == identity; });
    if (dead != deadClients_.end()) deadClients_.erase(dead);
    dropConnectionTo(identity, Ending::reset);
}

void VKTPP2PModule::resetVisible() {
    for (const Client& client : std::vector(clients_)) onInvalidateP2PConnection(client, Ending::reset);
    failures_.clear();
    deadClients_.clear();
    invited_.clear();
}
