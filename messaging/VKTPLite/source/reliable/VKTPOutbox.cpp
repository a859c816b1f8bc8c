#include "reliable/VKTPOutbox.h"

#include <algorithm>

#include "reliable/VKTPReliableMessagingEngine.h"

namespace {

using std::chrono::seconds;

constexpr VKTPEntryList::Names waitingForWriteNames{
    "addToJXFEvent",         "removeFromWaitingForJXFEvent",    "getFromWaitingForJXFEvent",
    "waiting for JXF event", "displayWaitingForJXFEventVector", "waiting for JXF event"};
constexpr VKTPEntryList::Names waitingForACKNames{"addToWaiting", "removeFromWaiting",       "getFromWaiting",
                                                  "waiting ACK",  "displayWaitingACKVector", "waiting ack"};
constexpr VKTPEntryList::Names resendNames{"addToResend", "removeFromResend",    "getFromResend",
                                           "resend",      "displayResendVector", "resend"};
constexpr VKTPEntryList::Names uiRetriesNames{"addToWaitingForUIRetries",         "removeFromWaitingForUIRetries",
                                              "getFromWaitingForUIRetries",       "waiting for UI retries",
                                              "displayWaitingForUIRetriesVector", "waiting for UI retries"};

}  // namespace

VKTPOutbox::VKTPOutbox(VKTPConversation& conversation)
    : conversation_(conversation),
      log_(conversation.log),
      settings_(conversation.settings),
      waitingForWrite_(log_, waitingForWriteNames),
      waitingForACK_(log_, waitingForACKNames),
      resendList_(log_, resendNames),
      uiRetriesList_(log_, uiRetriesNames) {}

void VKTPOutbox::startSession(std::uint32_t seqSession) {
    seqSession_ = seqSession;
    nextSeqID_ = 0;
    for (const VKTPSendEntry& entry : waitingForACK_.takeAll()) forget(entry->msgSeq);
}

void VKTPOutbox::resume(VKTPSendQueueInfo& entry) {
    // Without the resend field, the message itself cannot say how often it has been resent.
    if (const auto earlier = resendList_.get(entry.msgSeq)) entry.resendCount = earlier->resendCount;
    entry.acknowledged = acknowledgedBeforeResend_.erase(entry.msgSeq) > 0;
}

void VKTPOutbox::addToJXFEvent(const VKTPSendEntry& entry, bool isP2P) {
    waitingForWrite_.add(entry);
    conversation_.statistics.recordSend(entry->msgSeq, entry->resendCount, isP2P);
}

void VKTPOutbox::finishWrite(const VKTPSendEntry& entry) {
    entry->state = VKTP_WAITING_FOR_ACK;
    // Its acknowledgement may have come first.
    if (!waitingForWrite_.get(entry->msgSeq)) return;
    JXF_LOG_DEBUG(
        log_, "(finishWrite) The message (%u/%u) will be added to the waiting for ACK queue with (0x%X;0x%X) for %s",
        entry->command(), entry->status(), entry->msgSeq.seqID, entry->msgSeq.seqSession, conversation_.remote());
    waitingForWrite_.remove(entry->msgSeq);
    addToWaiting(entry);
}

void VKTPOutbox::forget(VKTPMsgSeq msgSeq, unsigned bucket) {
    for (VKTPEntryList* list : lists(*this)) list->remove(msgSeq);
    conversation_.statistics.recordGiveUp(msgSeq, bucket);
    stopIdleTimers();
}

bool VKTPOutbox::holds(VKTPMsgSeq msgSeq) const {
    return std::ranges::any_of(lists(*this), [msgSeq](const VKTPEntryList* list) { return list->contains(msgSeq); });
}

bool VKTPOutbox::isIdle() const {
    return acknowledgedBeforeResend_.empty() &&
           std::ranges::all_of(lists(*this), [](const VKTPEntryList* list) { return list->empty(); });
}

bool VKTPOutbox::sentElsewhere(VKTPMsgSeq msgSeq, unsigned notifierID) const {
    for (const VKTPEntryList* list : lists(*this)) {
        if (const VKTPSendEntry entry = list->get(msgSeq)) return entry->notifierID != notifierID;
    }
    return false;
}

void VKTPOutbox::addToWaiting(const VKTPSendEntry& entry) {
    entry->dueTime = JXFClock::now() + seconds(settings_.sendTimeOut());
    waitingForACK_.add(entry);
    if (!ts_.isRunning()) conversation_.startTimer(ts_, entry->dueTime);
}

void VKTPOutbox::addToWaitingForUIRetries(const VKTPSendEntry& entry) {
    entry->dueTime = JXFClock::now() + seconds(settings_.uiRetriesTimeOut());
    uiRetriesList_.add(entry);
    if (!tur_.isRunning()) conversation_.startTimer(tur_, entry->dueTime);
}

void VKTPOutbox::stopIdleTimers() {
    if (waitingForACK_.empty()) ts_.stop();
    if (uiRetriesList_.empty()) tur_.stop();
}

bool VKTPOutbox::acknowledge(const VKTPAcknowledgement& acknowledgement) {
    const VKTPMsgSeq msgSeq = acknowledgement.msgSeq;
    if (msgSeq.seqSession != seqSession_) {
        JXF_LOG_WARN(log_,
                     "(processIncomingACKs) the ACK seqSession (%08X) and the expected seqSession (%08X) is not equal",
                     msgSeq.seqSession, seqSession_);
    }
    conversation_.statistics.recordAck(msgSeq, acknowledgement.resendCount, acknowledgement.isP2P);
    if (!removeAcknowledged(msgSeq)) return false;

    if (++ackSuccessCount_ >= settings_.numberOfUIRetriesSuccess()) {
        uiWarningsAllowed_ = true;
        uiFailureCount_ = 0;
    }
    return true;
}

bool VKTPOutbox::removeAcknowledged(VKTPMsgSeq msgSeq) {
    const bool wasBeingWritten = waitingForWrite_.remove(msgSeq) != nullptr;
    const bool wasWaiting = waitingForACK_.remove(msgSeq) != nullptr;
    const bool wasResent = resendList_.remove(msgSeq) != nullptr;
    const bool wasOutOfResends = uiRetriesList_.remove(msgSeq) != nullptr;
    stopIdleTimers();

    if (wasBeingWritten) {
        if (wasResent) {
            JXF_LOG_WARN(log_, "(processIncomingACKs_removeFromWaitingForJXFEventVector) the ACK arrive while waiting "
                               "for the write event");
        }
        JXF_LOG_WARN(log_, "(processIncomingACKs) the ACK arrive before the JXF write event");
    } else if (wasWaiting) {
        if (wasResent) {
            JXF_LOG_WARN(log_, "(processIncomingACKs_removeFromWaitingForACKVector) the ACK arrive after resend of the "
                               "message");
        }
    } else if (wasResent) {
        JXF_LOG_WARN(log_, "(processIncomingACKs) the ACK arrive late after the message in the send queue.  This can "
                           "ony happened during resend scenario");
        acknowledgedBeforeResend_.insert(msgSeq);
    } else if (wasOutOfResends) {
        JXF_LOG_WARN(log_, "(processIncomingACKs) the ACK arrive after max retries reached");
    } else {
        JXF_LOG_WARN(log_, "(processIncomingACKs) the ACK arrive but cannot find in any vectors");
        return false;
    }
    return true;
}

void VKTPOutbox::processEvent(const JXFEvent& event) {
    const auto mark = [this](const char* handler, const char* marker) {
        JXF_LOG_DEBUG(log_, "(processEvent==>%s) (%s:%s) %s", handler, conversation_.local(), conversation_.remote(),
                      marker);
    };
    if (ts_.fired(event)) {
        mark("handleTimerEventTs", VKTPReliableLog::startMarker);
        handleTimerEventTs();
        mark("handleTimerEventTs", VKTPReliableLog::stopMarker);
    } else if (tur_.fired(event)) {
        mark("handleTimerEventTur", VKTPReliableLog::startMarker);
        processTurTimerEvent();
        mark("handleTimerEventTur", VKTPReliableLog::stopMarker);
    }
}

void VKTPOutbox::handleTimerEventTs() {
    const JXFClock::time_point now = JXFClock::now();
    JXF_LOG_WARN(log_,
                 "(handleTimerEventTs) timer has expired and there are %d messages in the waiting for ACK vector and "
                 "current time is %lld.",
                 waitingForACK_.size(), inMicroseconds(now));
    waitingForACK_.display();

    unsigned resent = 0;
    unsigned outOfResends = 0;
    for (const VKTPSendEntry& entry : waitingForACK_.dueAt(now)) {
        // An earlier resend may have ended the session.
        if (!waitingForACK_.remove(entry->msgSeq)) continue;
        if (entry->acknowledged) {
            forget(entry->msgSeq);
        } else if (entry->resendCount > 0 && conversation_.engine.isP2P(entry->notifierID) &&
                   conversation_.engine.expectsAcknowledgement(*entry)) {
            // However many resends the settings allow, one lost on a direct connection is enough to leave it; a peer
            // that never acknowledges tells nothing by its silence.
            leaveDirectConnection(entry, now);
            ++resent;
        } else if (entry->resendCount < settings_.numberRetries()) {
            resend(entry, now);
            ++resent;
        } else {
            JXF_LOG_WARN(log_,
                         "(processTsTimerEvent) maximum retries for this message with (0x%X;0x%X), now moving from "
                         "resend vector to UI retries vector",
                         entry->msgSeq.seqID, entry->msgSeq.seqSession);
            resendList_.remove(entry->msgSeq);
            addToWaitingForUIRetries(entry);
            ++outOfResends;
        }
    }
    JXF_LOG_WARN(log_,
                 "(processTsTimerEvent) total message resend (%u) and total message move to UI retries vector (%u)",
                 resent, outOfResends);
    rearm(ts_, waitingForACK_, "processTsTimerEvent");
}

void VKTPOutbox::resend(const VKTPSendEntry& entry, JXFClock::time_point now, bool throughServer) {
    const VKTPMsgSeq msgSeq = entry->msgSeq;
    const unsigned defaultID = conversation_.engine.defaultNotifierID();
    JXF_LOG_WARN(log_,
                 "(processTsTimerEvent) re-sending message (%u/%u) with (0x%X;0x%X).  The current notifier (RM:%d, %d) "
                 "and default notifier (%d).  (now=%lld, resend time=%lld, dt=%lld)",
                 entry->command(), entry->status(), msgSeq.seqID, msgSeq.seqSession, conversation_.currentNotifierID,
                 entry->notifierID, defaultID, inMicroseconds(now), inMicroseconds(entry->dueTime),
                 inMicroseconds(now - entry->dueTime));

    ++entry->resendCount;
    if (settings_.enableAddResendField()) setResendCount(*entry->message, entry->resendCount);
    resendList_.remove(msgSeq);
    resendList_.add(entry);

    const unsigned notifierID = conversation_.useAnyNotifier ? conversation_.currentNotifierID : defaultID;
    JXF_LOG_WARN(log_, "(processTsTimerEvent) re-sending message (%u/%u) with (0x%X;0x%X) %s (%u).", entry->command(),
                 entry->status(), msgSeq.seqID, msgSeq.seqSession,
                 conversation_.useAnyNotifier ? "any notifier" : "default notifier", notifierID);
    if (throughServer)
        // Without the identities the service cannot take a direct connection for it.
        conversation_.engine.resendMessage(defaultID, entry->message, nullptr, nullptr);
    else
        resendThrough(notifierID, *entry);
}

/// A resend through a direct connection has had no answer either: the connection has gone quiet (a NAT that forgot
/// it, say), and would swallow the rest of the conversation. The message goes once more, through the server.
void VKTPOutbox::leaveDirectConnection(const VKTPSendEntry& entry, JXFClock::time_point now) {
    JXF_LOG_WARN(log_,
                 "(processTsTimerEvent) the direct connection (%u) left a resend of (0x%X;0x%X) unanswered; the "
                 "conversation goes back to the default notifier",
                 entry->notifierID, entry->msgSeq.seqID, entry->msgSeq.seqSession);
    const unsigned quietID = std::exchange(entry->notifierID, conversation_.engine.defaultNotifierID());
    conversation_.engine.abandonDirectConnection(quietID);
    conversation_.currentNotifierID = conversation_.engine.defaultNotifierID();
    conversation_.useAnyNotifier = false;
    resend(entry, now, true);
}

void VKTPOutbox::resendThrough(unsigned notifierID, const VKTPSendQueueInfo& entry) {
    conversation_.engine.resendMessage(notifierID, entry.message, VKTPIdentity::make(conversation_.local()),
                                       VKTPIdentity::make(conversation_.remote()));
}

void VKTPOutbox::processTurTimerEvent() {
    const JXFClock::time_point now = JXFClock::now();
    JXF_LOG_WARN(log_,
                 "(processTurTimerEvent) timer has expired and there are %d messages in the UI retries vector and "
                 "current time is %lld.",
                 uiRetriesList_.size(), inMicroseconds(now));
    uiRetriesList_.display();

    for (const VKTPSendEntry& entry : uiRetriesList_.dueAt(now)) {
        // The application may have logged off when it heard of an earlier one.
        if (uiRetriesList_.remove(entry->msgSeq)) reportMissingAcknowledgement(*entry);
    }
    rearm(tur_, uiRetriesList_, "processTurTimerEvent");
}

void VKTPOutbox::reportMissingAcknowledgement(const VKTPSendQueueInfo& entry) {
    if (++uiFailureCount_ > settings_.numberOfUIRetriesFailure()) uiWarningsAllowed_ = false;
    ackSuccessCount_ = 0;
    conversation_.statistics.recordGiveUp(entry.msgSeq, VKTPSentFigures::tooLateOrNever);
    JXF_LOG_WARN(log_,
                 "(processTurTimerEvent) the message with (0x%X;0x%X) never got an ACK back, about sent an event to "
                 "the app.",
                 entry.msgSeq.seqID, entry.msgSeq.seqSession);
    if (shouldShowUIRetries()) conversation_.engine.notifyObserver(VKTP_RM_NO_ACK, entry.message);
}

bool VKTPOutbox::shouldShowUIRetries() const {
    return settings_.showUIRetries() && (uiWarningsAllowed_ || !settings_.enableMinimizeTooManyRetriesWarning());
}

void VKTPOutbox::rearm(VKTPTimer& timer, const VKTPEntryList& list, const char* operation) {
    list.display();
    const auto next = list.earliestDueTime();
    if (!next) return timer.stop();
    const double interval = conversation_.startTimer(timer, *next);
    JXF_LOG_WARN(log_, "(%s) reset resent timer to %f seconds.", operation, interval);
}

void VKTPOutbox::resetToDisable() {
    const char* local = conversation_.local();
    const char* remote = conversation_.remote();
    JXF_LOG_DEBUG(log_, "(resetToDisable) %s:%s begins reset", local, remote);
    ts_.stop();
    if (waitingForACK_.empty()) {
        JXF_LOG_DEBUG(log_, "(resetToDisable) %s:%s waiting ack vector is empty", local, remote);
    } else {
        JXF_LOG_DEBUG(log_,
                      "(resetToDisable) %s:%s has %d item(s) in the waiting ack vector.  Resending the following "
                      "message: ",
                      local, remote, waitingForACK_.size());
        waitingForACK_.display();
        for (VKTPEntryList* list : {&waitingForACK_, &waitingForWrite_}) {
            for (const VKTPSendEntry& entry : list->takeAll()) {
                JXF_LOG_DEBUG(log_, "(resetToDisable) %s:%s (%d/%d) (0x%X;0x%X).", local, remote, entry->command(),
                              entry->status(), entry->msgSeq.seqID, entry->msgSeq.seqSession);
                resendThrough(entry->notifierID, *entry);
            }
        }
    }
    JXF_LOG_DEBUG(log_, "(resetToDisable) %s:%s ends reset", local, remote);
}

VKTPSendEntries VKTPOutbox::getAllItemsFromWaiting() {
    const auto take = [this](VKTPEntryList& list, const char* name) {
        if (!list.empty()) JXF_LOG_WARN(log_, "(getAllItemsFromWaiting) %s vector is not empty", name);
        return list.takeAll();
    };
    // These are still in their connections' send queues, which are saved as well.
    take(waitingForWrite_, "waiting for JXF event");

    VKTPSendEntries items = take(waitingForACK_, "waiting for ACK");
    // A resend that has not come back from the service is in no other list.
    for (const VKTPSendEntry& entry : take(resendList_, "resend")) {
        const auto isSame = [&](const VKTPSendEntry& item) { return item->msgSeq == entry->msgSeq; };
        if (std::ranges::none_of(items, isSame)) items.push_back(entry);
    }
    std::ranges::copy(take(uiRetriesList_, "UI retries"), std::back_inserter(items));
    std::erase_if(items, [](const VKTPSendEntry& entry) { return entry->acknowledged; });

    stopIdleTimers();
    acknowledgedBeforeResend_.clear();
    uiFailureCount_ = ackSuccessCount_ = 0;
    uiWarningsAllowed_ = true;
    return items;
}

void VKTPOutbox::displayContainers() const {
    for (const VKTPEntryList* list : {&waitingForWrite_, &waitingForACK_, &resendList_, &uiRetriesList_})
        list->display();
}
