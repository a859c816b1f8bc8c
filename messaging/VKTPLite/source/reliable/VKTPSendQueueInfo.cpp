/*
 * Keeps the lists of outgoing messages that have no acknowledgement yet, each searched by msgSeq
 * from the oldest entry on. Entries are shared pointers, so one object can stand in a list and in
 * a connection's send queue at once, and a change of state is seen from both. That state decides
 * whether an entry's due time counts.
 */
#include "reliable/VKTPSendQueueInfo.h"

#include <algorithm>

const char* nameOf(VKTPRMQueueState state) {
    switch (state) {
        case VKTP_QUEUE: return "VKTP_QUEUE";
        case VKTP_WAITING_FOR_JXF: return "VKTP_WAITING_FOR_JXF";
        case VKTP_WAITING_FOR_ACK: return "VKTP_WAITING_FOR_ACK";
        case VKTP_PLVR_LOGOFF: return "VKTP_PLVR_LOGOFF";
    }
    return "unknown state";
}

// `message` is declared before resendCount, so the last initialiser reads the member already set
// and not the moved-from parameter. The message must not be null.
VKTPSendQueueInfo::VKTPSendQueueInfo(unsigned notifier, VKTPMessagePtr outgoing)
    : notifierID(notifier), message(std::move(outgoing)), resendCount(resendCountOf(*message).value_or(0)) {}

VKTPSendEntries::const_iterator VKTPEntryList::find(VKTPMsgSeq msgSeq) const {
    return std::ranges::find_if(entries_, [msgSeq](const VKTPSendEntry& entry) { return entry->msgSeq == msgSeq; });
}

VKTPSendEntry VKTPEntryList::get(VKTPMsgSeq msgSeq) const {
    const auto found = find(msgSeq);
    if (found == entries_.end()) return nullptr;
    JXF_LOG_DEBUG(log_, "(%s) retrieving msgSeq (0x%X;0x%X) from %s queue.", names_.get, msgSeq.seqID,
                  msgSeq.seqSession, names_.queue);
    return *found;
}

void VKTPEntryList::add(const VKTPSendEntry& entry) {
    display();
    if (find(entry->msgSeq) == entries_.end()) entries_.push_back(entry);
    JXF_LOG_DEBUG(log_, "(%s) added msgSeq (0x%X;0x%X); the %s queue now has %u item(s).", names_.add,
                  entry->msgSeq.seqID, entry->msgSeq.seqSession, names_.queue, size());
    display();
}

VKTPSendEntry VKTPEntryList::remove(VKTPMsgSeq msgSeq) {
    const auto found = find(msgSeq);
    if (found == entries_.end()) return nullptr;
    display();
    // Copied first, because erase destroys the list's own pointer and invalidates `found`.
    VKTPSendEntry entry = *found;
    entries_.erase(found);
    JXF_LOG_DEBUG(log_, "(%s) removed msgSeq (0x%X;0x%X); the %s queue now has %u item(s).", names_.remove,
                  msgSeq.seqID, msgSeq.seqSession, names_.queue, size());
    display();
    return entry;
}

VKTPSendEntries VKTPEntryList::dueAt(JXFClock::time_point now) const {
    // A separate list, so the caller can remove entries from this one while walking through the
    // result.
    VKTPSendEntries due;
    std::ranges::copy_if(entries_, std::back_inserter(due), [now](const VKTPSendEntry& entry) {
        return entry->state == VKTP_WAITING_FOR_ACK && entry->dueTime <= now;
    });
    return due;
}

std::optional<JXFClock::time_point> VKTPEntryList::earliestDueTime() const {
    std::optional<JXFClock::time_point> earliest;
    for (const VKTPSendEntry& entry : entries_) {
        // With waiting entries due at 9 and 5 and a queued one due at 2, the result goes from 9 to
        // 5 and ignores the 2. If none is waiting, it stays empty.
        if (entry->state == VKTP_WAITING_FOR_ACK)
            earliest = std::min(earliest.value_or(entry->dueTime), entry->dueTime);
    }
    return earliest;
}

void VKTPEntryList::display() const {
    if (!log_.isEnabledFor(JXFLogLevel::Debug)) return;
    JXF_LOG_DEBUG(log_, "(%s) The %s vector contains %s", names_.display, names_.vector,
                  empty() ? "no sequence number." : "the following sequence number(s): ");
    for (const VKTPSendEntry& entry : entries_) {
        JXF_LOG_DEBUG(log_, "  message (%u/%u) msgSeq(0x%X;0x%X) %s (resend count = %u)", entry->command(),
                      entry->status(), entry->msgSeq.seqID, entry->msgSeq.seqSession, nameOf(entry->state),
                      entry->resendCount);
    }
}
