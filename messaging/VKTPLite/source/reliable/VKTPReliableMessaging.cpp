#include "reliable/VKTPReliableMessaging.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<unsigned, JXFSharedPtr<VKTPReliableMessaging>> engines;
};

/// Never destroyed, since the application may hold a service in a static variable.
Registry& registry() {
    static Registry& instance = *new Registry;
    return instance;
}

}  // namespace

void VKTPReliableMessaging::registerInstance(unsigned instanceId, const JXFSharedPtr<VKTPReliableMessaging>& engine) {
    const std::lock_guard lock(registry().mutex);
    registry().engines.emplace(instanceId, engine);
}

void VKTPReliableMessaging::unregisterInstance(unsigned instanceId) {
    // Keeps the engine's destructor out of the lock.
    const auto engine = getInstance(instanceId);
    const std::lock_guard lock(registry().mutex);
    registry().engines.erase(instanceId);
}

JXFSharedPtr<VKTPReliableMessaging> VKTPReliableMessaging::getInstance(unsigned instanceId) {
    const std::lock_guard lock(registry().mutex);
    const auto entry = registry().engines.find(instanceId);
    return entry == registry().engines.end() ? nullptr : entry->second;
}
