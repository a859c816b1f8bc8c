// An outgoing message's way through the engine: numbered, queued, written, and handed to its conversation's outbox.

#include <cstdio>

#include "reliable/VKTPReliableMessagingEngine.h"
#include "support/VKTPText.h"

namespace {

std::string_view senderOf(const VKTPMessage& message) { return message.getFieldBytes(VKTP_FLD_CURRENT_ID); }
std::string_view recipientOf(const VKTPMessage& message) { return message.getFieldBytes(VKTP_FLD_TARGET_USER); }

/// How log lines end a sentence about a message that may have a msgSeq.
std::string withMsgSeq(const VKTPSendQueueInfo& entry) {
    // Stays empty for an entry without a msgSeq, so callers can insert the result unconditionally.
    // With two eight-digit numbers the text takes 36 characters, well inside the buffer.
    char text[64] = "";
    if (entry.sequenced)
        std::snprintf(text, sizeof text, " with msgSeq (0x%X;0x%X)", entry.msgSeq.seqID, entry.msgSeq.seqSession);
    return text;
}

std::string disabledRemark(const VKTPSendQueueInfo& entry) {
    return "  The message has a sequence id " + std::to_string(entry.msgSeq.seqID) + " but the feature is disable.";
}

}  // namespace

// Sequencing is an argument of createSendQueueInfo, so it has finished before the entry is built,
// and the entry can read back a number that was stamped a moment earlier. A null message queues
// nothing and merely drains what is already waiting. The loop ends when rateLimiterEvent finds
// nothing it may write or finishWrite reports an empty queue.
void VKTPReliableMessagingEngine::send(unsigned notifierID, const VKTPMessagePtr& message) {
    // Keeps the engine alive to the end of the loop, which goes on using its members after a write
    // has run code outside the engine.
    const auto self = jxfRetain(this);
    if (message) queueMessage(createSendQueueInfo(notifierID, message, addMsgSeqToMessage(*message)));
    // A message that is sent from inside a write only joins the queue, and the outer call writes it next.
    for (bool more = true; more;) more = rateLimiterEvent(notifierID) && finishWrite(notifierID);
}

// Sorts a message into one of three modes. None means that nobody follows it: the feature is off,
// it is another command, it has no recipient, its number is unreadable or there is no
// conversation. Again means that it already carries a readable msgSeq, which is left untouched.
// New means that it has just been stamped with the next number of its conversation.
VKTPReliableMessagingEngine::Sequencing VKTPReliableMessagingEngine::addMsgSeqToMessage(VKTPMessage& message) {
    if (!enabled_ || message.getCommand() != OES_USER_HAS_MSG || recipientOf(message).empty()) return Sequencing::None;
    // Copied into strings because the log calls below need null-terminated text, which a
    // string_view does not promise.
    const std::string sender(senderOf(message));
    const std::string recipient(recipientOf(message));

    if (const auto msgSeq = msgSeqOf(message)) {
        JXF_LOG_DEBUG(log_, "(addMsgSeqToMessage) (%s:%s) ***** %s *****", sender.c_str(), recipient.c_str(),
                      VKTPReliableLog::startMarker);
        JXF_LOG_DEBUG(log_,
                      "(addMsgSeqToMessage) The message (%u/%u) already contains a (0x%X;0x%X) that will support "
                      "reliable messaging.",
                      message.getCommand(), message.getStatus(), msgSeq->seqID, msgSeq->seqSession);
        JXF_LOG_DEBUG(log_, "(addMsgSeqToMessage) (%s:%s) ***** ending *****", sender.c_str(), recipient.c_str());
        return Sequencing::Again;
    }
    // Reached when the field is present but msgSeqOf could not read it. Returning here keeps a
    // second msgSeq field from being appended; the message goes out unfollowed.
    if (message.getFieldExists(VKTP_FLD_MSG_SEQ)) {
        JXF_LOG_DEBUG(log_,
                      "(addMsgSeqToMessage) The message (%u/%u) contains an invalid msgSeq number. that will support "
                      "reliable messaging.",
                      message.getCommand(), message.getStatus());
        return Sequencing::None;
    }
    const Pair pair = getReliableMessagingInfo(sender, recipient);
    if (!pair) {
        JXF_LOG_DEBUG(log_,
                      "(addMsgSeqToMessage) The message (%u/%u) will not support reliable messaging because an "
                      "internal structure could not be created.",
                      message.getCommand(), message.getStatus());
        return Sequencing::None;
    }
    stamp(message, *pair);
    return Sequencing::New;
}

// Changes the message in place, so the number travels with it and createSendQueueInfo can read it
// back. When the settings leave out the resend field, a new entry still starts counting at 0,
// because its constructor falls back to that value.
void VKTPReliableMessagingEngine::stamp(VKTPMessage& message, VKTPReliableMessagingInfo& pair) {
    const VKTPMsgSeq msgSeq = pair.outbox().takeNextMsgSeq();
    message.appendField(VKTP_FLD_MSG_SEQ, formatMsgSeq(msgSeq));
    message.setMsgIdentifier(nextMessageIdentifier());
    if (settings_.enableAddResendField()) setResendCount(message, 0);
    JXF_LOG_DEBUG(log_, "(addMsgSeqToMessage) The message (%u/%u) with (0x%X;0x%X) will support reliable messaging.",
                  message.getCommand(), message.getStatus(), msgSeq.seqID, msgSeq.seqSession);
}

unsigned VKTPReliableMessagingEngine::nextMessageIdentifier() {
    // 0 stands for a message without an identifier.
    if (messageIdentifier_ == 0) messageIdentifier_ = 1;
    // Gives the current value and then advances. If the counter wraps round to 0, the check above
    // turns it into 1 on the next call, so the identifiers run from the maximum to 1 and then 2.
    return messageIdentifier_++;
}

VKTPSendEntry VKTPReliableMessagingEngine::createSendQueueInfo(unsigned notifierID, const VKTPMessagePtr& message,
                                                               Sequencing mode) {
    auto entry = std::make_shared<VKTPSendQueueInfo>(notifierID, message);
    const Pair pair =
        mode == Sequencing::None ? nullptr : getReliableMessagingInfo(senderOf(*message), recipientOf(*message));
    // Without a conversation the entry stays unsequenced, and later steps treat it as an ordinary
    // message that expects no acknowledgement.
    if (!pair) return entry;

    entry->sequenced = true;
    // The dereference relies on the mode: Again is returned only after msgSeqOf has succeeded on
    // this message, and New only after stamp has written the number.
    entry->msgSeq = *msgSeqOf(*message);
    // Taken from the conversation and not from the message, so that later lookups use the names in
    // the form in which they are matched.
    entry->localName = pair->localName();
    entry->remoteName = pair->remoteName();
    entry->cloudID = readInteger(message->getFieldBytes(VKTP_FLD_CLOUD_ID));
    if (mode == Sequencing::New) return entry;

    JXF_LOG_DEBUG(log_, "(createSendQueueInfo) this message (%u/%u) has a msqSeq (0x%X;0x%X)", entry->command(),
                  entry->status(), entry->msgSeq.seqID, entry->msgSeq.seqSession);
    // A message that is still waiting for its acknowledgement keeps its existing entry, so the
    // waiting list and the send queue share one object and one state. Only when none is waiting
    // does the fresh entry go to the outbox to be resumed.
    if (auto waiting = reuseWaitingEntry(*entry, *pair)) return waiting;
    pair->outbox().resume(*entry);
    return entry;
}

VKTPSendEntry VKTPReliableMessagingEngine::reuseWaitingEntry(const VKTPSendQueueInfo& fresh,
                                                             VKTPReliableMessagingInfo& pair) {
    VKTPSendEntry entry = pair.outbox().getFromWaiting(fresh.msgSeq);
    if (!entry) return nullptr;
    JXF_LOG_DEBUG(log_,
                  "(createSendQueueInfo) this message (%u/%u) contains a msgSeq(0x%X;0x%X) and it exist in the waiting "
                  "ACK vector of (%s:%s).",
                  fresh.command(), fresh.status(), fresh.msgSeq.seqID, fresh.msgSeq.seqSession, pair.local(),
                  pair.remote());
    if (entry->notifierID != fresh.notifierID) {
        JXF_LOG_WARN(log_, "(createSendQueueInfo) notifierID (%u) != expected notifierID (%u)", fresh.notifierID,
                     entry->notifierID);
    }
    // Back in VKTP_QUEUE, the entry is skipped by dueAt and earliestDueTime, which look only at
    // VKTP_WAITING_FOR_ACK. Otherwise it could fall due while it is still queued for this resend.
    entry->state = VKTP_QUEUE;
    entry->notifierID = fresh.notifierID;
    return entry;
}

// Tries four ways in order: diversion to the default notifier, the queue of the entry's own
// connection, the default notifier as a fallback, and the offline queue. Only the second puts this
// entry where the loop in send will find it; the others pass the message on.
void VKTPReliableMessagingEngine::queueMessage(const VKTPSendEntry& entry) {
    JXF_LOG_DEBUG(log_,
                  "(queueMessage) queue the message (%u/%u)%s.  The current notifier (%u) and default notifier (%u)",
                  entry->command(), entry->status(), withMsgSeq(*entry).c_str(), entry->notifierID, defaultNotifierID_);
    if (divertToDefaultNotifier(*entry, "queueMessage")) return;
    if (Connection* connection = findConnection(entry->notifierID)) {
        connection->sendQueue.push_back(entry);
        return displaySendQueueMap();
    }

    const auto explain = [&](const char* next) {
        JXF_LOG_DEBUG(log_,
                      "(queueMessage) cannot queue the message (%u/%u) via the current notifier (%u) because the "
                      "notifier does not exist, now %s.",
                      entry->command(), entry->status(), entry->notifierID, next);
    };
    if (isP2P(entry->notifierID)) explain("trying the default notifier");
    if (sendToDefaultNotifier(*entry)) return;
    explain("move to offline");
    addMessageToOfflineQueue(entry->message);
}

/// Sends the message through the server if its conversation has given up on direct connections.
bool VKTPReliableMessagingEngine::divertToDefaultNotifier(const VKTPSendQueueInfo& entry, const char* operation) {
    // True means that the message has been dealt with, through the default notifier or the offline
    // queue, and the caller must not queue or write the entry itself. False means that the
    // connection is not P2P, that no conversation was found, or that the conversation still allows
    // any notifier.
    const Pair pair = isP2P(entry.notifierID) ? findReliableMessagingInfo(entry.localName, entry.remoteName) : nullptr;
    if (!pair || pair->useAnyNotifier()) return false;

    JXF_LOG_INFO(log_, "(%s) The message (%u/%u) will be send via default notifier ID (%u)", operation, entry.command(),
                 entry.status(), defaultNotifierID_);
    if (!sendToDefaultNotifier(entry)) addMessageToOfflineQueue(entry.message);
    return true;
}

/// Writes the first message of the connection's queue; false when there is none or it is being written already.
bool VKTPReliableMessagingEngine::rateLimiterEvent(unsigned notifierID) {
    Connection* connection = findConnection(notifierID);
    if (!connection) return false;
    if (connection->sendQueue.empty()) {
        JXF_LOG_DEBUG(log_, "Rate limiter event has signal for notifier ID(%d)that has been removed from the system",
                      notifierID);
        return false;
    }
    // Tests and sets the flag in one step. A send made from inside a write finds it set, gets
    // false and leaves its message in the queue for the outer loop. finishWrite clears the flag
    // again.
    if (std::exchange(connection->isWriting, true)) {
        JXF_LOG_DEBUG(log_,
                      "(rateLimiterEvent) receive signal from the rate limiter but the current message is in "
                      "VKTP_WAITING_FOR_JXF from the press.  The current notifier (%d) and default notifier ID (%d).",
                      notifierID, defaultNotifierID_);
        return false;
    }
    // The entry stays at the front of the queue during the write, and finishWrite pops it. The
    // copied pointer keeps it alive even if the write takes away the connection and its queue,
    // which is also why `connection` is not used after sendMessageOut.
    const VKTPSendEntry entry = connection->sendQueue.front();
    entry->state = VKTP_WAITING_FOR_JXF;
    sendMessageOut(entry);
    return true;
}

void VKTPReliableMessagingEngine::sendMessageOut(const VKTPSendEntry& entry) {
    // Asked a second time, because the conversation may have given up on direct connections while
    // the entry stood in the queue.
    if (divertToDefaultNotifier(*entry, "sendMessageOut")) return;
    const Notifier notifier = getNotifier(entry->notifierID);
    if (!notifier) return sendWithoutNotifier(*entry);

    JXF_LOG_DEBUG(
        log_,
        "(sendMessageOut) Notifying the notifier to send the message (%u/%u)%s.%sThe current notifier (%d) and "
        "default notifier (%d).",
        entry->command(), entry->status(), withMsgSeq(*entry).c_str(), entry->sequenced ? "  " : " ", entry->notifierID,
        defaultNotifierID_);
    const bool direct = isP2P(entry->notifierID);
    // Without its conversation a message goes out as one that nobody follows.
    const Pair pair = staysFollowed(*entry) ? findReliableMessagingInfo(entry->localName, entry->remoteName) : nullptr;
    // The outbox receives the entry before transmit runs, so whatever happens during the write
    // finds it already handed over. Without a conversation, only instant messages are counted
    // here, split into direct and server sends.
    if (pair)
        pair->outbox().addToJXFEvent(entry, direct);
    else if (entry->isInstantMessage())
        figures_.sent.count(direct);

    // A write that fails is resent like one that is lost; one that can never succeed has had its one report.
    if (notifier->transmit(entry->message) == INetworkControllerNotifier::Transmission::refused && pair)
        pair->outbox().forget(entry->msgSeq, VKTPSentFigures::tooLateOrNever);
    displaySendQueueMap();
}

// Follows the same fallback order as queueMessage. The entry may still be at the front of its
// connection's queue, where finishWrite will remove it, so only the message is passed on here.
// Popping the entry as well would make finishWrite take off the wrong one.
void VKTPReliableMessagingEngine::sendWithoutNotifier(const VKTPSendQueueInfo& entry) {
    const auto explain = [&](const char* next) {
        JXF_LOG_DEBUG(log_,
                      "(sendMessageOut) cannot send the message (%u/%u) via the current notifier (%u) because the "
                      "current notifier does not exist, now %s.",
                      entry.command(), entry.status(), entry.notifierID, next);
    };
    explain("trying the default notifier");
    if (sendToDefaultNotifier(entry)) return;
    explain("move to offline");
    addMessageToOfflineQueue(entry.message);
}

/// Through the server every recipient counts as able to acknowledge; a peer must have said so.
bool VKTPReliableMessagingEngine::expectsAcknowledgement(const VKTPSendQueueInfo& entry) const {
    // The capability lookup runs only for a sequenced entry on a P2P connection while the feature
    // is on; the earlier conditions decide the other cases.
    return enabled_ && entry.sequenced &&
           (!isP2P(entry.notifierID) || isReliableMessagingCapable(entry.remoteName, entry.cloudID));
}

/// A resend through a peer that cannot acknowledge stays followed: the message still has its outcome to come.
bool VKTPReliableMessagingEngine::staysFollowed(const VKTPSendQueueInfo& entry) {
    if (expectsAcknowledgement(entry)) return true;
    if (!enabled_ || !entry.sequenced) return false;
    const Pair pair = findReliableMessagingInfo(entry.localName, entry.remoteName);
    // Take a message that first went through the server and is now resent to a peer not known to
    // acknowledge: expectsAcknowledgement says no, but isResending says yes, so it stays followed.
    // A first send to the same peer gets false.
    return pair && pair->outbox().isResending(entry.msgSeq);
}

/// Takes the written message off the connection's queue; true when another waits behind it.
bool VKTPReliableMessagingEngine::finishWrite(unsigned notifierID) {
    // The write may have broken the connection.
    Connection* connection = findConnection(notifierID);
    if (!connection) {
        JXF_LOG_WARN(log_, "(finishWrite) cannot find the send queue with notifier ID (%u)", notifierID);
        return false;
    }
    // A cleared flag means that no write is under way on this connection, so the entry at the
    // front, if there is one, has not been written and must stay.
    if (!std::exchange(connection->isWriting, false)) {
        JXF_LOG_WARN(log_, "(finishWrite) there are no messages in the send queue with notifier ID (%u)", notifierID);
        return false;
    }
    // Still the entry that rateLimiterEvent wrote, since queueMessage adds new ones at the back
    // and the flag kept any other write from starting.
    const VKTPSendEntry entry = connection->sendQueue.front();
    connection->sendQueue.pop_front();

    JXF_LOG_DEBUG(
        log_,
        "(finishWrite) Removing message (%u/%u) from the queue.  The current notifier (%u) and default notifier "
        "(%u).%s",
        entry->command(), entry->status(), notifierID, defaultNotifierID_,
        entry->sequenced && !enabled_ ? disabledRemark(*entry).c_str() : "");
    log_.logMessageContent(*entry->message, true, notifierID, defaultNotifierID_);
    // By now the entry has left the send queue, so from here on the outbox alone decides whether
    // and how long to wait for it.
    if (enabled_ && entry->sequenced) startWaitingForAcknowledgement(entry);
    displaySendQueueMap();
    return !connection->sendQueue.empty();
}

void VKTPReliableMessagingEngine::startWaitingForAcknowledgement(const VKTPSendEntry& entry) {
    const Pair pair = findReliableMessagingInfo(entry->localName, entry->remoteName);
    if (!pair) {
        JXF_LOG_DEBUG(
            log_,
            "(finishWrite) The message (%u/%u) supports reliable messagingbut cannot find the waiting for the "
            "user (%s)",
            entry->command(), entry->status(), entry->remoteName.c_str());
        return;
    }
    if (!staysFollowed(*entry)) {
        JXF_LOG_DEBUG(
            log_,
            "(finishWrite) message (%u/%u) has a msgSeq number but will not insert into the waiting ACK queue "
            "because the remote client does not support reliable messaging and the messaging is send via the "
            "P2P channel.",
            entry->command(), entry->status());
        // Unless it has meanwhile gone through the server after all, as another entry.
        const VKTPSendEntry waiting = pair->outbox().getFromWaiting(entry->msgSeq);
        // Compares pointers because both entries would carry the same msgSeq. If a different entry
        // is waiting under that number, forgetting the number would also drop the copy whose
        // acknowledgement is still expected.
        if (!waiting || waiting == entry) pair->outbox().forget(entry->msgSeq);
        return;
    }
    JXF_LOG_DEBUG(log_, "(finishWrite) (%s:%s) %s", pair->local(), pair->remote(), VKTPReliableLog::startMarker);
    pair->outbox().finishWrite(entry);
    JXF_LOG_DEBUG(log_, "(finishWrite) (%s:%s) %s", pair->local(), pair->remote(), VKTPReliableLog::stopMarker);
}
