// The module's sets and its requests. What it receives is in VKTPBuddyManagementHandlers.cpp.

#include "vktp/modules/VKTPBuddyManagementModule.h"

#include "jxf/Threads/JXFMutex.h"
#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"

namespace {

/// From this protocol version on, a request names its user in a list.
constexpr unsigned firstVersionWithLists = 15;

// Lets the channel ask about users without keeping the module alive. Once the module is gone, both
// questions are answered with false: nobody is a buddy and nobody is ignored.
class BuddyManagerRelay : public IBuddyManager {
public:
    explicit BuddyManagerRelay(JXFWeakPtr<VKTPBuddyManagementModule> module) : module_(std::move(module)) {}

    bool isBuddy(VKTPIdentityPtr user) override {
        const auto module = module_.lock();
        return module && module->isBuddy(user);
    }

    bool isIgnored(VKTPIdentityPtr user, bool ignoreListOnly) override {
        const auto module = module_.lock();
        return module && module->isIgnored(user, ignoreListOnly);
    }

private:
    JXFWeakPtr<VKTPBuddyManagementModule> module_;
};

/// Without a service there is no lock, and nothing that could change the sets.
JXFSharedMutex::JXFLock lockIfPresent(const JXFSharedPtr<JXFSharedMutex>& mutex, bool isShared) {
    if (!mutex) return {};
    return {mutex, isShared};
}

}  // namespace

// Hands the channel a relay rather than the module itself. If the channel is already gone, nothing
// is registered and no error is raised.
void VKTPBuddyManagementModule::setServiceAccess(JXFWeakPtr<IServiceAccess> access) {
    if (const auto channel = access.lock()) channel->setBuddyManager(jxfMake<BuddyManagerRelay>(this));
}

// The sets belong to one session. The list received at the next login is only added to them, so
// without the clearing here the buddies of the previous session would linger. States other than
// VKS_Offline leave the sets alone.
void VKTPBuddyManagementModule::onConnectionStateChanged(VKTP_ConnectionState state) {
    VKTPModule::onConnectionStateChanged(state);
    if (state != VKS_Offline) return;
    // One exclusive lock covers both sets, so no lookup runs while they are being emptied.
    const auto lock = lockIfPresent(serviceStateLock(), JXFSharedMutex::exclusive);
    buddies_.clear();
    ignored_.clear();
}

// Takes the lock itself, so callers pass the set without holding one. The sets store clones, hence
// a lookup relies on comparing what the identities contain, not their addresses.
bool VKTPBuddyManagementModule::contains(const VKTPIdentitySet& set, const VKTPIdentityPtr& user) const {
    const auto lock = lockIfPresent(serviceStateLock(), JXFSharedMutex::shared);
    return set.contains(user);
}

void VKTPBuddyManagementModule::insert(VKTPIdentitySet& set, const VKTPIdentityPtr& user) {
    const auto lock = lockIfPresent(serviceStateLock(), JXFSharedMutex::exclusive);
    // A clone, because the handlers pass the same object on to the observers. A change made there
    // must not alter an entry of the set.
    set.insert(user->clone());
}

// Holds one lock for the whole message instead of one for each user, so that no reader finds the
// buddies loaded and the ignored users still missing.
void VKTPBuddyManagementModule::insert(const VKTPBuddyListData& lists) {
    const auto lock = lockIfPresent(serviceStateLock(), JXFSharedMutex::exclusive);
    for (const auto& group : *lists.buddyList()) {
        for (const VKTPIdentityPtr& buddy : *group->users()) buddies_.insert(buddy->clone());
    }
    for (const VKTPIdentityPtr& user : *lists.ignoreList()) ignored_.insert(user->clone());
}

void VKTPBuddyManagementModule::erase(VKTPIdentitySet& set, const VKTPIdentityPtr& user) {
    const auto lock = lockIfPresent(serviceStateLock(), JXFSharedMutex::exclusive);
    set.erase(user);
}

bool VKTPBuddyManagementModule::isBuddy(const VKTPIdentityPtr& user) const { return contains(buddies_, user); }

// With ignoreListOnly only the ignore list counts. Without it, blockNonFriends_ also makes
// everyone ignored who is not a buddy: a stranger on neither list gives false for true, and true
// for false if blocking is on. The two lookups lock one after the other, not nested.
bool VKTPBuddyManagementModule::isIgnored(const VKTPIdentityPtr& user, bool ignoreListOnly) const {
    return contains(ignored_, user) || (!ignoreListOnly && blockNonFriends_ && !isBuddy(user));
}

// Builds one of two layouts. Version 15 and later gets the buddy in a list, both names and the
// UTF-8 flag; version 14 gets a plain buddy field, and the names are left out. The buddy set is
// not touched by sending.
void VKTPBuddyManagementModule::sendAddBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& buddy,
                                             const JXFConstStringPtr& group, const JXFConstStringPtr& message,
                                             const JXFConstStringPtr& firstName, const JXFConstStringPtr& lastName) {
    const auto request = makeRequest(OES_ADD_BUDDY, *current);
    if (request->getVersion() >= firstVersionWithLists) {
        appendBuddyList(*request, {buddy});
        request->appendField(VKTP_FLD_BUDDY_GRP_NAME, group);
        request->appendField(VKTP_FLD_MSG, message);
        request->appendField(VKTP_FLD_FIRSTNAME, firstName);
        request->appendField(VKTP_FLD_LASTNAME, lastName);
        request->appendFieldWithIntValue(VKTP_FLD_UTF8_FLAG, 1);
    } else {
        appendUserWithCloud(*request, VKTP_FLD_BUDDY, *buddy);
        request->appendField(VKTP_FLD_MSG, message);
        request->appendField(VKTP_FLD_BUDDY_GRP_NAME, group);
    }
    // Throws if the service is gone, and the request is then not sent. The other requests end in
    // the same way.
    service().lockOrThrow()->sendMessage(request);
}

// Only asks for the removal. The user leaves buddies_ in handleRemoveBuddy, when an answer without
// an error arrives.
void VKTPBuddyManagementModule::sendRemoveBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& buddy,
                                                const JXFConstStringPtr& group) {
    const auto request = makeRequest(OES_REMOVE_BUDDY, *current);
    appendUserWithCloud(*request, VKTP_FLD_BUDDY, *buddy);
    request->appendField(VKTP_FLD_BUDDY_GRP_NAME, group);
    service().lockOrThrow()->sendMessage(request);
}

// Puts all moves into one request, with one record for each. The answer is read by readMove, which
// expects the same three fields in each record.
void VKTPBuddyManagementModule::sendMoveBuddies(const VKTPIdentityPtr& current,
                                                const std::vector<JXFSharedPtr<VKTPMoveInfo>>& moves) {
    const auto request = makeRequest(OES_BUDDY_MOVE, *current);
    // The lambda writes to the captured request, as it is handed only the move.
    appendList(*request, VKTP_FLD_CONTACT_INFO, moves, [&](const auto& move) {
        appendUserWithCloud(*request, VKTP_FLD_BUDDY, *move->identity());
        request->appendField(VKTP_FLD_GROUP, move->sourceGroup());
        request->appendField(VKTP_FLD_TARGET_GROUP, move->targetGroup());
    });
    service().lockOrThrow()->sendMessage(request);
}

// Takes the old name first and the new one second, the reverse of the order in the rename
// callbacks.
void VKTPBuddyManagementModule::sendRenameGroup(const VKTPIdentityPtr& current, const JXFConstStringPtr& groupName,
                                                const JXFConstStringPtr& newGroupName) {
    const auto request = makeRequest(OES_RENAME_GROUP, *current);
    request->appendField(VKTP_FLD_BUDDY_GRP_NAME, groupName);
    request->appendField(VKTP_FLD_NEWBUDDYGRP_NAME, newGroupName);
    service().lockOrThrow()->sendMessage(request);
}

// The flag goes out unchecked; handleModifyIgnoreList acts on addToIgnoreList and
// removeFromIgnoreList. ignored_ changes only when that handler gets an answer without an error.
void VKTPBuddyManagementModule::sendModifyIgnoreList(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user,
                                                     int flag) {
    const auto request = makeRequest(OES_MODIFY_IGNORE_LIST, *current);
    request->appendFieldWithIntValue(VKTP_FLD_FLAG, flag);
    if (request->getVersion() >= firstVersionWithLists)
        appendBuddyList(*request, {user});
    else
        appendUserWithCloud(*request, VKTP_FLD_BUDDY, *user);
    service().lockOrThrow()->sendMessage(request);
}

// Accepting and denying use the same command and differ in the flag. The requester goes into the
// target field, since the answer is addressed to that user.
void VKTPBuddyManagementModule::sendAcceptBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& requester) {
    const auto request = makeRequest(OES_BUDDY_AUTHORIZE, *current);
    appendUserWithCloud(*request, VKTP_FLD_TARGET_USER, *requester);
    request->appendFieldWithIntValue(VKTP_FLD_FLAG, accepted);
    service().lockOrThrow()->sendMessage(request);
}

// Like sendAcceptBuddy, but with a text that the handler for declined requests passes to its
// observers.
void VKTPBuddyManagementModule::sendDenyBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& requester,
                                              const JXFConstStringPtr& message) {
    const auto request = makeRequest(OES_BUDDY_AUTHORIZE, *current);
    appendUserWithCloud(*request, VKTP_FLD_TARGET_USER, *requester);
    request->appendFieldWithIntValue(VKTP_FLD_FLAG, declined);
    request->appendField(VKTP_FLD_MSG, message);
    service().lockOrThrow()->sendMessage(request);
}
