// A received message's way through the engine: to a conversation's inbox or outbox, or straight on to the service.

#include "reliable/VKTPReliableMessagingEngine.h"
#include "support/VKTPFields.h"

namespace {

struct Users {
    std::string local;
    std::string remote;
};

/// The server renames the sender's field in an instant message, but not in an acknowledgement.
Users usersOf(const VKTPMessage& message) {
    Users users;
    for (const auto& field : VKTPFields(message)) {
        if (field.code() == VKTP_FLD_CURRENT_ID || field.code() == VKTP_FLD_SENDER) users.remote = field.bytes();
        if (field.code() == VKTP_FLD_TARGET_USER) users.local = field.bytes();
    }
    return users;
}

/// The texts in an acknowledgement's list; nothing when one stands outside it.
std::optional<std::set<std::string>> acknowledgedTextsOf(const VKTPMessage& message) {
    std::set<std::string> texts;
    bool insideList = false;
    for (const auto& field : VKTPFields(message)) {
        const auto isMarker = [&](unsigned code) { return field.code() == code && field.number() == VKTP_FLD_MSG_ACK; };
        if (isMarker(VKTP_FLD_START_OF_LIST) && texts.empty()) insideList = true;
        if (isMarker(VKTP_FLD_END_OF_LIST)) insideList = false;
        if (field.code() != VKTP_FLD_MSG_ACK) continue;
        if (!insideList) return std::nullopt;
        texts.emplace(field.bytes());
    }
    return texts;
}

std::optional<VKTPMsgSeq> parseAcknowledged(const std::string& text, VKTPEngineFigures::AckErrors& errors,
                                            const VKTPReliableLog& log) {
    if (!parseMsgSeqID(text)) {
        ++errors.badSeqID;
        JXF_LOG_WARN(log, "(receiveMessage) the seqID of ACK (%s) is not valid", text.c_str());
    } else if (!parseMsgSeqSession(text)) {
        ++errors.badSeqSession;
        JXF_LOG_WARN(log, "(receiveMessage) the seqSession of ACK (%s) is not valid", text.c_str());
    }
    return parseMsgSeq(text);
}

}  // namespace

bool VKTPReliableMessagingEngine::receiveMessage(unsigned notifierID, const VKTPMessagePtr& message) {
    if (!message) return false;
    const auto self = jxfRetain(this);
    const JXFClock::time_point start = JXFClock::now();
    JXF_LOG_DEBUG(log_,
                  "(receiveMessage) Just received this message (%d/%d) from the press.  The current notifier (%d) and "
                  "default notifier (%d).",
                  message->getCommand(), message->getStatus(), notifierID, defaultNotifierID_);
    log_.logMessageContent(*message, false, notifierID, defaultNotifierID_);
    presence_.trackPresence(*message);

    bool postAtOnce = message->getCommand() != OES_MSGACK;
    if (message->getCommand() == OES_MSGACK)
        receiveAcknowledgement(notifierID, *message);
    else if (message->getCommand() == OES_USER_HAS_MSG)
        postAtOnce = receiveInstantMessage(notifierID, message);

    if (postAtOnce) {
        JXF_LOG_DEBUG(log_, "(receiveMessage) Posting incoming message.");
        processMessage(notifierID, message);
    }
    log_.logProcessingTime("receiveMessage", start);
    return postAtOnce;
}

/// True when the message is to be posted at once.
bool VKTPReliableMessagingEngine::receiveInstantMessage(unsigned notifierID, const VKTPMessagePtr& message) {
    const auto msgSeq = msgSeqOf(*message);
    if (msgSeq) {
        JXF_LOG_INFO(log_,
                     "(receiveMessage) Just received this message (%d/%d) from current notifier (%d).  (0x%X;0x%X)",
                     message->getCommand(), message->getStatus(), notifierID, msgSeq->seqID, msgSeq->seqSession);
    }
    const Users users = usersOf(*message);
    const Pair pair = getReliableMessagingInfo(users.local, users.remote);
    if (pair) pair->followRemoteUser(notifierID);
    if (pair && msgSeq) return pair->inbox().receive(notifierID, *msgSeq, message);

    figures_.received.count(isP2P(notifierID));
    return true;
}

void VKTPReliableMessagingEngine::receiveAcknowledgement(unsigned notifierID, const VKTPMessage& message) {
    const auto resendCount = resendCountOf(message);
    VKTPEngineFigures::AckErrors& errors = figures_.ackErrors.at(isP2P(notifierID), resendCount > 0U);

    const auto texts = acknowledgedTextsOf(message);
    const bool hasExactlyOne = texts && texts->size() == 1;
    if (texts && !hasExactlyOne) JXF_LOG_WARN(log_, "(receiveMessage) either there were no ack or more than one ack.");
    const auto msgSeq = hasExactlyOne ? parseAcknowledged(*texts->begin(), errors, log_) : std::nullopt;

    const Users users = usersOf(message);
    if (!hasExactlyOne || users.local.empty() || users.remote.empty())
        ++errors.malformed;
    else if (msgSeq)
        processIncomingACKs(users.local, users.remote, {*msgSeq, resendCount, isP2P(notifierID)});
}

void VKTPReliableMessagingEngine::processIncomingACKs(std::string_view local, std::string_view remote,
                                                      const VKTPAcknowledgement& acknowledgement) {
    // Only what the user wrote is acknowledged, and nobody else's acknowledgement makes a conversation.
    const Pair pair = isLocalUser(local) ? findReliableMessagingInfo(local, remote) : nullptr;
    if (!pair) {
        JXF_LOG_WARN(log_,
                     "(processIncomingACKs) could not process the ACKs (%u) because cannot find the communication "
                     "pair(%s:%s)",
                     1U, std::string(local).c_str(), std::string(remote).c_str());
        return;
    }
    JXF_LOG_INFO(log_, "(processIncomingACKs) processing ACK from the remote client.");
    const JXFClock::time_point start = JXFClock::now();
    const bool found = pair->outbox().acknowledge(acknowledgement);
    JXF_LOG_INFO(log_,
                 "(processIncomingACKs) finish processing ACK from the remote client (found = %u and total = %u).",
                 found ? 1U : 0U, 1U);
    log_.logProcessingTime("processIncomingACKs", start);
}
