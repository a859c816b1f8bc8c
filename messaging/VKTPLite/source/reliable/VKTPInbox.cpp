/*
 * Puts the sequenced messages of one remote user back in order and acknowledges each one. receive
 * first lets admit record, acknowledge and judge a message; a queued one is then posted by
 * postInOrder together with the successors it releases. lastGood_ marks how far posting has come,
 * and handled entries stay queued for a while so that duplicates are recognised. When a gap is not
 * filled in time, the tg_ timer leads to giveUpOnGapBefore, which skips it. A new session flushes
 * everything and starts over.
 */
#include "reliable/VKTPInbox.h"

#include <algorithm>
#include <cstdio>

#include "reliable/VKTPReliableMessagingEngine.h"

namespace {

/// No sender is believed to be more than this many messages ahead for each such time since the last good one.
constexpr std::int32_t messagesPerStep = 10;
// Together with messagesPerStep this allows a lead of about 100 messages for each second since the
// last good one arrived.
constexpr std::chrono::milliseconds timePerStep{100};

/// How many messages a sender can make us hold back; further ones count as out of range.
constexpr std::size_t mostHeldBack = 4096;

std::string formatHex(std::uint32_t value) {
    // Eight hex digits are the most that 32 bits need, plus the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string formatElapsedSeconds(JXFClock::time_point since, JXFClock::time_point until) {
    const long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
    char text[32];
    // The remainder of a negative time is negative too, and abs keeps a second minus sign out of
    // the fraction: -1500 ms gives "-1.500".
    std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, std::abs(milliseconds) % 1000);
    return text;
}

}  // namespace

VKTPInbox::VKTPInbox(VKTPConversation& conversation) : conversation_(conversation), log_(conversation.log) {}

// True means that the message was neither queued nor posted here and is left to the caller. False
// means that it was queued, and perhaps posted already, or dropped as a duplicate.
bool VKTPInbox::receive(unsigned notifierID, VKTPMsgSeq msgSeq, const VKTPMessagePtr& message) {
    logPhase("one", VKTPReliableLog::startMarker);
    const Verdict verdict = admit(notifierID, msgSeq, message);
    logPhase("one", VKTPReliableLog::stopMarker);
    if (verdict != Verdict::Queued) return verdict == Verdict::PostAtOnce;

    logPhase("two", VKTPReliableLog::startMarker);
    postInOrder();
    // Trimming comes after posting because only handled entries may leave. While messages wait
    // behind a gap, the queue can stay above its limit.
    if (receiveQueue_.size() > conversation_.settings.maxSizeReceiveQueue()) removeOldestHandled();
    logReceiveQueue();
    logPhase("two", VKTPReliableLog::stopMarker);
    return false;
}

// The order of the checks matters: the session first, then the duplicate, then the range.
// Statistics and acknowledgement come before the last two, so they also cover messages that are
// dropped or out of range.
VKTPInbox::Verdict VKTPInbox::admit(unsigned notifierID, VKTPMsgSeq msgSeq, const VKTPMessagePtr& message) {
    // While expectFirst_ is set, lastGood_ holds no real message and must not be compared.
    if (!expectFirst_ && msgSeq.seqSession != lastGood_.seqSession) {
        JXF_LOG_WARN(log_,
                     "(receiveMessage) Sequenced message: seqID=0x%X. seqSession 0x%X!=0x%X. Flush Receive Queue.",
                     msgSeq.seqID, msgSeq.seqSession, lastGood_.seqSession);
        // Messages held back from the old session are posted before anything of the new one. flush
        // also sets expectFirst_, so this message becomes the first of its session whatever its
        // number.
        flush();
    }
    JXF_LOG_DEBUG(log_, "(receiveMessage) Sequenced message: (0x%X;0x%X).", msgSeq.seqID, msgSeq.seqSession);
    conversation_.statistics.recordReceive(msgSeq, resendCountOf(*message).value_or(0),
                                           conversation_.engine.isP2P(notifierID));
    // Also for a duplicate: it means that the first acknowledgement was lost.
    sendMsgACK(*message);

    // This has to precede the range check. A repeat of a handled message is not ahead of
    // lastGood_, so isSeqIDOK would refuse it and it would be posted a second time.
    if (const VKTPQueueInfo* queued = getFromReceiveQueue(msgSeq.seqID)) return judgeDuplicate(*queued, *message);
    if (isSeqIDOK(msgSeq.seqID, JXFClock::now())) {
        addToReceiveQueue(notifierID, msgSeq, message);
        return Verdict::Queued;
    }
    JXF_LOG_WARN(log_, "(receiveMessage) sequence out of range for current notifier (%d).  (0x%X;0x%X)", notifierID,
                 msgSeq.seqID, msgSeq.seqSession);
    // The message is delivered in either case; the setting only decides whether it carries the
    // mark.
    if (conversation_.settings.showUIOutOfRange()) message->setRecvCode(VKTP_RECV_OUT_OF_RANGE);
    return Verdict::PostAtOnce;
}

// The sequence field is echoed as raw bytes, exactly as it was received. The resend count is added
// only if the message had one, so that the sender can tell which copy was answered.
void VKTPInbox::sendMsgACK(const VKTPMessage& message) {
    JXF_LOG_DEBUG(log_, "(sendMsgACK) sending OES_MSGACK message");
    const auto acknowledgement = VKTPMessage::make(OES_MSGACK);
    acknowledgement->appendField(VKTP_FLD_CURRENT_ID, conversation_.localName);
    acknowledgement->appendField(VKTP_FLD_TARGET_USER, conversation_.remoteName);
    acknowledgement->appendFieldWithIntValue(VKTP_FLD_START_OF_LIST, VKTP_FLD_MSG_ACK);
    acknowledgement->appendField(VKTP_FLD_MSG_ACK, message.getFieldBytes(VKTP_FLD_MSG_SEQ));
    acknowledgement->appendFieldWithIntValue(VKTP_FLD_END_OF_LIST, VKTP_FLD_MSG_ACK);
    if (const auto resendCount = resendCountOf(message)) setResendCount(*acknowledgement, *resendCount);

    // Without a recipient, the service does not look for a direct connection.
    if (!local_) local_ = VKTPIdentity::make(conversation_.local());
    // Both identities are made on the first acknowledgement and reused for the later ones.
    if (!remote_) remote_ = VKTPIdentity::make(conversation_.remote());
    const VKTPIdentityPtr recipient = conversation_.useAnyNotifier ? remote_ : nullptr;
    JXF_LOG_INFO(log_, "(sendMsgAck) sending OES_MSGACK message via %s connection", recipient ? "any" : "CS");
    conversation_.engine.sendViaDefaultNotifier(acknowledgement, local_, recipient);
}

// Messages count as the same only if both have VKTP_FLD_MSG with equal bytes. If either lacks the
// field, the new one is posted at once, outside the queue.
VKTPInbox::Verdict VKTPInbox::judgeDuplicate(const VKTPQueueInfo& queued, const VKTPMessage& message) const {
    const bool sameText = message.getFieldExists(VKTP_FLD_MSG) && queued.message->getFieldExists(VKTP_FLD_MSG) &&
                          message.getFieldBytes(VKTP_FLD_MSG) == queued.message->getFieldBytes(VKTP_FLD_MSG);
    if (sameText) {
        JXF_LOG_WARN(log_, "(receiveMessage) Dropping duplicate message. M%X*", queued.msgSeq.seqID);
        return Verdict::Dropped;
    }
    JXF_LOG_WARN(log_, "(receiveMessage) The sequence number is the same but the content is different. M%X*",
                 queued.msgSeq.seqID);
    return Verdict::PostAtOnce;
}

// The first message of a session sets the starting point, so any number is accepted for it.
bool VKTPInbox::isSeqIDOK(std::uint32_t seqID, JXFClock::time_point now) const {
    const bool isOK = expectFirst_ || isPlausible(seqID, now);
    JXF_LOG_DEBUG(log_, "(isSeqIDOK) M%X(%.3f) Last=M%X(%.3f)* returns %d", seqID, conversation_.ageAt(now),
                  lastGood_.seqID, conversation_.ageAt(lastGoodTime_), isOK);
    return isOK;
}

bool VKTPInbox::isPlausible(std::uint32_t seqID, JXFClock::time_point now) const {
    // The signed difference survives the wrap of the numbers: after 0xFFFFFFFF, the number 1 gives
    // a delta of 2, not a huge negative step.
    const auto delta = static_cast<std::int32_t>(seqID - lastGood_.seqID);
    if (delta < 0) JXF_LOG_WARN(log_, "(isSeqIDOK) the delta seqID is negative");
    // At 0 it repeats a message that has left the queue; no later one could ever release it.
    if (delta <= 0) return false;

    const JXFClock::duration elapsed = now - lastGoodTime_;
    // The integer division comes first, so a lead of up to 9 needs no time at all. A delta of 25
    // counts as 2 steps and needs 200 ms.
    const JXFClock::duration expected = delta / messagesPerStep * timePerStep;
    if (elapsed < expected) {
        JXF_LOG_WARN(log_, "(isSeqIDOK) now (%lld), lastReceivedGoodTime (%lld), dt (%lld), expected (%lld) ",
                     inMicroseconds(now), inMicroseconds(lastGoodTime_), inMicroseconds(elapsed),
                     inMicroseconds(expected));
        return false;
    }
    // The very next message is accepted however full the queue is, since it is the one that
    // releases those held back. Others are refused once the queue reaches its limit plus
    // mostHeldBack.
    return delta == 1 || receiveQueue_.size() < conversation_.settings.maxSizeReceiveQueue() + mostHeldBack;
}

// No entry may exist for this number, as emplace would keep the old one; admit has checked that.
// Each message gets its own deadline, counted from its arrival.
void VKTPInbox::addToReceiveQueue(unsigned notifierID, VKTPMsgSeq msgSeq, const VKTPMessagePtr& message) {
    const JXFClock::time_point now = JXFClock::now();
    const JXFClock::time_point giveUpTime = now + std::chrono::seconds(conversation_.settings.giveUpTimeOut());
    setTimerTg(giveUpTime);
    receiveQueue_.emplace(msgSeq.seqID, VKTPQueueInfo{notifierID, message, msgSeq, now, giveUpTime});
    JXF_LOG_DEBUG(log_, "(addToReceiveQueue) %s:%s (0x%X;0x%X)", conversation_.local(), conversation_.remote(),
                  msgSeq.seqID, msgSeq.seqSession);
}

void VKTPInbox::postInOrder() {
    // The queue holds just this one message, because it was empty while the first was awaited.
    // Nothing can follow it yet, so the loop below is not needed.
    if (std::exchange(expectFirst_, false)) {
        VKTPQueueInfo& first = receiveQueue_.begin()->second;
        JXF_LOG_INFO(log_, "(receiveMessage) Posting FIRST sequenced message from Receive Queue (%d/%d). (0x%X;0x%X)",
                     first.message->getCommand(), first.message->getStatus(), first.msgSeq.seqID,
                     first.msgSeq.seqSession);
        return post(first);
    }
    // post moves lastGood_ on, which advances the loop until a number is missing. With 7 as the
    // last good one and 9 and 10 waiting, the arrival of 8 posts 8, 9 and 10.
    while (VKTPQueueInfo* next = getFromReceiveQueue(lastGood_.seqID + 1)) {
        const VKTPMessage& message = *next->message;
        if (next->handled) {
            JXF_LOG_WARN(log_,
                         "(receiveMessage) This message from Receive Queue (%d/%d) has already been processed. "
                         "(0x%X;0x%x)",
                         message.getCommand(), message.getStatus(), next->msgSeq.seqID, next->msgSeq.seqSession);
        } else {
            JXF_LOG_DEBUG(log_, "(receiveMessage) Posting message from Receive Queue (%d/%d). (0x%X;0x%x)",
                          message.getCommand(), message.getStatus(), next->msgSeq.seqID, next->msgSeq.seqSession);
        }
        // Also called for a handled entry: it is not processed again, but lastGood_ has to move or
        // the loop would never end.
        post(*next);
    }
}

/// Makes the entry the last good one, and posts its message unless that has happened.
void VKTPInbox::post(VKTPQueueInfo& entry) {
    lastGood_ = entry.msgSeq;
    // The arrival time is kept, not the time of posting, so isPlausible compares one arrival with
    // another even if this message waited long.
    lastGoodTime_ = entry.arrivalTime;
    // The mark and lastGood_ are set before the engine gets the message, so whatever runs inside
    // processMessage finds them up to date.
    if (!std::exchange(entry.handled, true)) conversation_.engine.processMessage(entry.notifierID, entry.message);
}

// Gaps are skipped. The order is fixed before the first post, because each post changes lastGood_,
// on which the order depends.
void VKTPInbox::postHeldBack() {
    for (const std::uint32_t seqID : collectUnhandledFromReceiveQueue()) post(receiveQueue_.at(seqID));
}

void VKTPInbox::flush() {
    // Must come before the queue is cleared, or the messages that wait would be lost although they
    // have been acknowledged.
    postHeldBack();
    receiveQueue_.clear();
    tg_.stop();
    expectFirst_ = true;
    lastGood_ = {};
    lastGoodTime_ = {};
}

// Oldest means earliest to arrive, not lowest in number. Unhandled entries are passed over, so
// nothing is removed if all of them still wait.
void VKTPInbox::removeOldestHandled() {
    const VKTPQueueInfo* oldest = nullptr;
    for (const auto& [seqID, entry] : receiveQueue_) {
        if (entry.handled && (!oldest || entry.arrivalTime < oldest->arrivalTime)) oldest = &entry;
    }
    if (!oldest) return;
    JXF_LOG_DEBUG(log_, "(getOldestHandledFromReceiveQueue) %s:%s oldest handled is M%X(%.3f)*", conversation_.local(),
                  conversation_.remote(), oldest->msgSeq.seqID, conversation_.ageAt(oldest->arrivalTime));
    // oldest points into the queue and must not be used after this call.
    removeFromReceiveQueue(oldest->msgSeq.seqID);
}

void VKTPInbox::removeFromReceiveQueue(std::uint32_t seqID) {
    receiveQueue_.erase(seqID);
    // The session of lastGood_ fits any entry, since a change of session empties the queue.
    JXF_LOG_DEBUG(log_, "(removeFromReceiveQueue) %s:%s (0x%X;0x%X)", conversation_.local(), conversation_.remote(),
                  seqID, lastGood_.seqSession);
}

VKTPInbox::VKTPQueueInfo* VKTPInbox::getFromReceiveQueue(std::uint32_t seqID) {
    const auto found = receiveQueue_.find(seqID);
    return found == receiveQueue_.end() ? nullptr : &found->second;
}

/// In the order in which they were sent, which is not that of their numbers where those wrap.
std::vector<std::uint32_t> VKTPInbox::collectUnhandledFromReceiveQueue() const {
    std::vector<std::uint32_t> unhandled;
    for (const auto& [seqID, entry] : receiveQueue_) {
        if (!entry.handled) unhandled.push_back(seqID);
    }
    // Numbers above lastGood_ were sent first, and those that wrapped follow. After 0xFFFFFFFE,
    // the sorted 1 and 0xFFFFFFFF become 0xFFFFFFFF and 1. Without a wrap nothing moves.
    std::rotate(unhandled.begin(), std::ranges::upper_bound(unhandled, lastGood_.seqID), unhandled.end());
    return unhandled;
}

// Handled entries count too. With 9, 10 and 12 in the queue, the result is 2 from 9 and 0 from 11.
unsigned VKTPInbox::countConsecutiveInReceiveQueue(std::uint32_t seqID) const {
    unsigned count = 0;
    while (receiveQueue_.contains(seqID + count)) ++count;
    return count;
}

/// The first message that waits, once any of them has waited long enough.
std::optional<std::uint32_t> VKTPInbox::findGiveUpFromReceiveQueue(JXFClock::time_point now) const {
    const std::vector<std::uint32_t> unhandled = collectUnhandledFromReceiveQueue();
    const auto timedOut =
        std::ranges::find_if(unhandled, [&](std::uint32_t seqID) { return receiveQueue_.at(seqID).giveUpTime <= now; });
    if (timedOut == unhandled.end()) return std::nullopt;
    if (timedOut != unhandled.begin()) {
        JXF_LOG_WARN(log_,
                     "(findGiveUpFromReceiveQueue) sequence ID (%u) is the first unhandled and sequence ID (%u) is "
                     "unhandled and timed out.",
                     unhandled.front(), *timedOut);
    }
    // A later message may time out before an earlier one that arrived after it. If 12 is overdue
    // and 9 is not, 9 is still returned, because posting 12 first would break the order.
    return unhandled.front();
}

// All entries are searched, since deadlines follow arrival and not number. The result is empty
// when nothing waits.
std::optional<JXFClock::time_point> VKTPInbox::getEarliestGiveUpTime() const {
    std::optional<JXFClock::time_point> earliest;
    for (const auto& [seqID, entry] : receiveQueue_) {
        if (!entry.handled) earliest = std::min(earliest.value_or(entry.giveUpTime), entry.giveUpTime);
    }
    return earliest;
}

/// Never postpones a timer that is running.
void VKTPInbox::setTimerTg(JXFClock::time_point fireTime) {
    // The later deadline is not lost: when the timer fires, handleTimerEventTg looks up the
    // earliest one that remains and sets the timer again.
    if (tg_.isRunning() && tgFireTime_ <= fireTime) return;
    tgFireTime_ = fireTime;
    const double interval = conversation_.startTimer(tg_, fireTime);
    JXF_LOG_DEBUG(log_, "(setTimerTg) Tg timer will fire in %.3f sec (interval is %.3f sec)",
                  std::max(inSeconds(fireTime - JXFClock::now()), 0.0), interval);
}

void VKTPInbox::processEvent(const JXFEvent& event) {
    if (!tg_.fired(event)) return;
    const auto mark = [this](const char* marker) {
        JXF_LOG_DEBUG(log_, "(processEvent==>TimerEventTg) (%s:%s) %s", conversation_.local(), conversation_.remote(),
                      marker);
    };
    mark(VKTPReliableLog::startMarker);
    handleTimerEventTg();
    mark(VKTPReliableLog::stopMarker);
}

void VKTPInbox::handleTimerEventTg() {
    const JXFClock::time_point now = JXFClock::now();
    JXF_LOG_WARN(log_, "(handleTimerEventTg) %s:%s timer expired; %zu msgs in queue; t=%.3f.", conversation_.local(),
                 conversation_.remote(), receiveQueue_.size(), conversation_.ageAt(now));
    // Nothing may be due, for the timer is set for each queued message, even one that is posted
    // right after its arrival.
    if (const auto seqID = findGiveUpFromReceiveQueue(now)) giveUpOnGapBefore(*seqID);
    // One expiry gives up on one gap only. If another message is overdue as well, its deadline
    // lies in the past and startTimer uses an interval of zero.
    if (const auto next = getEarliestGiveUpTime()) {
        JXF_LOG_WARN(log_, "(handleTimerEventTg) setting new timer period. minGiveUpTimeout (%.3f)",
                     conversation_.ageAt(*next));
        setTimerTg(*next);
    }
}

// Posts the run that starts at seqID and leaves the missing numbers before it behind. With 5 as
// the last good one and 8, 9 and 11 waiting, 8 and 9 are posted and 11 waits on for 10. If 6
// arrives later, it is behind lastGood_ and admit judges it out of range.
void VKTPInbox::giveUpOnGapBefore(std::uint32_t seqID) {
    const unsigned count = countConsecutiveInReceiveQueue(seqID);
    JXF_LOG_WARN(log_, "(handleTimerEventTg) %s:%s giving up on %u msgs, starting at seqID %u.", conversation_.local(),
                 conversation_.remote(), count, seqID);
    // Only the message right after the gap is marked, and that must happen before post hands it
    // over.
    if (conversation_.settings.showUIGiveUp()) receiveQueue_.at(seqID).message->setRecvCode(VKTP_RECV_GIVE_UP);
    for (unsigned offset = 0; offset < count; ++offset) {
        VKTPQueueInfo& entry = receiveQueue_.at(seqID + offset);
        post(entry);
        JXF_LOG_WARN(log_, "(handleTimerEventTg) processing M%X(%.3f)", entry.msgSeq.seqID,
                     conversation_.ageAt(entry.arrivalTime));
    }
    logReceiveQueue();
}

void VKTPInbox::logPhase(const char* phase, const char* marker) const {
    JXF_LOG_DEBUG(log_, "(receiveMessage) (%s:%s) %s (phase %s)", conversation_.local(), conversation_.remote(), marker,
                  phase);
}

void VKTPInbox::logReceiveQueue() const {
    // Checked first because the text below is built from the whole queue.
    if (!log_.isEnabledFor(JXFLogLevel::Debug)) return;
    const auto age = [this](JXFClock::time_point time) {
        return formatElapsedSeconds(conversation_.creationTime, time);
    };
    std::string entries;
    for (const auto& [seqID, entry] : receiveQueue_) {
        // A handled message with number 26 that arrived 2.5 s after the conversation began appears
        // as "M1A(2.500)*"; one that waits has no asterisk.
        entries.append(entries.empty() ? "M" : ", M").append(formatHex(seqID));
        entries.append("(").append(age(entry.arrivalTime)).append(entry.handled ? ")*" : ")");
    }
    JXF_LOG_DEBUG(log_, "(logReceiveQueue) %s:%s (0x%X;0x%X) Receive Queue(%zu) Last=M%X(%s)*: {%s} at %s sec",
                  conversation_.local(), conversation_.remote(), lastGood_.seqID, lastGood_.seqSession,
                  receiveQueue_.size(), lastGood_.seqID, age(lastGoodTime_).c_str(), entries.c_str(),
                  age(JXFClock::now()).c_str());
}
