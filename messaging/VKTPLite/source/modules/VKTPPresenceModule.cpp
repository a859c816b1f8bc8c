#include "vktp/modules/VKTPPresenceModule.h"

#include "modules/VKTPPresenceReader.h"
#include "vktp/VKTPService.h"

namespace {

constexpr unsigned presenceCapability = 0x800;

}  // namespace

VKTPPresenceModule::VKTPPresenceModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME, presenceCapability) {}

void VKTPPresenceModule::setStatus(VKTP_UserAwayStatus status, bool noIdleTime) {
    const bool away = status > VKTP_AWAY_AVAILABLE && status <= VKTP_AWAY_LAST_STANDARD;
    if (!away && status != VKTP_AWAY_AVAILABLE && status != VKTP_AWAY_IDLE) return;

    const auto request = VKTPMessage::make(OES_SET_AWAY_STATUS);
    request->appendFieldWithIntValue(VKTP_FLD_AWAY_STATUS, status);
    if (away) request->appendFieldWithIntValue(VKTP_FLD_CUSTOM_DND_STATUS, 0);
    request->appendFieldWithIntValue(VKTP_FLD_NO_IDLE_TIME, noIdleTime);
    sendToService(request);
}

void VKTPPresenceModule::setCustomStatus(VKTP_CustomDNDStatus dndStatus, VKTP_CustomStatusLinkType linkType,
                                         const JXFConstStringPtr& message, bool noIdleTime,
                                         const JXFConstStringPtr& linkData) {
    const auto request = VKTPMessage::make(OES_SET_AWAY_STATUS);
    request->appendFieldWithIntValue(VKTP_FLD_AWAY_STATUS, VKTP_AWAY_CUSTOM);
    request->appendFieldWithIntValue(VKTP_FLD_CUSTOM_DND_STATUS, dndStatus);
    request->appendField(VKTP_FLD_AWAY_MSG, message);
    request->appendFieldWithIntValue(VKTP_FLD_UTF8_FLAG, 1);
    request->appendFieldWithIntValue(VKTP_FLD_STATUS_LINK_TYPE, linkType);
    if (!isBlank(linkData)) request->appendField(VKTP_FLD_STATUS_DATA, linkData);
    // Unlike a standard status, a custom one has this field only when it is set.
    if (noIdleTime) request->appendFieldWithIntValue(VKTP_FLD_NO_IDLE_TIME, 1);
    sendToService(request);
}

void VKTPPresenceModule::sendAvatarPrefs(const VKTPIdentityPtr& user, int showInFriendTree) {
    const auto request = VKTPMessage::make(OES_DISPLAY_IMAGE_PREFS);
    request->appendField(VKTP_FLD_USER_ID, user->username());
    request->appendFieldWithIntValue(VKTP_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE, showInFriendTree);
    sendToService(request);
}

void VKTPPresenceModule::processMessage(VKTPMessagePtr message) {
    if (!isObserved()) return;
    const int status = message->getStatus();
    if (status == OES_STATUS_NOTIFY) {
        switch (message->getCommand()) {
            case OES_USER_LOGIN: return handleUserLogin(*message);
            case OES_USER_LOGOFF: return handleUserLogoff(*message);
            case OES_SET_AWAY_STATUS: return handleSetAwayStatus_Notify(*message);
            case OES_USER_HAS_MSG:
            case OES_UPDATE_CAPABILITY: return handleUpdateCapability(*message);
        }
    }
    if (status == OES_STATUS_NOTIFY || status == OES_STATUS_OK) {
        switch (message->getCommand()) {
            case OES_AVATAR_CHANGED: return handleAvatarChanged(*message);
            case OES_DISPLAY_IMAGE_PREFS: return handleAvatarPrefs(*message);
        }
    }
    if (message->getCommand() == OES_BUDDY_INFO) handleBuddyInfo(*message);
}

void VKTPPresenceModule::handleUserLogin(const VKTPMessage& message) const {
    const auto users = readLoginNotice(message);
    if (!users.empty()) notifyObservers(&VKTPPresenceObserver::onBuddyStatusUpdate, users);
}

void VKTPPresenceModule::handleUserLogoff(const VKTPMessage& message) const {
    if (const auto user = readLogoffNotice(message)) notifyObservers(&VKTPPresenceObserver::onUserLogoff, user);
}

void VKTPPresenceModule::handleSetAwayStatus_Notify(const VKTPMessage& message) const {
    const auto user = readAwayNotice(message);
    if (user && user->statusInfo()->awayStatus() != VKTP_AWAY_UNKNOWN)
        notifyObservers(&VKTPPresenceObserver::onAwayStatus, user);
}

void VKTPPresenceModule::handleAvatarChanged(const VKTPMessage& message) const {
    const auto user = readAvatarNotice(message);
    const auto owner = service().lock();
    if (!user || !owner || owner->isIgnored(user->identity(), false)) return;
    user->statusInfo()->setAwayStatus(VKTP_AWAY_AVAILABLE);
    notifyObservers(&VKTPPresenceObserver::onAvatarChanged, user);
}

void VKTPPresenceModule::handleAvatarPrefs(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto sender = fields.userWithCloud(VKTP_FLD_SENDER);
    const auto target = fields.user(VKTP_FLD_TARGET_USER);
    const int show = fields.number(VKTP_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE, -1);
    if (target->hasUsername() && show != -1)
        notifyObservers(&VKTPPresenceObserver::onAvatarPrefs, sender->hasUsername() ? sender : target, target, show);
}

void VKTPPresenceModule::handleUpdateCapability(const VKTPMessage& message) const {
    if (const auto user = readCapabilityNotice(message))
        notifyObservers(&VKTPPresenceObserver::onCapabilityUpdated, user);
}

void VKTPPresenceModule::handleBuddyInfo(const VKTPMessage& message) const {
    switch (message.getStatus()) {
        case OES_STATUS_OK: return notifyObservers(&VKTPPresenceObserver::onBuddyInfo, readBuddyInfo(message));
        case OES_STATUS_NOTIFY:
            return notifyObservers(&VKTPPresenceObserver::onBuddyStatusUpdate, readBuddyInfo(message));
        case STATUS_PRELOGIN_SUCCEEDED:
            return notifyObservers(&VKTPPresenceObserver::onPreloginBuddyInfo, readBuddyInfo(message));
    }
}
