#include "reliable/VKTPPresenceTracker.h"

#include "modules/VKTPPresenceReader.h"

namespace {

std::string keyOf(const VKTPIdentity& user) { return std::to_string(user.cloud()) + ':' + user.username()->c_str(); }

}  // namespace

void VKTPPresenceTracker::trackPresence(const VKTPMessage& message) {
    const int status = message.getStatus();
    if (message.getCommand() == OES_BUDDY_INFO) {
        if (status != OES_STATUS_OK && status != OES_STATUS_NOTIFY && status != STATUS_PRELOGIN_SUCCEEDED) return;
        for (const auto& user : readBuddyInfo(message)) replaceTrackedUser(*user);
        return;
    }
    if (status != OES_STATUS_NOTIFY) return;
    switch (message.getCommand()) {
        case OES_USER_LOGIN:
            for (const auto& user : readLoginNotice(message)) replaceTrackedUser(*user);
            break;
        case OES_USER_LOGOFF: onLogoff(readLogoffNotice(message)); break;
        case OES_USER_HAS_MSG:
        case OES_UPDATE_CAPABILITY: setTrackedCapability(readCapabilityNotice(message)); break;
    }
}

const VKTPPresenceTracker::TrackedUser* VKTPPresenceTracker::findTrackedUser(const VKTPIdentity& user) const {
    const auto found = users_.find(keyOf(user));
    return found == users_.end() ? nullptr : &found->second;
}

void VKTPPresenceTracker::replaceTrackedUser(const VKTPUserInfo& user) {
    users_[keyOf(*user.identity())] = {user.isOnline() != 0, user.inPalaver() != 0,
                                       static_cast<unsigned>(user.sessionID()), user.capabilityMatrix()};
}

void VKTPPresenceTracker::onLogoff(const JXFSharedPtr<VKTPUserInfo>& user) {
    const TrackedUser* tracked = user ? findTrackedUser(*user->identity()) : nullptr;
    if (!tracked) return;
    user->setCapabilityMatrix(tracked->capabilityMatrix);
    replaceTrackedUser(*user);
}

void VKTPPresenceTracker::setTrackedCapability(const JXFSharedPtr<VKTPUserInfo>& user) {
    const auto found = user ? users_.find(keyOf(*user->identity())) : users_.end();
    if (found != users_.end()) found->second.capabilityMatrix = user->capabilityMatrix();
}
