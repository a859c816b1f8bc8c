#pragma once

#include <iostream>

#include "vktp/VKTPService.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPresenceModule.h"

/// Prints one line.
void report(const auto&... pieces) { (std::cout << ... << pieces) << std::endl; }

inline const char* nameOf(const VKTPIdentityPtr& user) { return user->username()->c_str(); }

/// Answers the login challenge, and prints what the library has to tell.
class Reporter : public VKTPServiceObserver, public VKTPPresenceObserver, public VKTPP2PObserver {
public:
    explicit Reporter(JXFWeakPtr<VKTPService> service) : service_(std::move(service)) {}

    bool failed() const { return failed_; }

    // The session

    void onHELO(VKTPIdentityPtr, JXFStringPtr) override {
        // A real application gets these from its account service. The loopback service takes this crumb from anybody.
        service_->continueLogon(JXFString::make("o-cookie"), JXFString::make("t-cookie"), JXFString::make("crumb"));
    }
    void onUserLogin(VKTPIdentityPtr current, VKTPIdentityPtr) override { report("online as ", nameOf(current)); }
    void onLogoff() override { report("logged off"); }
    void onLogonFailure(JXFError error) override { fail("cannot log on: ", error); }
    void onForcedLogoff(JXFError error, JXFStringPtr) override { fail("thrown off: ", error); }
    void onMessageFailed(VKTPMessagePtr, JXFError error) override { report("a message was not sent: ", error); }
    void onRMNotification(VKTP_RMNotificationType, VKTPMessagePtr message, unsigned) override {
        report("no acknowledgement for: ", message->getFieldBytes(VKTP_FLD_MSG));
    }
    void onConnect(short) override {}
    void onPreloginData(JXFSharedPtr<VKTPPreloginData>) override {}
    void onAddressBookChanged(VKTPIdentityPtr, JXFStringPtr, int) override {}
    void onNewUser() override {}
    void onMessageSent(VKTPMessagePtr) override {}
    void onPreference(VKTPPreferences) override {}
    void onPreferenceError(VKTPPreferences) override {}

    // Presence

    void onBuddyInfo(Users buddies) override { onBuddyStatusUpdate(buddies); }
    void onBuddyStatusUpdate(Users buddies) override {
        for (const User& buddy : buddies)
            report(nameOf(buddy->identity()), buddy->isOnline() ? " is here" : " is away");
    }
    void onAwayStatus(User buddy) override {
        report(nameOf(buddy->identity()), " has the status: ", buddy->statusInfo()->customMessage()->view());
    }
    void onUserLogoff(User buddy) override { report(nameOf(buddy->identity()), " has left"); }
    void onPreloginBuddyInfo(Users) override {}
    void onAvatarChanged(User) override {}
    void onAvatarPrefs(VKTPIdentityPtr, VKTPIdentityPtr, int) override {}
    void onCapabilityUpdated(User) override {}

    // Direct connections

    void onP2PConnectionValidated(VKTPIdentityPtr peer) override { report("connected directly to ", nameOf(peer)); }
    void onP2PConnectionFailed(VKTPIdentityPtr peer) override { report("cannot connect directly to ", nameOf(peer)); }
    void onP2PConnectionInvalidated(VKTPIdentityPtr peer) override {
        report("no longer connected directly to ", nameOf(peer));
    }

private:
    void fail(const char* what, const JXFError& error) {
        report(what, error);
        failed_ = true;
    }

    JXFWeakPtr<VKTPService> service_;
    bool failed_ = false;
};
