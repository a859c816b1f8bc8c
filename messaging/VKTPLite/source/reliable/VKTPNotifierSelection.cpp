// The engine's connections, the ways around one that has gone, and the offline queue.

#include <algorithm>

#include "reliable/VKTPReliableMessagingEngine.h"

namespace {

/// For a message that takes another connection: the field admits its sender to one direct connection only.
const VKTPMessagePtr& removeSessionIdField(const VKTPMessagePtr& message) {
    if (message->getCommand() == OES_USER_HAS_MSG) message->deleteField(VKTP_FLD_SESSION_ID);
    return message;
}

}  // namespace

VKTPReliableMessagingEngine::Notifier VKTPReliableMessagingEngine::getNotifier(unsigned notifierID) const {
    const auto found = connections_.find(notifierID);
    return found == connections_.end() ? nullptr : found->second.notifier.lock();
}

VKTPReliableMessagingEngine::Connection* VKTPReliableMessagingEngine::findConnection(unsigned notifierID) {
    const auto found = connections_.find(notifierID);
    return found == connections_.end() ? nullptr : &found->second;
}

bool VKTPReliableMessagingEngine::addNotifier(const JXFWeakPtr<INetworkControllerNotifier>& notifier,
                                              unsigned notifierID) {
    if (notifier.expired()) return false;
    JXF_LOG_INFO(log_, "(addNotifier) Adding a new notifier with ID(%d) and the current default notifier ID is %d",
                 notifierID, defaultNotifierID_);
    // Before the login there are only connections to the server, of which the newest is the one in use.
    if (!loggedIn_ && notifierID != defaultNotifierID_) replaceDefaultNotifier(notifierID);
    connections_[notifierID].notifier = notifier;
    displayNotiferMap();
    return true;
}

void VKTPReliableMessagingEngine::replaceDefaultNotifier(unsigned notifierID) {
    if (connections_.empty()) {
        JXF_LOG_DEBUG(log_, "(addNotifier) Resetting the default notifier ID from %d to %d.", defaultNotifierID_,
                      notifierID);
    } else {
        const unsigned retiredID = connections_.begin()->first;
        if (!removeNotifier(nullptr, retiredID)) connections_.erase(retiredID);
        JXF_LOG_WARN(log_, "(addNotifier) Not login but there exist at least one notifier.");
    }
    setDefaultNotifierID(notifierID);
}

void VKTPReliableMessagingEngine::setDefaultNotifierID(unsigned notifierID) {
    JXF_LOG_DEBUG(log_, "(setDefaultNotifierID) new default ID(%d) and the current default notifier ID is %d.",
                  notifierID, defaultNotifierID_);
    for (const Pair& pair : pairs_.all()) pair->useAnyNotifierFrom(notifierID, "setDefaultNotifierID");
    defaultNotifierID_ = notifierID;
}

bool VKTPReliableMessagingEngine::removeNotifier(const JXFWeakPtr<INetworkControllerNotifier>&, unsigned notifierID) {
    const auto self = jxfRetain(this);
    const Notifier notifier = getNotifier(notifierID);
    if (!notifier) {
        displayNotiferMap();
        return false;
    }
    notifier->getStats(figures_.transport);
    JXF_LOG_INFO(log_,
                 "(removeNotifier) removing notifier id = %d and the current default id is %d.  There are %zu "
                 "notifier(s) left in the map.",
                 notifierID, defaultNotifierID_, connections_.size());

    // A lost server connection is removed before the service goes offline, and by then no notifier is left to post to.
    if (!isP2P(notifierID)) {
        for (const Pair& pair : pairs_.snapshot()) pair->inbox().postHeldBack();
    }
    displaySendQueueMap();
    VKTPSendEntries sendQueue = std::move(connections_.extract(notifierID).mapped().sendQueue);
    // A message that its conversation has since sent another way is no longer this connection's to hand on.
    std::erase_if(sendQueue, [&](const VKTPSendEntry& entry) { return entry->notifierID != notifierID; });
    if (!isP2P(notifierID) || !loggedIn_ || !sendCurrentSendQueueToDefaultNotifier(notifierID, sendQueue))
        moveToOffline(notifierID, sendQueue);

    for (const Pair& pair : pairs_.all()) {
        if (isP2P(notifierID) && pair->currentNotifierID() == notifierID)
            pair->useAnyNotifierFrom(defaultNotifierID_, "removeNotifier");
    }
    JXF_LOG_INFO(log_,
                 "(removeNotifier) removing notifier id = %d and the current default id is %d.  There are %zu "
                 "notifier(s) left in the map after deleting the notifier id.",
                 notifierID, defaultNotifierID_, connections_.size());
    displayNotiferMap();
    return true;
}

void VKTPReliableMessagingEngine::removeAllNotifiers() {
    if (connections_.empty()) return;
    JXF_LOG_INFO(log_, "(doDisconnectProcessing) there are %zu notifier item(s) left and it will remove.",
                 connections_.size());
    while (!connections_.empty()) {
        const unsigned notifierID = connections_.begin()->first;
        if (removeNotifier(nullptr, notifierID)) continue;
        JXF_LOG_ERROR(log_, "(doDisconnectProcessing) notifier ID(%u) is invalid", notifierID);
        moveToOffline(notifierID, connections_.extract(notifierID).mapped().sendQueue);
    }
}

void VKTPReliableMessagingEngine::processMessage(unsigned notifierID, const VKTPMessagePtr& message) {
    Notifier notifier = getNotifier(notifierID);
    if (!notifier) JXF_LOG_DEBUG(log_, "(processMessage) Cannot get notifier for notifier ID %d.", notifierID);
    if (!notifier && isP2P(notifierID)) {
        notifierID = defaultNotifierID_;
        JXF_LOG_DEBUG(log_, "(processMessage) Try again using default notifier ID %d.", notifierID);
        notifier = getNotifier(notifierID);
    }
    if (!notifier) {
        JXF_LOG_WARN(log_, "(processMessage) Cannot get any notifier.");
        return;
    }

    if (const auto msgSeq = msgSeqOf(*message)) {
        JXF_LOG_INFO(log_, "(processMessage) Posting incoming message (%u/%u) to notifier ID %d.  (0x%X;0x%X)",
                     message->getCommand(), message->getStatus(), notifierID, msgSeq->seqID, msgSeq->seqSession);
    } else {
        JXF_LOG_INFO(log_, "(processMessage) Posting incoming message (%u/%u) to notifier ID %d.  This message is %s",
                     message->getCommand(), message->getStatus(), notifierID,
                     message->getFieldExists(VKTP_FLD_MSG_SEQ) ? "sequenced but it is invalid" : "not sequenced.");
    }
    notifier->packetReceived(message);
}

void VKTPReliableMessagingEngine::resendMessage(unsigned notifierID, const VKTPMessagePtr& message,
                                                const VKTPIdentityPtr& sender, const VKTPIdentityPtr& recipient) {
    if (const Notifier notifier = getNotifier(notifierID))
        notifier->resend(removeSessionIdField(message), sender, recipient);
    else if (!sendViaDefaultNotifier(message, nullptr, nullptr))
        addMessageToOfflineQueue(message);
}

void VKTPReliableMessagingEngine::abandonDirectConnection(unsigned notifierID) {
    if (!isP2P(notifierID)) return;
    if (const Notifier notifier = getNotifier(notifierID)) notifier->abandon();
}

/// Through the service and its rate limiter.
bool VKTPReliableMessagingEngine::sendViaDefaultNotifier(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                                                         const VKTPIdentityPtr& recipient) {
    const Notifier notifier = getNotifier(defaultNotifierID_);
    if (notifier) notifier->resend(removeSessionIdField(message), sender, recipient);
    return static_cast<bool>(notifier);
}

/// Straight back into `send`.
bool VKTPReliableMessagingEngine::sendToDefaultNotifier(const VKTPSendQueueInfo& entry) {
    const Notifier notifier = isP2P(entry.notifierID) ? getNotifier(defaultNotifierID_) : nullptr;
    if (!notifier) return false;
    JXF_LOG_DEBUG(log_, "(sendToDefaultNotifier) trying send the message (%u,%u) to the default notifier.",
                  entry.command(), entry.status());
    return notifier->send(removeSessionIdField(entry.message));
}

bool VKTPReliableMessagingEngine::sendMessageToDefaultNotifier(unsigned notifierID, const VKTPMessagePtr& message) {
    if (!message) return false;
    const auto self = jxfRetain(this);
    if (isP2P(notifierID) && sendViaDefaultNotifier(message, nullptr, nullptr)) return true;
    JXF_LOG_DEBUG(
        log_, "(sendMessageToDefaultNotifier) %s",
        isP2P(notifierID) ? "cannot get the default notifier." : "the current and default notifier id are the same");
    return addMessageToOfflineQueue(message);
}

bool VKTPReliableMessagingEngine::follows(const VKTPMessage& message) const {
    if (std::ranges::any_of(offlineQueue_, [&](const VKTPMessagePtr& kept) { return kept.get() == &message; }))
        return true;
    const auto msgSeq = msgSeqOf(message);
    if (!enabled_ || message.getCommand() != OES_USER_HAS_MSG || !msgSeq) return false;
    const auto pairs = pairs_.all();
    return std::any_of(pairs.begin(), pairs.end(), [&](const Pair& pair) { return pair->outbox().holds(*msgSeq); });
}

bool VKTPReliableMessagingEngine::followsElsewhere(unsigned notifierID, const VKTPMessage& message) const {
    const auto msgSeq = msgSeqOf(message);
    if (!enabled_ || message.getCommand() != OES_USER_HAS_MSG || !msgSeq) return false;
    const auto pairs = pairs_.all();
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const Pair& pair) { return pair->outbox().sentElsewhere(*msgSeq, notifierID); });
}

bool VKTPReliableMessagingEngine::sendCurrentSendQueueToDefaultNotifier(unsigned notifierID,
                                                                        const VKTPSendEntries& sendQueue) {
    const Notifier notifier = getNotifier(defaultNotifierID_);
    if (!notifier) {
        JXF_LOG_DEBUG(log_, "(sendCurrentSendQueueToDefaultNotifier) cannot get the default notifier.");
        return false;
    }
    if (!sendQueue.empty()) {
        JXF_LOG_DEBUG(log_,
                      "(sendCurrentSendQueueToDefaultNotifier) move %zu message(s) from notifier id = %d to default "
                      "notifier id = ",
                      sendQueue.size(), notifierID);
    }
    for (const VKTPSendEntry& entry : sendQueue)
        notifier->resend(removeSessionIdField(entry->message), nullptr, nullptr);
    return true;
}

void VKTPReliableMessagingEngine::moveToOffline(unsigned notifierID, const VKTPSendEntries& sendQueue) {
    if (!enabled_) return;
    if (sendQueue.empty()) {
        JXF_LOG_DEBUG(log_, "(moveToOffline) notifier id (%d) does not have any message to be moved to off line.",
                      notifierID);
        return;
    }
    JXF_LOG_DEBUG(log_, "(moveToOffline) about to move %zu message(s) from notifier id = %d to offline.",
                  sendQueue.size(), notifierID);
    int moved = 0;
    for (const VKTPSendEntry& entry : sendQueue) {
        JXF_LOG_DEBUG(log_, "(moveToOffline) this message (%u/%u) %s reliable messaging.", entry->command(),
                      entry->status(), entry->isInstantMessage() ? "supports" : "does not support");
        if (!entry->isInstantMessage()) continue;
        if (const auto msgSeq = msgSeqOf(*entry->message)) {
            JXF_LOG_DEBUG(log_, "  msgSeq (0x%X;0x%X) %s (resend count = %u)", msgSeq->seqID, msgSeq->seqSession,
                          nameOf(entry->state), entry->resendCount);
        }
        entry->state = VKTP_PLVR_LOGOFF;
        keepOffline(entry->message);
        ++moved;
    }
    JXF_LOG_DEBUG(log_, "(moveToOffline) only moved %d message(s) from notifier id = %d to offline.", moved,
                  notifierID);
}

bool VKTPReliableMessagingEngine::addMessageToOfflineQueue(const VKTPMessagePtr& message) {
    if (!enabled_ || message->getCommand() != OES_USER_HAS_MSG) return false;
    keepOffline(message);
    return true;
}

void VKTPReliableMessagingEngine::keepOffline(const VKTPMessagePtr& message) {
    // A cancelled write comes back from its connection, and also from the list in which it awaits its acknowledgement.
    if (std::ranges::find(offlineQueue_, message) == offlineQueue_.end()) offlineQueue_.push_back(message);
}

void VKTPReliableMessagingEngine::moveOfflineToDefaultNotifier() {
    const Notifier notifier = getNotifier(defaultNotifierID_);
    if (!notifier) return giveUpOfflineQueue("moveOfflineToDefaultNotifier");
    const auto messages = std::exchange(offlineQueue_, {});
    for (const VKTPMessagePtr& message : messages) {
        if (const auto msgSeq = msgSeqOf(*message)) {
            JXF_LOG_DEBUG(log_,
                          "(moveOfflineToDefaultNotifier) sending messge (%d/%d)  with msgSeq (0x%X;x0%X) from offline "
                          "to default notifier id (%d).",
                          message->getCommand(), message->getStatus(), msgSeq->seqID, msgSeq->seqSession,
                          defaultNotifierID_);
        } else {
            JXF_LOG_DEBUG(log_,
                          "(moveOfflineToDefaultNotifier) sending messge (%d/%d)  from offline to default notifier id "
                          "(%d).",
                          message->getCommand(), message->getStatus(), defaultNotifierID_);
        }
        notifier->send(removeSessionIdField(message));
    }
}

/// Every message that the application hands over ends in one outcome, so none is dropped unreported.
void VKTPReliableMessagingEngine::giveUpOfflineQueue(const char* operation) {
    const auto self = jxfRetain(this);
    stopTimerTqm();
    const auto messages = std::exchange(offlineQueue_, {});
    JXF_LOG_DEBUG(log_, "(%s) giving up %zu message(s) of the off line queue.", operation, messages.size());
    for (const VKTPMessagePtr& message : messages) {
        if (message->getCommand() != OES_USER_HAS_MSG || !settings_.showUIRetries()) continue;
        // One that never left the rate limiter has no number yet.
        if (!message->isMsgSequenced()) message->setMsgIdentifier(nextMessageIdentifier());
        notifyObserver(VKTP_RM_NO_ACK, message);
    }
}

void VKTPReliableMessagingEngine::sessionEnded() { giveUpOfflineQueue("sessionEnded"); }

void VKTPReliableMessagingEngine::setTimerTqm() {
    JXF_LOG_DEBUG(log_, "(setTimerTqm) start Tqm timer.");
    tqm_.start(this, std::chrono::seconds(settings_.logOutTimeOut()));
}

void VKTPReliableMessagingEngine::stopTimerTqm() {
    JXF_LOG_DEBUG(log_, "(stopTimerTqm) stop Tqm timer.");
    tqm_.stop();
}

void VKTPReliableMessagingEngine::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (!tqm_.fired(*event)) return;
    JXF_LOG_DEBUG(log_, "(handleTimerEventTqm) emptying the off line queue (%zu).", offlineQueue_.size());
    giveUpOfflineQueue("handleTimerEventTqm");
}

void VKTPReliableMessagingEngine::displayNotiferMap() const {
    if (!log_.isEnabledFor(JXFLogLevel::Debug)) return;
    std::string ids;
    for (const auto& [id, connection] : connections_) ids.append(ids.empty() ? "" : ", ").append(std::to_string(id));
    if (ids.empty())
        JXF_LOG_DEBUG(log_, "(displayNotiferMap) the map is empty");
    else
        JXF_LOG_DEBUG(log_, "(displayNotiferMap) notifier ID: %s", ids.c_str());
}

void VKTPReliableMessagingEngine::displaySendQueueMap() const {
    if (!log_.isEnabledFor(JXFLogLevel::Debug)) return;
    if (connections_.empty()) JXF_LOG_DEBUG(log_, "(displaySendQueueMap) the map is empty");
    for (const auto& [id, connection] : connections_) {
        if (connection.sendQueue.empty())
            JXF_LOG_DEBUG(log_, "(displaySendQueueMap) notifier ID(%u) is empty.", id);
        else
            JXF_LOG_DEBUG(log_, "(displaySendQueueMap) content of notifier ID(%u):", id);

        for (const VKTPSendEntry& entry : connection.sendQueue) {
            if (entry->sequenced) {
                JXF_LOG_DEBUG(log_, "  message (%u/%u) msgSeq (0x%X;0x%X) %s (resend count = %u)", entry->command(),
                              entry->status(), entry->msgSeq.seqID, entry->msgSeq.seqSession, nameOf(entry->state),
                              entry->resendCount);
            } else {
                JXF_LOG_DEBUG(log_, "  message (%u/%u) %s", entry->command(), entry->status(), nameOf(entry->state));
            }
        }
    }
}
