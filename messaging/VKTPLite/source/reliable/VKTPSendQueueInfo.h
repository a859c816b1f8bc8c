#pragma once

#include <deque>
#include <memory>

#include "reliable/VKTPMsgSeq.h"
#include "reliable/VKTPReliableLog.h"

enum VKTPRMQueueState {
    /// In its connection's send queue.
    VKTP_QUEUE,
    /// Being written.
    VKTP_WAITING_FOR_JXF,
    VKTP_WAITING_FOR_ACK,
    /// Its connection has gone, and its message is in the offline queue.
    VKTP_PLVR_LOGOFF,
};

const char* nameOf(VKTPRMQueueState state);

/// One outgoing message on its way through reliable messaging.
struct VKTPSendQueueInfo {
    VKTPSendQueueInfo(unsigned notifier, VKTPMessagePtr outgoing);

    unsigned command() const { return message->getCommand(); }
    int status() const { return message->getStatus(); }
    bool isInstantMessage() const { return command() == OES_USER_HAS_MSG; }

    unsigned notifierID;
    VKTPMessagePtr message;
    VKTPRMQueueState state = VKTP_QUEUE;
    unsigned resendCount;

    /// The rest is only set for a sequenced message.
    bool sequenced = false;
    VKTPMsgSeq msgSeq;
    std::string localName;
    std::string remoteName;
    int cloudID = 0;
    /// When the list that holds the entry gives up waiting.
    JXFClock::time_point dueTime;
    /// An earlier copy was acknowledged while this one waited for its connection.
    bool acknowledged = false;
};

using VKTPSendEntry = std::shared_ptr<VKTPSendQueueInfo>;
using VKTPSendEntries = std::deque<VKTPSendEntry>;

/// One of a conversation's lists of unacknowledged messages: oldest first, each msgSeq at most once.
class VKTPEntryList {
public:
    /// What log lines call the list and its operations.
    struct Names {
        const char* add;
        const char* remove;
        const char* get;
        const char* queue;
        const char* display;
        const char* vector;
    };

    VKTPEntryList(const VKTPReliableLog& log, const Names& names) : log_(log), names_(names) {}

    const VKTPSendEntries& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    unsigned size() const { return static_cast<unsigned>(entries_.size()); }

    VKTPSendEntry get(VKTPMsgSeq msgSeq) const;
    bool contains(VKTPMsgSeq msgSeq) const { return find(msgSeq) != entries_.end(); }
    /// Does nothing when the list has an entry with that msgSeq.
    void add(const VKTPSendEntry& entry);
    /// Gives the entry, or null when there was none.
    VKTPSendEntry remove(VKTPMsgSeq msgSeq);
    VKTPSendEntries takeAll() { return std::exchange(entries_, {}); }

    /// Of the entries that are waiting for their acknowledgement.
    ///@{
    VKTPSendEntries dueAt(JXFClock::time_point now) const;
    std::optional<JXFClock::time_point> earliestDueTime() const;
    ///@}

    void display() const;

private:
    VKTPSendEntries::const_iterator find(VKTPMsgSeq msgSeq) const;

    const VKTPReliableLog& log_;
    const Names& names_;
    VKTPSendEntries entries_;
};
