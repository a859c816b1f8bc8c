/*
 * Joins the outgoing and incoming halves of one conversation around a shared conversation_ object
 * that holds the names, settings, statistics and notifier choice. The engine consults that choice
 * when it queues and again when it writes: while useAnyNotifier is false, a message bound for a
 * direct connection is diverted to the default notifier. Incoming traffic moves the choice through
 * followRemoteUser, and useAnyNotifierFrom puts it back. Events go to the outbox first and then to
 * the inbox.
 */
#include "reliable/VKTPReliableMessagingInfo.h"

#include "reliable/VKTPReliableMessagingEngine.h"

// The outbox and inbox are built from conversation_ by their default initialisers, so
// conversation_ has to stay declared ahead of them in the class.
VKTPReliableMessagingInfo::VKTPReliableMessagingInfo(VKTPReliableMessagingEngine& engine, std::string localName,
                                                     std::string remoteName)
    : engine_(&engine), conversation_{engine, engine.log(), this, std::move(localName), std::move(remoteName)} {
    JXF_LOG_DEBUG(conversation_.log, "(VKTPReliableMessagingInfo) constructor %s:%s, %.3f sec", local(), remote(),
                  conversation_.ageAt(JXFClock::now()));
}

void VKTPReliableMessagingInfo::setSettings(const VKTPReliableMessagingSettings& settings) {
    const VKTPReliableLog& log = conversation_.log;
    VKTPReliableMessagingSettings& current = conversation_.settings;
    JXF_LOG_DEBUG(
        log, "(setTimeoutResend) %s:%s current time out resend timer is %d and the new time out resend timer is %d.",
        local(), remote(), current.sendTimeOut(), settings.sendTimeOut());
    JXF_LOG_DEBUG(log,
                  "(setTimeoutGiveUp) %s:%s current time out give up timer is %d and the new time out give up timer is "
                  "%d.",
                  local(), remote(), current.giveUpTimeOut(), settings.giveUpTimeOut());
    JXF_LOG_DEBUG(log,
                  "(setNMaxRetries) %s:%s current value for max retries is %d and the new value max retries is %d.",
                  local(), remote(), current.numberRetries(), settings.numberRetries());
    // Assigned last, because the log lines above print the old values next to the new ones and
    // `current` refers to the stored settings themselves.
    current = settings;
}

void VKTPReliableMessagingInfo::useAnyNotifierFrom(unsigned defaultNotifierID, const char* operation) {
    conversation_.currentNotifierID = defaultNotifierID;
    conversation_.useAnyNotifier = true;
    JXF_LOG_INFO(conversation_.log, "(%s) %s:%s setting RMInfo to use any notifier", operation, local(), remote());
}

void VKTPReliableMessagingInfo::followRemoteUser(unsigned notifierID) {
    const VKTPReliableLog& log = conversation_.log;
    const unsigned defaultID = conversation_.engine.defaultNotifierID();
    // The old ID is kept because the branches below react to the change of connection, not to the
    // new ID alone.
    const unsigned previousID = std::exchange(conversation_.currentNotifierID, notifierID);
    JXF_LOG_INFO(log,
                 "(receiveMessage) %s:%s RMInfo current notifer ID (%u), receive message notifier ID (%u) and default "
                 "notifier ID (%u)",
                 local(), remote(), previousID, notifierID, defaultID);

    // Only a crossing between the default notifier and another one touches the flag. With default
    // 1, going from 5 to 1 clears it and from 1 to 5 sets it, while 5 to 7 or 1 to 1 leaves it as
    // it was.
    if (notifierID == defaultID && previousID != defaultID) {
        // The remote user has left a direct connection, which is then probably broken.
        conversation_.useAnyNotifier = false;
        JXF_LOG_INFO(log, "(receiveMessage) %s:%s setting RMInfo to use only default notifier (%u)", local(), remote(),
                     defaultID);
    } else if (notifierID != defaultID && previousID == defaultID) {
        conversation_.useAnyNotifier = true;
        JXF_LOG_INFO(log, "(receiveMessage) %s:%s setting RMInfo to use any notifierID (%u)", local(), remote(),
                     notifierID);
    }
}

void VKTPReliableMessagingInfo::resetInfo() {
    inbox_.flush();
    conversation_.statistics.forgetUnsettledSends();
    conversation_.statistics.resetCounters();
    conversation_.creationTime = JXFClock::now();
}

void VKTPReliableMessagingInfo::displayContainers() const {
    outbox_.displayContainers();
    // Acknowledgements are dealt with as they arrive, so a dump never finds one.
    JXF_LOG_DEBUG(conversation_.log, "(displayACKMap) The ACK map contains no msgAck number.");
}

void VKTPReliableMessagingInfo::processEvent(JXFSharedPtr<JXFEvent> event) {
    // The application may release its service when it is told of a missing acknowledgement.
    const auto engine = engine_.lock();
    // The strong reference lasts until both halves have run, so the engine, which owns this
    // object, cannot disappear between them. An event that arrives after the engine has gone is
    // dropped.
    if (!engine) return;
    outbox_.processEvent(*event);
    inbox_.processEvent(*event);
}
