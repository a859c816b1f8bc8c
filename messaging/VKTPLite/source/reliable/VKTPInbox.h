#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "reliable/VKTPConversation.h"

/// The receiving half of a conversation: it acknowledges sequenced messages and posts them once and in order.
///
/// A message behind a gap waits in the receive queue until the gap closes or the give-up timer Tg fires. Posted
/// messages stay there for a while, marked as handled, so that a late copy is recognised.
class VKTPInbox {
public:
    explicit VKTPInbox(VKTPConversation& conversation);

    /// True when the message has no place in the order, and the caller should post it at once.
    bool receive(unsigned notifierID, VKTPMsgSeq msgSeq, const VKTPMessagePtr& message);

    /// Handles the event if it is the expiry of Tg.
    void processEvent(const JXFEvent& event);

    /// Posts, in order, every message that waits behind a gap. Their senders count them as delivered.
    void postHeldBack();
    /// Does that and forgets everything.
    void flush();
    /// Whether no message waits behind a gap.
    bool isIdle() const {
        return std::ranges::all_of(receiveQueue_, [](const auto& queued) { return queued.second.handled; });
    }

private:
    struct VKTPQueueInfo {
        unsigned notifierID;
        VKTPMessagePtr message;
        VKTPMsgSeq msgSeq;
        JXFClock::time_point arrivalTime;
        JXFClock::time_point giveUpTime;
        bool handled = false;
    };
    enum class Verdict { Queued, Dropped, PostAtOnce };

    Verdict admit(unsigned notifierID, VKTPMsgSeq msgSeq, const VKTPMessagePtr& message);
    void sendMsgACK(const VKTPMessage& message);
    Verdict judgeDuplicate(const VKTPQueueInfo& queued, const VKTPMessage& message) const;
    bool isSeqIDOK(std::uint32_t seqID, JXFClock::time_point now) const;
    bool isPlausible(std::uint32_t seqID, JXFClock::time_point now) const;
    void addToReceiveQueue(unsigned notifierID, VKTPMsgSeq msgSeq, const VKTPMessagePtr& message);

    void postInOrder();
    void post(VKTPQueueInfo& entry);
    void removeOldestHandled();
    void removeFromReceiveQueue(std::uint32_t seqID);

    VKTPQueueInfo* getFromReceiveQueue(std::uint32_t seqID);
    std::vector<std::uint32_t> collectUnhandledFromReceiveQueue() const;
    unsigned countConsecutiveInReceiveQueue(std::uint32_t seqID) const;
    std::optional<std::uint32_t> findGiveUpFromReceiveQueue(JXFClock::time_point now) const;
    std::optional<JXFClock::time_point> getEarliestGiveUpTime() const;

    void setTimerTg(JXFClock::time_point fireTime);
    void handleTimerEventTg();
    void giveUpOnGapBefore(std::uint32_t seqID);

    void logPhase(const char* phase, const char* marker) const;
    void logReceiveQueue() const;

    VKTPConversation& conversation_;
    const VKTPReliableLog& log_;
    // The two ends of every acknowledgement, made once. Nothing that carries them changes an identity it is given.
    VKTPIdentityPtr local_;
    VKTPIdentityPtr remote_;

    std::map<std::uint32_t, VKTPQueueInfo> receiveQueue_;
    /// The next message starts the order, whatever its number.
    bool expectFirst_ = true;
    /// The last message that was posted in order.
    VKTPMsgSeq lastGood_;
    JXFClock::time_point lastGoodTime_;

    VKTPTimer tg_{"VKTPReliableMessagingInfo::TimerEventTg", VKTPTimer::once};
    JXFClock::time_point tgFireTime_;
};
