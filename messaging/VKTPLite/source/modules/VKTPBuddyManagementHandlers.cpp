// What the buddy module receives. A message that lacks a name, a group or a flag that it needs is dropped silently.

#include "jxf/Util/JXFTime.h"
#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"

namespace {

using Observer = VKTPBuddyManagementObserver;

/// A buddy's exception from the user's overall visibility.
enum Visibility { visibleTo = 1, invisibleTo = 2, alwaysVisibleTo = 3 };

// Files one buddy under its group and, as its flags demand, in the flat lists of the whole message
// as well. The group and the lists share one identity object, so a change made through one shows
// in the others.
void handleBuddyList_BuddyRecord(const VKTPFields& record, VKTPBuddyListData& data, VKTPGroupItem& group) {
    const auto buddy = record.userWithCloud(VKTP_FLD_BUDDY);
    // The record of a list that is nested in a buddy's.
    if (!buddy->hasUsername()) return;
    group.users()->pushBack(buddy);

    if (record.number(VKTP_FLD_UNAUTH) == 1) data.unauthList()->pushBack(buddy);
    const int visibility = record.number(VKTP_FLD_VISIBILITY_FLAG);
    // Values 1 and 3 both end up in the visible list and 2 in the invisible one. Other values put
    // the buddy in neither.
    if (visibility == visibleTo || visibility == alwaysVisibleTo) data.visibleToList()->pushBack(buddy);
    if (visibility == invisibleTo) data.invisibleToList()->pushBack(buddy);
}

// Adds one group to the data, even if it turns out to have no buddies.
void readGroup(const VKTPFields& record, VKTPBuddyListData& data) {
    const auto group = jxfMake<VKTPGroupItem>();
    // The group can go into the list before it is filled, because the list and this function hold
    // the same object.
    data.buddyList()->pushBack(group);
    group->setDisplayName(record.textOrEmpty(VKTP_FLD_BUDDY_GRP_NAME));
    for (const auto& field : record) {
        // Each nested list adds to the same group, so the buddies may be spread over several.
        if (field.code() != VKTP_FLD_START_OF_LIST) continue;
        for (const VKTPFields& buddy : record.records(*field.peekList()))
            handleBuddyList_BuddyRecord(buddy, data, *group);
    }
}

/// An empty pointer unless the message consists of nothing but valid lists.
JXFSharedPtr<VKTPBuddyListData> readBuddyList(const VKTPFields& fields) {
    // Both start as empty lists, so that a message without one of them simply yields no groups or
    // no ignored users below.
    auto groups = jxfMake<VKTPMessageList>();
    auto ignored = jxfMake<VKTPMessageList>();
    for (auto& field : fields) {
        const auto list = field.list();
        // One invalid list rejects the whole message before any data is built, so neither the
        // module's sets nor the observers get half a list.
        if (!list->isValid()) return nullptr;
        // If a type occurs twice, the later list replaces the earlier one.
        if (list->listType() == VKTP_FLD_GROUPS_RECORD_LIST) groups = list;
        if (list->listType() == VKTP_FLD_IGNORED_BUDDIES_RECORD_LIST) ignored = list;
    }

    auto data = jxfMake<VKTPBuddyListData>();
    for (const VKTPFields& group : fields.records(*groups)) readGroup(group, *data);
    for (const VKTPFields& user : fields.records(*ignored))
        data->ignoreList()->pushBack(user.userWithCloud(VKTP_FLD_BUDDY));
    return data;
}

// Reads back the fields that sendMoveBuddies writes for each move, plus the result of that move.
JXFSharedPtr<VKTPMoveInfo> readMove(const VKTPFields& record) {
    auto move = jxfMake<VKTPMoveInfo>();
    move->setIdentity(record.userWithCloud(VKTP_FLD_BUDDY));
    move->setSourceGroup(record.textOrEmpty(VKTP_FLD_GROUP));
    move->setTargetGroup(record.textOrEmpty(VKTP_FLD_TARGET_GROUP));
    // The fallback is the code a new VKTPMoveInfo starts with, so a record without the field
    // leaves it as it was.
    move->setErrorCode(record.number(VKTP_FLD_ERROR_CODE, move->errorCode()));
    return move;
}

}  // namespace

// Picks the handler by command and status; a pair that is not listed has no effect. The buddy list
// and the new-buddy request come with statuses of their own, so they have to be tested before
// everything but OES_STATUS_NOTIFY is turned away.
void VKTPBuddyManagementModule::processMessage(VKTPMessagePtr message) {
    const int command = message->getCommand();
    const int status = message->getStatus();
    if (command == OES_BUDDY_LIST && status == OES_STATUS_OK) return handleBuddyList(*message);
    if (command == OES_BUDDY_AUTHORIZE && status == OES_STATUS_NEW_BUDDYOF)
        return handleAddBuddyAuthorize_NewBuddyOf(*message);
    if (status != OES_STATUS_NOTIFY) return;

    switch (command) {
        // Only passes the news on; ignored_ stays as it is.
        case OES_UPDATE_IGNORE_LIST: return notifyObservers(&Observer::onIgnoreListUpdated);
        case OES_ADD_BUDDY: return handleAddBuddy(*message);
        case OES_REMOVE_BUDDY: return handleRemoveBuddy(*message);
        case OES_MODIFY_IGNORE_LIST: return handleModifyIgnoreList(*message);
        case OES_RENAME_GROUP: return handleRenameGroup(*message);
        // The same command with OES_STATUS_NEW_BUDDYOF was taken above and is somebody's request.
        // Here it is the answer to one.
        case OES_BUDDY_AUTHORIZE: return handleAddBuddyAuthorize_Notify(*message);
        case OES_ACCEPT_PLVR_INVITE: return handleAcceptPlvrInvite(*message);
        case OES_BUDDY_MOVE: return handleMoveBuddies(*message);
    }
}

// The sets are filled before the observers are told, so an observer that calls isBuddy from its
// callback already finds the new buddies. The lists are added to what the sets hold; entries
// missing from the message are not removed.
void VKTPBuddyManagementModule::handleBuddyList(const VKTPMessage& message) {
    const auto data = readBuddyList(VKTPFields(message));
    if (!data) return;
    insert(*data);
    notifyObservers(&Observer::onBuddyList, data);
}

// Handles another user's decision about being added. Flags other than accepted and declined are
// dropped.
void VKTPBuddyManagementModule::handleAddBuddyAuthorize_Notify(const VKTPMessage& message) {
    const VKTPFields fields(message);
    const auto sender = fields.userWithCloud(VKTP_FLD_SENDER);
    // The true limits the test to the ignore list. With false, blockNonFriends_ would drop the
    // answer of a user who is not a buddy yet, which is just the user expected here.
    if (!sender->hasUsername() || fields.bytes(VKTP_FLD_TARGET_USER).empty() || isIgnored(sender, true)) return;

    const int flag = fields.number(VKTP_FLD_FLAG);
    if (flag == accepted) {
        // Acceptance is what puts the user into buddies_, and it does so before the observers hear
        // of it.
        insert(buddies_, sender);
        notifyObservers(&Observer::onAuthorizationAccepted, sender);
    } else if (flag == declined) {
        notifyObservers(&Observer::onAuthorizationDeclined, sender, fields.textOrEmpty(VKTP_FLD_MSG));
    }
}

// Reports that the sender wants the target as a buddy. No set changes, and the time passed on is
// that of handling, not one read from the message.
void VKTPBuddyManagementModule::handleAddBuddyAuthorize_NewBuddyOf(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto sender = fields.userWithCloud(VKTP_FLD_SENDER);
    const auto target = fields.user(VKTP_FLD_TARGET_USER);
    // Only the ignore list counts here too, since a request usually comes from somebody who is not
    // a buddy.
    if (!sender->hasUsername() || !target->hasUsername() || isIgnored(sender, true)) return;
    notifyObservers(&Observer::onNewBuddyOf, target, sender, fields.textOrEmpty(VKTP_FLD_MSG), JXFTime::now(),
                    fields.textOrEmpty(VKTP_FLD_FIRSTNAME), fields.textOrEmpty(VKTP_FLD_LASTNAME));
}

// Reports how an add request ended and leaves buddies_ alone. The user gets in when
// handleAddBuddyAuthorize_Notify sees the acceptance.
void VKTPBuddyManagementModule::handleAddBuddy(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto buddy = jxfMake<VKTPUserInfo>();
    buddy->setIdentity(fields.userWithCloud(VKTP_FLD_BUDDY));
    buddy->setIsUnauth(fields.text(VKTP_FLD_UNAUTH));
    const auto group = fields.text(VKTP_FLD_BUDDY_GRP_NAME);

    // Answers about users of other clouds leave the local user out.
    const auto current = fields.user(VKTP_FLD_CURRENT_ID);
    // Fills in the local user from the service, if that still exists and has a name. It has to
    // precede the check below, which would otherwise drop these answers. For cloud 0 nothing is
    // filled in, so such a message without a current user is dropped.
    if (const auto owner = service().lock();
        owner && owner->username() && buddy->cloud() != 0 && !current->hasUsername())
        current->setUsername(owner->username()->username());

    if (!buddy->identity()->hasUsername() || !current->hasUsername() || isBlank(group)) return;
    if (isIgnored(buddy->identity(), true)) return;
    // A code other than 0 means that the request failed, and it selects the error callback.
    if (const int error = fields.number(VKTP_FLD_ERROR_CODE))
        notifyObservers(&Observer::onAddBuddyError, current, buddy, group, error);
    else
        notifyObservers(&Observer::onBuddyAdded, current, buddy, group);
}

void VKTPBuddyManagementModule::handleRemoveBuddy(const VKTPMessage& message) {
    const VKTPFields fields(message);
    const auto current = fields.user(VKTP_FLD_CURRENT_ID);
    const auto buddy = fields.userWithCloud(VKTP_FLD_BUDDY);
    const auto group = fields.text(VKTP_FLD_BUDDY_GRP_NAME);
    if (!current->hasUsername() || !buddy->hasUsername() || isBlank(group)) return;

    // Returns before the erase, so that after a failed removal isBuddy still answers true for the
    // user.
    if (const int error = fields.number(VKTP_FLD_ERROR_CODE))
        return notifyObservers(&Observer::onRemoveBuddyError, current, buddy, group, error);
    erase(buddies_, buddy);
    notifyObservers(&Observer::onBuddyRemoved, current, buddy, group);
}

// The callbacks take the new name before the old one. Both have the same type, so the compiler
// would not notice a swap.
void VKTPBuddyManagementModule::handleRenameGroup(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto current = fields.user(VKTP_FLD_CURRENT_ID);
    const auto oldName = fields.text(VKTP_FLD_BUDDY_GRP_NAME);
    const auto newName = fields.text(VKTP_FLD_NEWBUDDYGRP_NAME);
    if (!current->hasUsername() || isBlank(oldName) || isBlank(newName)) return;

    if (const int error = fields.number(VKTP_FLD_ERROR_CODE))
        notifyObservers(&Observer::onRenameGroupError, current, newName, oldName, error);
    else
        notifyObservers(&Observer::onGroupRenamed, current, newName, oldName);
}

// The invitee becomes a buddy at once, without a separate acceptance. First and last name are
// passed on unchecked, whereas a blank email or group drops the message.
void VKTPBuddyManagementModule::handleAcceptPlvrInvite(const VKTPMessage& message) {
    const VKTPFields fields(message);
    const auto target = fields.user(VKTP_FLD_TARGET_USER);
    const auto invitee = fields.userWithCloud(VKTP_FLD_INVITEE_NAME);
    const auto email = fields.text(VKTP_FLD_FROM_EMAIL);
    const auto group = fields.text(VKTP_FLD_BUDDY_GRP_NAME);
    if (!target->hasUsername() || !invitee->hasUsername() || isBlank(email) || isBlank(group)) return;

    insert(buddies_, invitee);
    notifyObservers(&Observer::onAcceptPlvrInvite, target, invitee, email, group, fields.text(VKTP_FLD_FIRSTNAME),
                    fields.text(VKTP_FLD_LASTNAME));
}

// The set changes only if the error is 0, but the observers are told either way and have to look
// at the error themselves. A flag of 0 counts as missing and drops the message.
void VKTPBuddyManagementModule::handleModifyIgnoreList(const VKTPMessage& message) {
    const VKTPFields fields(message);
    const auto current = fields.user(VKTP_FLD_CURRENT_ID);
    const auto user = fields.userWithCloud(VKTP_FLD_USER_NAME);
    const int flag = fields.number(VKTP_FLD_FLAG);
    if (!current->hasUsername() || !user->hasUsername() || flag == 0) return;

    const int error = fields.number(VKTP_FLD_ERROR_CODE);
    if (error == 0 && flag == addToIgnoreList) insert(ignored_, user);
    if (error == 0 && flag == removeFromIgnoreList) erase(ignored_, user);
    notifyObservers(&Observer::onIgnoreListModified, current, user, flag, error);
}

// Gathers the moves of all lists into one notification. The sets need no update, because they do
// not record groups. A move can fail on its own, so the errors stay with the single moves.
void VKTPBuddyManagementModule::handleMoveBuddies(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto current = jxfMake<VKTPIdentity>();
    std::vector<JXFSharedPtr<VKTPMoveInfo>> moves;
    for (auto& field : fields) {
        if (field.code() == VKTP_FLD_CURRENT_ID) current->setUsername(field.value());
        if (field.code() != VKTP_FLD_START_OF_LIST) continue;
        for (const VKTPFields& record : fields.records(*field.list())) moves.push_back(readMove(record));
    }
    // Checked after the loop, so the current user may stand before or after the lists in the
    // message.
    if (current->hasUsername() && !moves.empty()) notifyObservers(&Observer::onBuddiesMoved, current, moves);
}
