#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "vktp/VKTPUserRecords.h"

/// What reliable messaging has heard about other users. It listens for itself, since an application need not have a
/// presence module.
class VKTPPresenceTracker {
public:
    struct TrackedUser {
        bool isOnline = false;
        bool inPalaver = false;
        unsigned sessionId = 0;
        std::uint64_t capabilityMatrix = 0;
    };

    /// Sees every received message.
    void trackPresence(const VKTPMessage& message);
    /// Null for an unknown user. Valid until the next change.
    const TrackedUser* findTrackedUser(const VKTPIdentity& user) const;
    void clear() { users_.clear(); }

private:
    void replaceTrackedUser(const VKTPUserInfo& user);
    void onLogoff(const JXFSharedPtr<VKTPUserInfo>& user);
    void setTrackedCapability(const JXFSharedPtr<VKTPUserInfo>& user);

    std::unordered_map<std::string, TrackedUser> users_;
};
