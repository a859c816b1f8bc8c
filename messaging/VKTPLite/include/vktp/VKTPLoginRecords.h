// The local account and its login. VKTPIdentity.h gives the rules for all records.
#pragma once

#include "vktp/VKTPUserRecords.h"

/// The account data that the server sends before the login completes.
class VKTP_API VKTPPreloginData : public virtual JXFObject {
public:
    const VKTPIdentityPtr& user() const { return user_; }
    void setUser(const VKTPIdentityPtr& value) { user_ = value; }
    const VKTPIdentityPtr& blindedUser() const { return blindedUser_; }
    void setBlindedUser(const VKTPIdentityPtr& value) { blindedUser_ = value; }
    const JXFStringPtr& firstName() const { return firstName_; }
    void setFirstName(const JXFStringPtr& text) { firstName_ = text; }
    const JXFStringPtr& lastName() const { return lastName_; }
    void setLastName(const JXFStringPtr& text) { lastName_ = text; }
    int ageCode() const { return ageCode_; }
    void setAgeCode(int value) { ageCode_ = value; }
    void setAgeCode(const JXFConstStringPtr& text) { ageCode_ = StrToIntegerValue(text); }
    int hasMail() const { return hasMail_; }
    void setHasMail(int value) { hasMail_ = value; }
    /// Only the text "TRUE" counts.
    void setHasMail(const JXFConstStringPtr& text);
    int isQuaverPlusUser() const { return isQuaverPlusUser_; }
    void setIsQuaverPlusUser(int value) { isQuaverPlusUser_ = value; }
    void setIsQuaverPlusUser(const JXFConstStringPtr& text) { isQuaverPlusUser_ = StrToFlagValue(text); }
    const JXFStringPtr& smsPhone() const { return smsPhone_; }
    void setSMSPhone(const JXFStringPtr& text) { smsPhone_ = text; }
    /// Absent until set.
    const JXFStringPtr& callForwardingNumber() const { return callForwardingNumber_; }
    void setCallForwardingNumber(const JXFConstStringPtr& text) { callForwardingNumber_ = JXFString::make(text); }
    const JXFStringPtr& webcamFarm() const { return webcamFarm_; }
    void setWebcamFarm(const JXFStringPtr& text) { webcamFarm_ = text; }
    const JXFStringPtr& bkdData() const { return bkdData_; }
    void setBKDData(const JXFStringPtr& text) { bkdData_ = text; }

    /// Each as "name=value".
    const JXFSharedPtr<VKTPStringList>& cookieList() const { return cookieList_; }
    void setCookieList(const JXFSharedPtr<VKTPStringList>& value) { cookieList_ = value; }
    const JXFStringPtr& tCookie() const { return tCookie_; }
    void setTCookie(const JXFStringPtr& text) { tCookie_ = text; }
    int tCookieExpiry() const { return tCookieExpiry_; }
    void setTCookieExpiry(int value) { tCookieExpiry_ = value; }
    void setTCookieExpiry(const JXFConstStringPtr& text) { tCookieExpiry_ = StrToIntegerValue(text); }
    const JXFStringPtr& cacheCryptoKey() const { return cacheCryptoKey_; }
    void setCacheCryptoKey(const JXFStringPtr& text) { cacheCryptoKey_ = text; }
    const JXFStringPtr& localCryptoKey() const { return localCryptoKey_; }
    void setLocalCryptoKey(const JXFStringPtr& text) { localCryptoKey_ = text; }

    int showAvatarInList() const { return showAvatarInList_; }
    void setShowAvatarInList(const JXFConstStringPtr& text) { showAvatarInList_ = StrToIntegerValue(text); }
    const VKTPBufferPtr& iconChecksum() const { return iconChecksum_; }
    void setIconChecksum(const VKTPBufferPtr& value) { iconChecksum_ = value; }
    /// The account's profiles and, at the same positions, their avatars.
    std::vector<VKTPIdentityPtr>& avatarIdList() { return avatarIdList_; }
    std::vector<JXFSharedPtr<VKTPAvatarInfo>>& avatarInfoList() { return avatarInfoList_; }
    std::vector<JXFSharedPtr<VKTPUserInfo>>& attributedBuddies() { return attributedBuddies_; }

private:
    VKTPIdentityPtr user_ = jxfMake<VKTPIdentity>();
    VKTPIdentityPtr blindedUser_ = jxfMake<VKTPIdentity>();
    JXFStringPtr firstName_ = JXFString::make("");
    JXFStringPtr lastName_ = JXFString::make("");
    int ageCode_ = 0;
    int hasMail_ = 0;
    int isQuaverPlusUser_ = 0;
    JXFStringPtr smsPhone_ = JXFString::make("");
    JXFStringPtr callForwardingNumber_;
    JXFStringPtr webcamFarm_ = JXFString::make("");
    JXFStringPtr bkdData_ = JXFString::make("");
    JXFSharedPtr<VKTPStringList> cookieList_ = jxfMake<VKTPStringList>();
    JXFStringPtr tCookie_ = JXFString::make("");
    int tCookieExpiry_ = 0;
    JXFStringPtr cacheCryptoKey_ = JXFString::make("");
    JXFStringPtr localCryptoKey_ = JXFString::make("");
    int showAvatarInList_ = 0;
    VKTPBufferPtr iconChecksum_ = jxfMake<VKTPBuffer>();
    std::vector<VKTPIdentityPtr> avatarIdList_;
    std::vector<JXFSharedPtr<VKTPAvatarInfo>> avatarInfoList_;
    std::vector<JXFSharedPtr<VKTPUserInfo>> attributedBuddies_;
};

/// The client's version.
class VKTP_API VKTPVersionInfo : public virtual JXFObject {
public:
    using Stage = std::int32_t;

    JXFStringPtr prefix() const { return JXFString::make(prefix_); }
    void setPrefix(const JXFConstStringPtr& text) { prefix_ = JXFString::make(text); }
    std::uint16_t versionNumber() const { return versionNumber_; }
    void setVersionNumber(std::uint16_t value) { versionNumber_ = value; }
    std::uint16_t majorRev() const { return majorRev_; }
    void setMajorRev(std::uint16_t value) { majorRev_ = value; }
    std::uint16_t minorRev() const { return minorRev_; }
    void setMinorRev(std::uint16_t value) { minorRev_ = value; }
    Stage stage() const { return stage_; }
    void setStage(Stage value) { stage_ = value; }
    std::uint16_t nonReleaseRev() const { return nonReleaseRev_; }
    void setNonReleaseRev(std::uint16_t value) { nonReleaseRev_ = value; }
    std::uint32_t buildNumber() const { return buildNumber_; }
    void setBuildNumber(std::uint32_t value) { buildNumber_ = value; }

    /// "major.minor.nonRelease.build", after the prefix if wanted; at most 49 characters.
    JXFStringPtr getAsString(bool withPrefix) const;
    /// Changes nothing: the text form is not read back.
    void setFromString(const JXFConstStringPtr&) {}

private:
    JXFStringPtr prefix_ = JXFString::make("op");
    std::uint16_t versionNumber_ = 0;
    std::uint16_t majorRev_ = 0;
    std::uint16_t minorRev_ = 0;
    Stage stage_ = 0;
    std::uint16_t nonReleaseRev_ = 0;
    std::uint32_t buildNumber_ = 0;
};

/// The client's login parameters. Its getters hand out copies.
class VKTP_API VKTPUserLogin2Info : public virtual JXFObject {
public:
    JXFStringPtr oCookie() const { return JXFString::make(oCookie_); }
    void setOCookie(const JXFConstStringPtr& text) { oCookie_ = JXFString::make(text); }
    JXFStringPtr tCookie() const { return JXFString::make(tCookie_); }
    void setTCookie(const JXFConstStringPtr& text) { tCookie_ = JXFString::make(text); }
    JXFStringPtr countryCode() const { return JXFString::make(countryCode_); }
    void setCountryCode(const JXFConstStringPtr& text) { countryCode_ = JXFString::make(text); }
    JXFStringPtr cobrandCode() const { return JXFString::make(cobrandCode_); }
    void setCobrandCode(const JXFConstStringPtr& text) { cobrandCode_ = JXFString::make(text); }
    JXFStringPtr cpuInfo() const { return JXFString::make(cpuInfo_); }
    void setCPUInfo(const JXFConstStringPtr& text) { cpuInfo_ = JXFString::make(text); }
    /// Absent until set.
    const JXFSharedPtr<const VKTPVersionInfo>& versionInfo() const { return versionInfo_; }
    void setVersionInfo(const JXFSharedPtr<const VKTPVersionInfo>& value) { versionInfo_ = value; }

private:
    JXFStringPtr oCookie_ = JXFString::make("");
    JXFStringPtr tCookie_ = JXFString::make("");
    JXFStringPtr countryCode_ = JXFString::make("");
    JXFStringPtr cobrandCode_ = JXFString::make("");
    JXFStringPtr cpuInfo_ = JXFString::make("");
    JXFSharedPtr<const VKTPVersionInfo> versionInfo_;
};
