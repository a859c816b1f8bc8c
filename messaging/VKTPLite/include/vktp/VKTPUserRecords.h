// What the library learns about other users. VKTPIdentity.h gives the rules for all records.
#pragma once

#include <optional>

#include "vktp/VKTPIdentity.h"
#include "vktp/VKTPMessage.h"

/// The server gives 1 to 9 and 12 their meaning.
using VKTP_UserAwayStatus = std::int32_t;
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_OFFLINE = -1;
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_AVAILABLE = 0;
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_LAST_STANDARD = 9;
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_INVISIBLE = 12;
/// No usable status is known.
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_UNKNOWN = 14;
/// Comes with a message of the user's own.
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_CUSTOM = 99;
inline constexpr VKTP_UserAwayStatus VKTP_AWAY_IDLE = 999;

/// 0 to 2.
using VKTP_CustomDNDStatus = std::int32_t;
/// 0 to 4.
using VKTP_CustomStatusLinkType = std::int32_t;

/// Every value but 0 is a mobile device.
using VKTP_DeviceType = std::int32_t;
inline constexpr VKTP_DeviceType VKTP_DEVICE_NONE = 0;
inline constexpr VKTP_DeviceType VKTP_DEVICE_SMS = 1;

/// A user's away status. Its text setters turn values that the protocol does not know into the initial ones.
class VKTP_API VKTPUserStatusInfo : public virtual JXFObject {
public:
    VKTP_UserAwayStatus awayStatus() const { return awayStatus_; }
    void setAwayStatus(VKTP_UserAwayStatus value) { awayStatus_ = value; }
    void setAwayStatus(const JXFConstStringPtr& text);
    JXFConstStringPtr customMessage() const { return customMessage_; }
    void setCustomMessage(const JXFConstStringPtr& text) { customMessage_ = JXFString::make(text); }
    VKTP_CustomDNDStatus customDNDStatus() const { return customDNDStatus_; }
    void setCustomDNDStatus(VKTP_CustomDNDStatus value) { customDNDStatus_ = value; }
    void setCustomDNDStatus(const JXFConstStringPtr& text);
    VKTP_CustomStatusLinkType customStatusLinkType() const { return customStatusLinkType_; }
    void setCustomStatusLinkType(VKTP_CustomStatusLinkType value) { customStatusLinkType_ = value; }
    void setCustomStatusLinkType(const JXFConstStringPtr& text);
    JXFConstStringPtr linkData() const { return linkData_; }
    void setLinkData(const JXFConstStringPtr& text) { linkData_ = JXFString::make(text); }

private:
    VKTP_UserAwayStatus awayStatus_ = VKTP_AWAY_UNKNOWN;
    JXFStringPtr customMessage_ = JXFString::make("");
    VKTP_CustomDNDStatus customDNDStatus_ = 0;
    VKTP_CustomStatusLinkType customStatusLinkType_ = 0;
    JXFStringPtr linkData_ = JXFString::make("");
};

/// A user's avatar preferences. The texts start absent.
class VKTP_API VKTPAvatarInfo : public virtual JXFObject {
public:
    int systemId() const { return systemId_; }
    void setSystemId(int value) { systemId_ = value; }
    void setSystemId(const JXFConstStringPtr& text) { systemId_ = StrToIntegerValue(text); }
    const JXFStringPtr& avatarHash() const { return avatarHash_; }
    void setAvatarHash(const JXFStringPtr& text) { avatarHash_ = text; }
    const JXFStringPtr& avatarZoom() const { return avatarZoom_; }
    void setAvatarZoom(const JXFStringPtr& text) { avatarZoom_ = text; }
    const JXFStringPtr& avatarMood() const { return avatarMood_; }
    void setAvatarMood(const JXFStringPtr& text) { avatarMood_ = text; }
    int showAvatarInList() const { return showAvatarInList_; }
    void setShowAvatarInList(const JXFConstStringPtr& text) { showAvatarInList_ = StrToIntegerValue(text); }

private:
    int systemId_ = 0;
    JXFStringPtr avatarHash_;
    JXFStringPtr avatarZoom_;
    JXFStringPtr avatarMood_;
    int showAvatarInList_ = 0;
};

/// One user's presence.
class VKTP_API VKTPUserInfo : public virtual JXFObject {
public:
    const VKTPIdentityPtr& identity() const { return identity_; }
    void setIdentity(const VKTPIdentityPtr& value) { identity_ = value; }
    const JXFStringPtr& username() const { return identity_->username(); }
    void setUsername(const JXFConstStringPtr& name) { identity_->setUsername(name); }
    VKTP_CloudType cloud() const { return identity_->cloud(); }
    void setCloud(VKTP_CloudType cloud) { identity_->setCloud(cloud); }
    void setCloud(const JXFConstStringPtr& cloud) { identity_->setCloud(cloud); }

    /// Absent until set, like `avatarInfo`.
    const JXFSharedPtr<VKTPUserStatusInfo>& statusInfo() const { return statusInfo_; }
    void setStatusInfo(const JXFSharedPtr<VKTPUserStatusInfo>& value) { statusInfo_ = value; }
    const JXFSharedPtr<VKTPAvatarInfo>& avatarInfo() const { return avatarInfo_; }
    void setAvatarInfo(const JXFSharedPtr<VKTPAvatarInfo>& value) { avatarInfo_ = value; }
    const VKTPBufferPtr& iconChecksum() const { return iconChecksum_; }
    void setIconChecksum(const VKTPBufferPtr& value) { iconChecksum_ = value; }

    int isOnline() const { return isOnline_; }
    void setIsOnline(int value) { isOnline_ = value; }
    void setIsOnline(const JXFConstStringPtr& text) { isOnline_ = StrToFlagValue(text); }
    int isUnauth() const { return isUnauth_; }
    void setIsUnauth(int value) { isUnauth_ = value; }
    void setIsUnauth(const JXFConstStringPtr& text) { isUnauth_ = StrToFlagValue(text); }
    int isRelogin() const { return isRelogin_; }
    void setIsRelogin(int value) { isRelogin_ = value; }
    void setIsRelogin(const JXFConstStringPtr& text) { isRelogin_ = StrToFlagValue(text); }
    int sessionID() const { return sessionID_; }
    void setSessionID(int value) { sessionID_ = value; }
    void setSessionID(const JXFConstStringPtr& text) { sessionID_ = StrToIntegerValue(text); }
    int port() const { return port_; }
    void setPort(int value) { port_ = value; }
    void setPort(const JXFConstStringPtr& text) { port_ = StrToIntegerValue(text); }
    int idleTime() const { return idleTime_; }
    void setIdleTime(int value) { idleTime_ = value; }
    void setIdleTime(const JXFConstStringPtr& text) { idleTime_ = StrToIntegerValue(text); }
    int noIdleTimeFlag() const { return noIdleTimeFlag_; }
    void setNoIdleTimeFlag(int value) { noIdleTimeFlag_ = value; }
    void setNoIdleTimeFlag(const JXFConstStringPtr& text) { noIdleTimeFlag_ = StrToFlagValue(text); }
    int brandingID() const { return brandingID_; }
    void setBrandingID(int value) { brandingID_ = value; }
    void setBrandingID(const JXFConstStringPtr& text) { brandingID_ = StrToIntegerValue(text); }

    int inPalaver() const { return inPalaver_; }
    void setInPalaver(int value) { inPalaver_ = value; }
    void setInPalaver(const JXFConstStringPtr& text) { inPalaver_ = StrToFlagValue(text); }
    int inChat() const { return inChat_; }
    void setInChat(int value) { inChat_ = value; }
    void setInChat(const JXFConstStringPtr& text) { inChat_ = StrToFlagValue(text); }
    int inGames() const { return inGames_; }
    void setInGames(int value) { inGames_ = value; }
    void setInGames(const JXFConstStringPtr& text) { inGames_ = StrToFlagValue(text); }
    /// Sets those three from bits 0, 1 and 2.
    void setLocation(int bits);
    void setLocation(const JXFConstStringPtr& text) { setLocation(StrToIntegerValue(text)); }

    VKTP_DeviceType deviceType() const { return deviceType_; }
    void setDeviceType(VKTP_DeviceType value) { deviceType_ = value; }
    void setDeviceType(const JXFConstStringPtr& text) { deviceType_ = StrToIntegerValue(text); }
    bool isMobile() const { return deviceType_ != VKTP_DEVICE_NONE; }
    bool isSMS() const { return deviceType_ == VKTP_DEVICE_SMS; }

    std::uint64_t capabilityMatrix() const { return capabilityMatrix_.value_or(0); }
    /// Whether a matrix was set at all.
    bool capabilityMatrixValid() const { return capabilityMatrix_.has_value(); }
    void setCapabilityMatrix(std::uint64_t value) { capabilityMatrix_ = value; }
    void setCapabilityMatrix(const JXFConstStringPtr& text) { capabilityMatrix_ = StrTo64BitValue(text); }

private:
    VKTPIdentityPtr identity_ = jxfMake<VKTPIdentity>();
    JXFSharedPtr<VKTPUserStatusInfo> statusInfo_;
    JXFSharedPtr<VKTPAvatarInfo> avatarInfo_;
    VKTPBufferPtr iconChecksum_ = jxfMake<VKTPBuffer>();
    int isOnline_ = 0;
    int isUnauth_ = 0;
    int isRelogin_ = 0;
    int sessionID_ = 0;
    int port_ = 0;
    int idleTime_ = 0;
    int noIdleTimeFlag_ = 0;
    int brandingID_ = 0;
    int inPalaver_ = 0;
    int inChat_ = 0;
    int inGames_ = 0;
    VKTP_DeviceType deviceType_ = VKTP_DEVICE_NONE;
    std::optional<std::uint64_t> capabilityMatrix_;
};

/// Describes a plugin.
class VKTP_API VKTPPluginInfo : public virtual JXFObject {
public:
    /// The order of plugin sets. Empty pointers come first.
    struct VKTP_API less {
        bool operator()(const JXFSharedPtr<const VKTPPluginInfo>& a, const JXFSharedPtr<const VKTPPluginInfo>& b) const;
    };

    static constexpr int defaultType = 4;

    const JXFStringPtr& pluginId() const { return pluginId_; }
    void setPluginId(const JXFConstStringPtr& text) { pluginId_ = JXFString::make(text); }
    double version() const { return version_; }
    void setVersion(double value) { version_ = value; }
    const JXFStringPtr& locale() const { return locale_; }
    void setLocale(const JXFConstStringPtr& text) { locale_ = JXFString::make(text); }
    int type() const { return type_; }
    void setType(int value) { type_ = value; }

    /// By id, type, locale and version, a version that is no number last; 0 when equal.
    int compare(const JXFSharedPtr<const VKTPPluginInfo>& other) const;

private:
    JXFStringPtr pluginId_ = JXFString::make("");
    double version_ = 0.0;
    JXFStringPtr locale_ = JXFString::make("");
    int type_ = defaultType;
};

/// Somebody who is visiting a widget.
class VKTP_API VKTPOrsoloWidgetVisitor : public virtual JXFObject {
public:
    int id() const { return id_; }
    void setId(int value) { id_ = value; }
    void setId(const JXFConstStringPtr& text) { id_ = StrToIntegerValue(text); }
    VKTP_CloudType cloudId() const { return cloudId_; }
    void setCloudId(VKTP_CloudType value) { cloudId_ = value; }
    void setCloudId(const JXFConstStringPtr& text) { cloudId_ = StrToIntegerValue(text); }
    JXFConstStringPtr name() const { return name_; }
    void setName(const JXFConstStringPtr& text) { name_ = JXFString::make(text); }
    JXFSharedPtr<const VKTPUserStatusInfo> status() const { return status_; }
    void setStatus(const JXFSharedPtr<VKTPUserStatusInfo>& value) { status_ = value; }
    std::int64_t loginTime() const { return loginTime_; }
    void setLoginTime(std::int64_t value) { loginTime_ = value; }
    void setLoginTime(const JXFConstStringPtr& text) { loginTime_ = static_cast<std::int64_t>(StrTo64BitValue(text)); }
    std::uint64_t capabilityMatrix() const { return capabilityMatrix_; }
    void setCapabilityMatrix(std::uint64_t value) { capabilityMatrix_ = value; }
    void setCapabilityMatrix(const JXFConstStringPtr& text) { capabilityMatrix_ = StrTo64BitValue(text); }

private:
    int id_ = -1;
    VKTP_CloudType cloudId_ = -1;
    JXFStringPtr name_;
    JXFSharedPtr<VKTPUserStatusInfo> status_;
    std::int64_t loginTime_ = 0;
    std::uint64_t capabilityMatrix_ = 0;
};

/// A widget with its visitors.
class VKTP_API VKTPOrsoloWidgetInfo : public virtual JXFObject {
public:
    using Status = std::int32_t;
    using Visitors = std::vector<JXFSharedPtr<VKTPOrsoloWidgetVisitor>>;

    JXFConstStringPtr id() const { return id_; }
    void setId(const JXFConstStringPtr& text) { id_ = JXFString::make(text); }
    JXFConstStringPtr name() const { return name_; }
    void setName(const JXFConstStringPtr& text) { name_ = JXFString::make(text); }
    Status status() const { return status_; }
    void setStatus(Status value) { status_ = value; }
    void setStatus(const JXFConstStringPtr& text) { status_ = StrToIntegerValue(text); }
    const Visitors& visitors() const { return visitors_; }
    void setVisitors(Visitors visitors) { visitors_ = std::move(visitors); }

private:
    JXFStringPtr id_ = JXFString::make("");
    JXFStringPtr name_ = JXFString::make("");
    Status status_ = 0;
    Visitors visitors_;
};

/// An offer of a direct connection, or the answer to one.
class VKTP_API VKTPP2PSessionData : public virtual JXFObject {
public:
    const VKTPIdentityPtr& targetUser() const { return targetUser_; }
    void setTargetUser(const VKTPIdentityPtr& value) { targetUser_ = value; }
    const VKTPIdentityPtr& sender() const { return sender_; }
    void setSender(const VKTPIdentityPtr& value) { sender_ = value; }
    const JXFStringPtr& ipAddress() const { return ipAddress_; }
    void setIPAddress(const JXFStringPtr& text) { ipAddress_ = text; }
    /// Further names of the sender.
    const JXFSharedPtr<VKTPIdentityList>& senderIdentities() const { return senderIdentities_; }
    void setSenderIdentities(const JXFSharedPtr<VKTPIdentityList>& value) { senderIdentities_ = value; }
    /// Puts a new list in place of the old one.
    void setSenderIdentitiesFromCommaString(const JXFConstStringPtr& text);
    unsigned sessionID() const { return sessionID_; }
    void setSessionID(unsigned value) { sessionID_ = value; }
    void setSessionID(const JXFConstStringPtr& text) { sessionID_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    int flag() const { return flag_; }
    void setFlag(int value) { flag_ = value; }
    void setFlag(const JXFConstStringPtr& text) { flag_ = StrToIntegerValue(text); }

private:
    VKTPIdentityPtr targetUser_ = jxfMake<VKTPIdentity>();
    VKTPIdentityPtr sender_ = jxfMake<VKTPIdentity>();
    JXFStringPtr ipAddress_ = JXFString::make("");
    JXFSharedPtr<VKTPIdentityList> senderIdentities_ = jxfMake<VKTPIdentityList>();
    unsigned sessionID_ = 0;
    int flag_ = 0;
};
