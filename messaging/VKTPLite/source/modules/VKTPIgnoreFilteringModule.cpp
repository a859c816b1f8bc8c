/*
 * Decides whether a message is let through, judging by who is behind it. The module registers a
 * filter, which asks blockNonFriend about each message it is given. That looks up which field
 * names the sender for the command at hand, makes sure that the fields it relies on agree, and
 * builds an identity from them. The service is then asked whether this identity is ignored or a
 * buddy; no lists are kept here.
 */
#include "vktp/modules/VKTPIgnoreFilteringModule.h"

#include <algorithm>
#include <optional>

#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"

namespace {

// Looked up before the switch in senderFieldOf, so a command listed here does not reach its case
// there.
constexpr std::uint16_t commandsWithSender[] = {OES_USER_HAS_MSG,           OES_CHAT_MSG,
                                                OES_GAMES_USER_HAS_MSG,     OES_USER_FT,
                                                OES_IM_ENABLE_VOICE,        OES_USER_SEND_MESG,
                                                OES_SEND_DATA_THRU,         OES_FEATURE_NOT_SUPPORTED,
                                                OES_GAMES_INVITE,           OES_GAMES_SEND_DATA,
                                                OES_EDIT_INVISIBLE_TO_LIST, OES_EDIT_VISIBLE_TO_LIST,
                                                OES_AVATAR_CHANGED,         OES_FRIEND_ICON,
                                                OES_FRIEND_ICON_DOWNLOAD,   OES_AVATAR_GET_HASH,
                                                OES_DISPLAY_TYPE_CHANGED,   OES_CHIRP,
                                                OES_IM_PANEL_FEATURE,       OES_SHARE_CONTACTS,
                                                OES_BUDDY_AUTHORIZE,        OES_PHOTO_ADD,
                                                OES_PHOTO_SELECT,           OES_PHOTO_DELETE,
                                                OES_PHOTO_FILE_REQUEST,     OES_PHOTO_POINTER,
                                                OES_FXFER_INVITE,           OES_FXFER_SEND,
                                                OES_FXFER_RECEIVE,          OES_PLUGIN_SESSION_INITIATION,
                                                OES_FXFER_PLUGIN_INVITE};

// The protocol has no names for these.
constexpr std::uint16_t unnamedCommandsWithSender[] = {301, 302, 306};
constexpr unsigned senderOfUnnamedCommands = 360;

/// The field that names who is behind the message: VKTP_FLD_NONE for messages that are never filtered, and nothing when
/// the fields that decide which it is disagree among themselves.
std::optional<unsigned> senderFieldOf(const VKTPMessage& message, const VKTPFields& fields) {
    const std::uint16_t command = message.getCommand();
    if (std::ranges::count(commandsWithSender, command)) return VKTP_FLD_SENDER;
    if (std::ranges::count(unnamedCommandsWithSender, command)) return senderOfUnnamedCommands;

    switch (command) {
        case OES_UPDATE_BUDDY_LIST:
            // Only these two statuses are about a single other user. With another status the
            // message passes unfiltered.
            return message.getStatus() == OES_STATUS_NEW_BUDDYOF || message.getStatus() == OES_STATUS_BUDDYOF_DENIED
                       ? VKTP_FLD_USER_ID
                       : VKTP_FLD_NONE;
        case OES_HOST_CONFERENCE:
        case OES_INVITE_CONFERENCE:
            // Has to come before the choice below, which depends on whether this field is empty.
            // If its occurrences differ, the choice itself is in doubt, and the empty result makes
            // blockNonFriend block the message.
            if (!fields.agrees(VKTP_FLD_INVITOR_NAME)) return std::nullopt;
            return message.getFieldBytes(VKTP_FLD_INVITOR_NAME).empty() ? VKTP_FLD_UNAVAILABLE_USER
                                                                        : VKTP_FLD_INVITOR_NAME;
        case OES_JOIN_CONFERENCE:
        case OES_LEAVE_CONFERENCE: return VKTP_FLD_LEFT_USER;
        case OES_DECLINE_CONFERENCE: return VKTP_FLD_DECLINED_USER;
        case OES_SAY_CONFERENCE: return VKTP_FLD_USER_ID;
        case OES_CHAT_ROOM_JOIN:
            // A flag of 0 selects the user name field. A flag of 1, or none, gives VKTP_FLD_NONE,
            // and the message passes.
            if (!fields.agrees(VKTP_FLD_FLAG)) return std::nullopt;
            // Only with a flag of 0 or less is the message about one other user.
            return message.getFieldExists(VKTP_FLD_FLAG) && readInteger(message.getFieldBytes(VKTP_FLD_FLAG)) <= 0
                       ? VKTP_FLD_CHAT_ROOM_USER_NAME
                       : VKTP_FLD_NONE;
        case OES_CHAT_ROOM_PART:
        case OES_CHAT_PUBLIC_MSG: return VKTP_FLD_CHAT_ROOM_USER_NAME;
        case OES_CHAT_ROOM_INVITE: return VKTP_FLD_CHAT_INVITER;
        // A command that is not listed is not filtered, so a new one that carries a sender has to
        // be added above.
        default: return VKTP_FLD_NONE;
    }
}

}  // namespace

// Answers true for a message that may pass, the opposite of blockNonFriend. Once the module is
// gone the answer is false; a null message gives true while the module exists.
class VKTPIgnoreMessageFilter : public IVKTPMessageFilter {
public:
    explicit VKTPIgnoreMessageFilter(JXFWeakPtr<VKTPIgnoreFilteringModule> module) : module_(std::move(module)) {}

    bool filterMessage(VKTPMessagePtr message) override {
        const auto module = module_.lock();
        return module && !(message && module->blockNonFriend(*message));
    }

private:
    JXFWeakPtr<VKTPIgnoreFilteringModule> module_;
};

// Throws if the access is already gone. The filter refers to the module weakly and does not
// prolong its life.
void VKTPIgnoreFilteringModule::setServiceAccess(JXFWeakPtr<IServiceAccess> access) {
    access.lockOrThrow()->addMessageFilter(jxfMake<VKTPIgnoreMessageFilter>(this));
}

// Returns true to block. Contradictory fields block, while a message without a sender field, or
// with an empty one, passes. Only then are the lists consulted.
bool VKTPIgnoreFilteringModule::blockNonFriend(const VKTPMessage& message) const {
    // The modules behind the filter read the last occurrence of a field and an application's may read the first, so a
    // message that names two senders is nobody's.
    const VKTPFields fields(message);
    const auto field = senderFieldOf(message, fields);
    if (!field) return true;
    if (*field == VKTP_FLD_NONE) return false;
    if (!fields.agrees(*field)) return true;
    if (message.getFieldBytes(*field).empty()) return false;
    // The cloud is part of the identity: the same name in another cloud is another user, so
    // differing values leave the sender open.
    if (!fields.agrees(VKTP_FLD_CLOUD_ID)) return true;
    const auto sender =
        VKTPIdentity::make(message.getField(*field), readInteger(message.getFieldBytes(VKTP_FLD_CLOUD_ID)));

    const auto owner = service().lockOrThrow();
    // Asked before isBuddy, so that a buddy on the ignore list is blocked too.
    if (owner->isIgnored(sender, true)) return true;
    if (owner->isBuddy(sender)) return false;
    // The sender is neither on the ignore list nor a buddy at this point. These two commands are
    // then blocked whatever the setting for non-buddies is.
    if (message.getCommand() == OES_UPDATE_BUDDY_LIST || message.getCommand() == OES_BUDDY_AUTHORIZE) return true;
    // With false the setting for non-buddies counts as well, so it decides about all remaining
    // strangers.
    return owner->isIgnored(sender, false);
}
