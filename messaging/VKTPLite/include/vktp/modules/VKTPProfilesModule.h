#pragma once

#include "jxf/Threads/JXFMutex.h"
#include "vktp/VKTPModule.h"

class VKTP_API VKTPProfilesObserver : public virtual JXFObject {
public:
    /// With the prelogin data: all of the account's profiles and the active ones, each list sorted.
    virtual void onProfileList(JXFSharedPtr<VKTPIdentityList> profiles, JXFSharedPtr<VKTPIdentityList> active) = 0;
    virtual void onProfileActivated(VKTPIdentityPtr profile) = 0;
    virtual void onProfileDeactivated(VKTPIdentityPtr profile) = 0;
};

/// Keeps the account's profiles: further names under which its user can appear.
class VKTP_API VKTPProfilesModule : public VKTPModuleWithObserver<VKTPProfilesObserver> {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.profiles";

    VKTPProfilesModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME) {}

    /// While offline, marks the profile as active. Online, both ask the server, but only up to protocol version 15:
    /// later versions have no such request. Call them on the service's thread; without a service they do nothing.
    ///@{
    void activateProfile(const VKTPIdentityPtr& profile);
    void deactivateProfile(const VKTPIdentityPtr& profile);
    ///@}

    /// Any thread. The active profiles outlast a session; the account's are known only during one.
    ///@{
    JXFSharedPtr<VKTPIdentityList> activeProfiles() const;
    bool isActiveProfile(const VKTPIdentityPtr& identity) const;
    bool isMyProfile(const VKTPIdentityPtr& identity) const;
    ///@}

protected:
    void processMessage(VKTPMessagePtr message) override;
    void onConnectionStateChanged(VKTP_ConnectionState state) override;
    void setServiceAccess(JXFWeakPtr<IServiceAccess> access) override;

private:
    JXFSharedPtr<VKTPIdentityList> listOf(const VKTPIdentitySet& profiles) const;
    void setActive(const VKTPIdentityPtr& profile, bool active);
    void sendRequest(VKTP_Command command, const VKTPIdentity& profile) const;
    void handleActivationNotice(const VKTPMessage& message, bool active);
    void handlePreloginData(const VKTPMessage& message);

    mutable JXFSharedMutex profilesLock_;
    VKTPIdentitySet myProfiles_;
    VKTPIdentitySet activeProfiles_;
};
