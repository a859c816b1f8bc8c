#pragma once

#include "vktp/VKTPLoginRecords.h"
#include "vktp/VKTPModule.h"

class VKTP_API VKTPLoginObserver : public virtual JXFObject {
public:
    virtual void onHELO(VKTPIdentityPtr identity, JXFStringPtr challenge, unsigned flag) = 0;
    virtual void onUserLoginFailure(JXFError error) = 0;
    virtual void onPreloginData(JXFSharedPtr<VKTPPreloginData> data) = 0;
    virtual void onUserLogin(VKTPIdentityPtr currentIdentity, VKTPIdentityPtr userIdentity) = 0;
    /// Never called; presence comes through VKTPPresenceModule.
    virtual void onUserLoginData(const std::vector<JXFSharedPtr<VKTPUserInfo>>& users) = 0;
    virtual void onUserLogoff() = 0;
    virtual void onUserLogoffError(JXFStringPtr message, int code) = 0;
    virtual void onNewUser() = 0;
};

/// Speaks the login conversation. Every service has one of its own, drives it and offers it each message last.
/// Without a service it sends nothing.
class VKTP_API VKTPLoginModule : public VKTPModuleWithObserver<VKTPLoginObserver> {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.login";
    /// The capability bit of a client that acknowledges instant messages.
    static constexpr std::uint64_t reliableMessagingCapability = 0x200000;

    VKTPLoginModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME) {}

    void setServiceInstanceId(unsigned id) { serviceInstanceId_ = id; }
    unsigned getServiceInstanceId() const { return serviceInstanceId_; }

    void sendHELO(const VKTPIdentityPtr& identity) const;
    void sendPreloginDataRequest(const VKTPIdentityPtr& identity) const;
    /// Absent arguments leave their fields out. `cookies` holds "name=value" texts.
    void sendUserLogon2(const VKTPIdentityPtr& identity, const JXFConstStringPtr& oCookie,
                        const JXFConstStringPtr& tCookie, const JXFConstStringPtr& crumbHash,
                        const JXFSharedPtr<VKTPUserLogin2Info>& info, int flag,
                        const JXFSharedPtr<VKTPStringList>& cookies) const;
    void sendUserLogoff(const VKTPIdentityPtr& identity, int flag) const;

    /// See VKTPService::setCapability.
    ///@{
    void setCapability(std::uint64_t bits, JXFError& error) { changeCapabilities(capabilityMatrix_ | bits, error); }
    void unsetCapability(std::uint64_t bits, JXFError& error) { changeCapabilities(capabilityMatrix_ & ~bits, error); }
    ///@}

    void processMessage(VKTPMessagePtr message) override;

private:
    static constexpr std::uint64_t initialCapabilities = 0xC0000;

    void changeCapabilities(std::uint64_t matrix, JXFError& error);
    void sendCapabilityUpdate(const VKTPIdentity& user) const;

    void handleHELO(const VKTPMessage& message) const;
    void handleUserLogin2(const VKTPMessage& message) const;
    void handlePreloginData(const VKTPMessage& message) const;
    void handleBuddyInfo(const VKTPMessage& message) const;
    void handleUserLogoff_Error(const VKTPMessage& message) const;

    unsigned serviceInstanceId_ = 0;
    std::uint64_t capabilityMatrix_ = initialCapabilities;
};
