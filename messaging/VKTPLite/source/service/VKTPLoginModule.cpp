#include "vktp/VKTPLoginModule.h"

#include "reliable/VKTPReliableMessaging.h"
#include "support/VKTPFields.h"
#include "vktp/VKTPErrors.h"
#include "vktp/VKTPService.h"

namespace {

constexpr int flaggedLogoffStatus = 748;

// The refusals that the server tells apart.
constexpr int hiddenAliasOnly = 50;
constexpr int hiddenAliasWithOID = 51;

void appendCookies(VKTPMessage& message, const VKTPStringList& cookies) {
    for (const JXFStringPtr& entry : cookies) {
        std::string cookie = utf8(entry);
        const std::size_t equals = cookie.find('=');
        if (equals == 0 || equals == cookie.npos) continue;
        cookie[equals] = '\t';
        message.appendField(VKTP_FLD_COOKIE, cookie);
    }
}

void appendLoginInfo(VKTPMessage& message, const VKTPUserLogin2Info& info) {
    message.appendField(VKTP_FLD_COUNTRY_CODE,
                        isBlank(info.countryCode()) ? JXFString::make("us") : info.countryCode());
    if (!isBlank(info.cobrandCode())) message.appendField(VKTP_FLD_COBRAND_CODE, info.cobrandCode());
    if (info.versionInfo()) message.appendField(VKTP_FLD_VERSION, info.versionInfo()->getAsString(false));
}

/// A cookie travels as a one-letter name, a tab and its value.
void addCookie(VKTPPreloginData& data, const JXFString& field) {
    if (field.length() < 2) return;
    const JXFStringPtr cookie = field.substring(0, 1);
    cookie->append("=").append(field.substring(2));
    data.cookieList()->pushBack(cookie);
}

void readAccountField(VKTPPreloginData& data, const VKTPFieldCursor& field) {
    switch (field.code()) {
        case VKTP_FLD_COOKIE: return addCookie(data, *field.value());
        case MSG_FLD_SMS_PHONE: return data.setSMSPhone(field.value());
        case VKTP_FLD_HAS_MAIL: return data.setHasMail(field.value());
        case VKTP_T_COOKIE_EXPIRE: return data.setTCookieExpiry(field.number());
        case VKTP_FLD_DATE: return data.setAgeCode(field.number());
        case VKTP_FLD_BKD_DATA: return data.setBKDData(field.value());
        case VKTP_FLD_WEBCAM_FARM: return data.setWebcamFarm(field.value());
        case VKTP_FLD_CACHE_CRYPTO_KEY: return data.setCacheCryptoKey(field.value());
        case VKTP_FLD_LOCAL_CRYPTO_KEY: return data.setLocalCryptoKey(field.value());
        case VKTP_FLD_ICON_CHECKSUM: return data.setIconChecksum(field.data());
        case VKTP_FLD_T_COOKIE: return data.setTCookie(field.value());
        case VKTP_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE: return data.setShowAvatarInList(field.value());
        case VKTP_FLD_FIRSTNAME: return data.setFirstName(field.value());
        case VKTP_FLD_OPM_KEY: return data.setIsQuaverPlusUser(field.value());
        case VKTP_FLD_LASTNAME: return data.setLastName(field.value());
        case VKTP_FLD_CALL_FORWARDING_NUMBER: return data.setCallForwardingNumber(field.value());
    }
}

/// Each profile's name opens an avatar record for the fields behind it.
void readAvatarField(VKTPPreloginData& data, const VKTPFieldCursor& field) {
    auto& avatars = data.avatarInfoList();
    if (field.code() == VKTP_FLD_ACTIVE_ID) {
        data.avatarIdList().push_back(VKTPIdentity::make(field.value()));
        avatars.push_back(jxfMake<VKTPAvatarInfo>());
    }
    if (avatars.empty()) return;
    switch (field.code()) {
        case VKTP_FLD_AVATAR_HASH: return avatars.back()->setAvatarHash(field.value());
        case VKTP_FLD_AVATAR_USER: return avatars.back()->setSystemId(field.number());
        case VKTP_FLD_AVATAR_DEFMOOD: return avatars.back()->setAvatarMood(field.value());
        case VKTP_FLD_AVATAR_ZOOM: return avatars.back()->setAvatarZoom(field.value());
        case VKTP_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE:
            for (const auto& avatar : avatars) avatar->setShowAvatarInList(field.value());
    }
}

JXFError refusalOf(const VKTPFields& fields) {
    if (fields.bytes(VKTP_FLD_ERROR_CODE).empty()) return VKTP_CommonUnknownError;
    switch (fields.number(VKTP_FLD_ERROR_CODE)) {
        case hiddenAliasOnly: return VKTP_HiddenAliasOnlyLoginError;
        case hiddenAliasWithOID: return VKTP_HiddenAliasWithOIDLoginError;
        default: return VKTP_InternalServerError;
    }
}

}  // namespace

void VKTPLoginModule::sendHELO(const VKTPIdentityPtr& identity) const {
    sendToService(makeRequest(OES_HELO, *identity));
}

void VKTPLoginModule::sendPreloginDataRequest(const VKTPIdentityPtr& identity) const {
    sendToService(makeRequest(OES_PRELOGIN_DATA, *identity));
}

void VKTPLoginModule::sendUserLogoff(const VKTPIdentityPtr&, int flag) const {
    sendToService(VKTPMessage::make(OES_USER_LOGOFF, flag != 0 ? flaggedLogoffStatus : OES_STATUS_OK));
}

void VKTPLoginModule::sendUserLogon2(const VKTPIdentityPtr& identity, const JXFConstStringPtr& oCookie,
                                     const JXFConstStringPtr& tCookie, const JXFConstStringPtr& crumbHash,
                                     const JXFSharedPtr<VKTPUserLogin2Info>& info, int flag,
                                     const JXFSharedPtr<VKTPStringList>& cookies) const {
    const auto message =
        makeRequest(OES_USER_LOGIN_2, *identity, flag != 0 ? OES_STATUS_DONT_DISTURB : OES_STATUS_UNKNOWN_USER);
    message->appendField(VKTP_FLD_USER_NAME, identity->username());
    if (oCookie) message->appendField(VKTP_FLD_LOGIN_O_COOKIE, oCookie);
    if (tCookie) message->appendField(VKTP_FLD_LOGIN_T_COOKIE, tCookie);
    if (crumbHash) message->appendField(VKTP_FLD_CRUMB_HASH, crumbHash);
    message->appendFieldWithIntValue(VKTP_FLD_CAPABILITY_MATRIX, capabilityMatrix_);
    // The server expects this field twice.
    message->appendField(VKTP_FLD_ACTIVE_ID, identity->username());
    message->appendFieldWithIntValue(VKTP_FLD_ACTIVE_ID, 1);
    if (cookies) appendCookies(*message, *cookies);
    if (info) appendLoginInfo(*message, *info);
    sendToService(message);
}

void VKTPLoginModule::changeCapabilities(std::uint64_t matrix, JXFError& error) {
    if (error.failed()) return;
    const auto owner = service().lock();
    if (!owner || (owner->connectionState() != VKS_Offline && owner->connectionState() != VKS_Online)) {
        error = VKTP_InvalidState;
        return;
    }
    if (matrix == capabilityMatrix_) return;

    capabilityMatrix_ = matrix & ~reliableMessagingCapability;
    if (VKTPReliableMessaging::getInstance(serviceInstanceId_)) capabilityMatrix_ |= reliableMessagingCapability;
    if (owner->isConnected()) sendCapabilityUpdate(*owner->username());
}

void VKTPLoginModule::sendCapabilityUpdate(const VKTPIdentity& user) const {
    const auto message = VKTPMessage::make(OES_UPDATE_CAPABILITY);
    message->appendFieldWithIntValue(VKTP_FLD_CAPABILITY_MATRIX, capabilityMatrix_);
    message->appendField(VKTP_FLD_SENDER, user.username());
    message->appendField(VKTP_FLD_CURRENT_ID, user.username());
    sendToService(message);
}

void VKTPLoginModule::processMessage(VKTPMessagePtr message) {
    const int status = message->getStatus();
    switch (message->getCommand()) {
        case OES_HELO:
            if (status == OES_STATUS_NOTIFY) handleHELO(*message);
            break;
        case OES_USER_LOGIN_2:
            if (status == OES_STATUS_ERR) handleUserLogin2(*message);
            break;
        case OES_PRELOGIN_DATA:
            if (status == OES_STATUS_OK || status == OES_STATUS_NOTIFY) handlePreloginData(*message);
            break;
        case OES_BUDDY_INFO:
            if (status == OES_STATUS_OK) handleBuddyInfo(*message);
            break;
        case OES_USER_LOGOFF:
            if (status == OES_STATUS_OK) notifyObservers(&VKTPLoginObserver::onUserLogoff);
            if (status == OES_STATUS_ERR) handleUserLogoff_Error(*message);
            break;
        case OES_NEW_USER:
            if (status == OES_STATUS_NOTIFY) notifyObservers(&VKTPLoginObserver::onNewUser);
            break;
    }
}

void VKTPLoginModule::handleHELO(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto identity = fields.user(VKTP_FLD_CURRENT_ID);
    const auto challenge = fields.text(VKTP_FLD_CHALLENGE);
    if (!identity->hasUsername() || isBlank(challenge) || fields.bytes(VKTP_FLD_FLAG).empty()) return;
    notifyObservers(&VKTPLoginObserver::onHELO, identity, challenge,
                    static_cast<unsigned>(fields.number(VKTP_FLD_FLAG)));
}

void VKTPLoginModule::handleUserLogin2(const VKTPMessage& message) const {
    notifyObservers(&VKTPLoginObserver::onUserLoginFailure, refusalOf(VKTPFields(message)));
}

void VKTPLoginModule::handlePreloginData(const VKTPMessage& message) const {
    const auto data = jxfMake<VKTPPreloginData>();
    for (const auto& field : VKTPFields(message)) {
        readAccountField(*data, field);
        readAvatarField(*data, field);
    }
    notifyObservers(&VKTPLoginObserver::onPreloginData, data);
}

void VKTPLoginModule::handleBuddyInfo(const VKTPMessage& message) const {
    const auto owner = service().lock();
    if (!owner) return;
    const VKTPFields fields(message);
    auto user = fields.user(VKTP_FLD_USER_NAME);
    auto current = fields.user(VKTP_FLD_CURRENT_ID);
    if (!user->hasUsername()) user = current->hasUsername() ? current : owner->username();
    if (!current->hasUsername()) current = user;
    notifyObservers(&VKTPLoginObserver::onUserLogin, current, user);
}

void VKTPLoginModule::handleUserLogoff_Error(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    notifyObservers(&VKTPLoginObserver::onUserLogoffError, fields.textOrEmpty(VKTP_FLD_ERR_MSG),
                    fields.number(VKTP_FLD_ERROR_CODE));
}
