#include "jxf/Events/JXFNotification.h"

#include "JXFProcessWide.h"
#include "JXFScopeExit.h"

namespace {

struct SharedManager {
    std::mutex mutex;
    JXFSharedPtr<JXFNotificationManager> instance;
    bool shuttingDown = false;
};

}  // namespace

JXFNotificationListener::~JXFNotificationListener() { JXFNotificationManager::unhookAllNotifications(this); }

JXFSharedPtr<JXFNotificationManager> JXFNotificationManager::sharedManager() {
    SharedManager& shared = jxfProcessWide<SharedManager>();
    const std::lock_guard lock(shared.mutex);
    if (!shared.instance && !shared.shuttingDown) shared.instance = jxfMake<JXFNotificationManager>();
    return shared.instance;
}

void JXFNotificationManager::startup() {
    SharedManager& shared = jxfProcessWide<SharedManager>();
    const std::lock_guard lock(shared.mutex);
    shared.shuttingDown = false;
}

void JXFNotificationManager::shutdown() {
    SharedManager& shared = jxfProcessWide<SharedManager>();
    const std::lock_guard lock(shared.mutex);
    shared.shuttingDown = true;
    shared.instance.reset();
}

void JXFNotificationManager::raiseNotification(Source source, const char* name, void* data) {
    if (const auto manager = sharedManager()) manager->sendNotification(std::move(source), name, data);
}

void JXFNotificationManager::hookNotification(Listener listener, const char* name, Source source) {
    if (const auto manager = sharedManager()) manager->registerListener(std::move(listener), name, std::move(source));
}

void JXFNotificationManager::unhookNotification(const Listener& listener, const char* name, const Source& source) {
    if (const auto manager = sharedManager()) manager->unregisterListener(listener, name, source);
}

void JXFNotificationManager::unhookAllNotifications(const Listener& listener) {
    if (const auto manager = sharedManager()) manager->unregisterForAllNotifications(listener);
}

void JXFNotificationManager::registerListener(Listener listener, const char* name, Source source) {
    const std::lock_guard lock(mutex_);
    messageMap_[name].push_back({std::move(listener), std::move(source)});
}

void JXFNotificationManager::unregisterListener(const Listener& listener, const char* name, const Source& source) {
    const std::lock_guard lock(mutex_);
    if (const auto entry = messageMap_.find(name); entry != messageMap_.end()) {
        removeListener(entry->second, listener, source);
    }
    trimMessageMap();
}

void JXFNotificationManager::unregisterForAllNotifications(const Listener& listener) {
    const std::lock_guard lock(mutex_);
    for (auto& entry : messageMap_) removeListener(entry.second, listener, nullptr);
    trimMessageMap();
}

void JXFNotificationManager::sendNotification(const JXFSharedPtr<JXFNotification>& notification) {
    std::unique_lock lock(mutex_);
    const auto entry = notification ? messageMap_.find(notification->eventCode()) : messageMap_.end();
    if (entry == messageMap_.end()) return;

    ++dispatchDepth_;
    const JXFScopeExit endDispatch([this] {
        --dispatchDepth_;
        trimMessageMap();
    });
    const Source source = notification->source();
    for (JXFNotificationRegistration& registration : entry->second) {
        if (registration.removed || (!registration.source.isEmpty() && registration.source != source)) continue;
        const Listener listener = registration.listener;

        lock.unlock();
        const JXFScopeExit relock([&] { lock.lock(); });
        if (const auto alive = listener.lock()) alive->handleNotification(notification);
    }
}

void JXFNotificationManager::sendNotification(Source source, const char* name, void* data) {
    sendNotification(jxfMake<JXFNotification>(std::move(source), name, data));
}

void JXFNotificationManager::removeListener(Registrations& registrations, const Listener& listener,
                                            const Source& source) {
    for (JXFNotificationRegistration& registration : registrations) {
        if (registration.listener != listener || (!source.isEmpty() && registration.source != source)) continue;
        registration.removed = true;
        hasPendingRemovals_ = true;
    }
}

void JXFNotificationManager::trimMessageMap() {
    if (dispatchDepth_ > 0 || !std::exchange(hasPendingRemovals_, false)) return;
    for (auto& entry : messageMap_)
        entry.second.remove_if([](const auto& registration) { return registration.removed; });
    std::erase_if(messageMap_, [](const auto& entry) { return entry.second.empty(); });
}
