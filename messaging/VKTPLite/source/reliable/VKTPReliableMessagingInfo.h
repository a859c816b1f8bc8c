#pragma once

#include "reliable/VKTPInbox.h"
#include "reliable/VKTPOutbox.h"

/// The conversation between one local and one remote user. Its engine owns it.
class VKTPReliableMessagingInfo : public JXFEventListener {
public:
    VKTPReliableMessagingInfo(VKTPReliableMessagingEngine& engine, std::string localName, std::string remoteName);

    const char* local() const { return conversation_.local(); }
    const char* remote() const { return conversation_.remote(); }
    /// The names as they are matched, which the texts for the log above may cut short.
    const std::string& localName() const { return conversation_.localName; }
    const std::string& remoteName() const { return conversation_.remoteName; }
    VKTPOutbox& outbox() { return outbox_; }
    VKTPInbox& inbox() { return inbox_; }
    VKTPDeliveryStatistics& statistics() { return conversation_.statistics; }

    void setSettings(const VKTPReliableMessagingSettings& settings);
    /// Whether it can be forgotten at no cost but its numbering and its figures.
    bool holdsNothingWaiting() const { return outbox_.isIdle() && inbox_.isIdle(); }

    unsigned currentNotifierID() const { return conversation_.currentNotifierID; }
    bool useAnyNotifier() const { return conversation_.useAnyNotifier; }
    /// Goes back to the server connection, and lifts the ban on direct ones. `operation` is for the log.
    void useAnyNotifierFrom(unsigned defaultNotifierID, const char* operation);
    /// Answers on the connection that the remote user has just used.
    void followRemoteUser(unsigned notifierID);

    /// For the end of a session, after the outbox has been emptied.
    void resetInfo();
    void displayContainers() const;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    JXFWeakPtr<VKTPReliableMessagingEngine> engine_;
    VKTPConversation conversation_;
    VKTPOutbox outbox_{conversation_};
    VKTPInbox inbox_{conversation_};
};
