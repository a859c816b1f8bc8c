#pragma once

#include "vktp/VKTPModule.h"

/// Keeps the messages of unwanted senders from every module. It asks VKTPBuddyManagementModule who they are, and
/// without that module lets everything pass.
///
/// Authorizations and buddy-list updates (commands 214 and 15) are dropped from *every* sender who is no buddy, so an
/// application with this module is not told that a stranger wants to add its user.
class VKTP_API VKTPIgnoreFilteringModule : public VKTPModule {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.ignorefiltering";

    VKTPIgnoreFilteringModule() : VKTPModule(VKTP_MODULE_NAME) {}

protected:
    void processMessage(VKTPMessagePtr) override {}
    void setServiceAccess(JXFWeakPtr<IServiceAccess> access) override;

private:
    friend class VKTPIgnoreMessageFilter;

    bool blockNonFriend(const VKTPMessage& message) const;
};
