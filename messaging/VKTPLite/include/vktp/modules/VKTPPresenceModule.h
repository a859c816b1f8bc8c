#pragma once

#include "vktp/VKTPModule.h"
#include "vktp/VKTPUserRecords.h"

/// All observers of one notification get the same records, which the module does not keep.
class VKTP_API VKTPPresenceObserver : public virtual JXFObject {
public:
    using User = JXFSharedPtr<VKTPUserInfo>;
    using Users = std::vector<User>;

    virtual void onAwayStatus(User user) = 0;
    virtual void onUserLogoff(User user) = 0;
    /// Not called for ignored users.
    virtual void onAvatarChanged(User user) = 0;
    virtual void onAvatarPrefs(VKTPIdentityPtr user, VKTPIdentityPtr target, int showInFriendTree) = 0;
    /// The buddies' presence as the login completes.
    virtual void onBuddyInfo(Users users) = 0;
    /// Later changes, logins among them.
    virtual void onBuddyStatusUpdate(Users users) = 0;
    virtual void onPreloginBuddyInfo(Users users) = 0;
    /// The record holds only the identity and the capability matrix.
    virtual void onCapabilityUpdated(User user) = 0;
};

/// Publishes the user's status and reports that of others.
/// Any thread may make requests; without a service they do nothing.
class VKTP_API VKTPPresenceModule : public VKTPModuleWithObserver<VKTPPresenceObserver> {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.presence";

    VKTPPresenceModule();

    /// Does nothing unless `status` is 0 to 9 or VKTP_AWAY_IDLE.
    void setStatus(VKTP_UserAwayStatus status, bool noIdleTime);
    void setCustomStatus(VKTP_CustomDNDStatus dndStatus, VKTP_CustomStatusLinkType linkType,
                         const JXFConstStringPtr& message, bool noIdleTime, const JXFConstStringPtr& linkData);
    /// Tells the server whether `user`'s avatar is shown in the friends tree.
    void sendAvatarPrefs(const VKTPIdentityPtr& user, int showInFriendTree);

protected:
    void processMessage(VKTPMessagePtr message) override;

private:
    void handleUserLogin(const VKTPMessage& message) const;
    void handleUserLogoff(const VKTPMessage& message) const;
    void handleSetAwayStatus_Notify(const VKTPMessage& message) const;
    void handleAvatarChanged(const VKTPMessage& message) const;
    void handleAvatarPrefs(const VKTPMessage& message) const;
    void handleUpdateCapability(const VKTPMessage& message) const;
    void handleBuddyInfo(const VKTPMessage& message) const;
};
