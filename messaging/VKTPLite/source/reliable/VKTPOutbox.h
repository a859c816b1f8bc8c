#pragma once

#include <array>
#include <set>

#include "reliable/VKTPConversation.h"
#include "reliable/VKTPSendQueueInfo.h"

/// A received acknowledgement.
struct VKTPAcknowledgement {
    VKTPMsgSeq msgSeq;
    /// Which copy it answers, if it says so.
    std::optional<unsigned> resendCount;
    bool isP2P = false;
};

/// The sending half of a conversation: it numbers messages and follows each until it is acknowledged or reported.
///
///     waitingForWrite -> waitingForACK --Ts, resends left--> resendList, and through the service to the start again
///                                      --Ts, none left-----> uiRetriesList --Tur--> VKTP_RM_NO_ACK
///
/// Resending and reporting call out to code that may come back in, or log off.
class VKTPOutbox {
public:
    explicit VKTPOutbox(VKTPConversation& conversation);

    /// Counts from 0 again, and stops waiting for what was sent under the old numbering.
    void startSession(std::uint32_t seqSession);
    VKTPMsgSeq takeNextMsgSeq() { return {nextSeqID_++, seqSession_}; }

    /// The entry of a message that has been written and is waiting, or null.
    VKTPSendEntry getFromWaiting(VKTPMsgSeq msgSeq) const { return waitingForACK_.get(msgSeq); }
    /// Tells the new entry of a resent message what is known about its earlier copies.
    void resume(VKTPSendQueueInfo& entry);

    /// Before and after the write of a message that is to be acknowledged.
    ///@{
    void addToJXFEvent(const VKTPSendEntry& entry, bool isP2P);
    void finishWrite(const VKTPSendEntry& entry);
    ///@}
    /// Whether an earlier copy of the message has been resent and is still followed.
    bool isResending(VKTPMsgSeq msgSeq) const { return resendList_.contains(msgSeq); }
    /// Whether the message is still followed, in any list.
    bool holds(VKTPMsgSeq msgSeq) const;
    /// Whether it follows no message at all.
    bool isIdle() const;
    /// Whether it follows the message and its last copy went through another connection than this one.
    bool sentElsewhere(VKTPMsgSeq msgSeq, unsigned notifierID) const;
    /// Stops following a message, for which no acknowledgement can come.
    void forget(VKTPMsgSeq msgSeq, unsigned bucket = VKTPSentFigures::otherCopyAnswered);

    /// False when no message was waiting for it.
    bool acknowledge(const VKTPAcknowledgement& acknowledgement);

    /// Handles the event if it is the expiry of Ts or Tur.
    void processEvent(const JXFEvent& event);

    /// Sends everything once more that still waits, since nothing will resend it later.
    void resetToDisable();
    /// Gives up every message that is not acknowledged yet, and starts afresh but for the numbering.
    VKTPSendEntries getAllItemsFromWaiting();

    void displayContainers() const;

private:
    /// Every list in which the outbox follows a message, of a const outbox as const.
    template <class Outbox>
    static auto lists(Outbox& outbox) {
        return std::array{&outbox.waitingForWrite_, &outbox.waitingForACK_, &outbox.resendList_,
                          &outbox.uiRetriesList_};
    }

    void addToWaiting(const VKTPSendEntry& entry);
    void addToWaitingForUIRetries(const VKTPSendEntry& entry);
    bool removeAcknowledged(VKTPMsgSeq msgSeq);
    void stopIdleTimers();

    void handleTimerEventTs();
    void leaveDirectConnection(const VKTPSendEntry& entry, JXFClock::time_point now);
    void resend(const VKTPSendEntry& entry, JXFClock::time_point now, bool throughServer = false);
    void resendThrough(unsigned notifierID, const VKTPSendQueueInfo& entry);
    void processTurTimerEvent();
    void reportMissingAcknowledgement(const VKTPSendQueueInfo& entry);
    bool shouldShowUIRetries() const;
    void rearm(VKTPTimer& timer, const VKTPEntryList& list, const char* operation);

    VKTPConversation& conversation_;
    const VKTPReliableLog& log_;
    const VKTPReliableMessagingSettings& settings_;

    std::uint32_t nextSeqID_ = 0;
    std::uint32_t seqSession_ = 0;

    VKTPEntryList waitingForWrite_;
    VKTPEntryList waitingForACK_;
    VKTPEntryList resendList_;
    VKTPEntryList uiRetriesList_;
    /// Acknowledged while a resent copy was waiting for its connection.
    std::set<VKTPMsgSeq> acknowledgedBeforeResend_;

    VKTPTimer ts_{"VKTPReliableMessagingInfo::TimerEventTs", VKTPTimer::once};
    VKTPTimer tur_{"VKTPReliableMessagingInfo::TimerEventTur", VKTPTimer::once};

    unsigned uiFailureCount_ = 0;
    unsigned ackSuccessCount_ = 0;
    bool uiWarningsAllowed_ = true;
};
