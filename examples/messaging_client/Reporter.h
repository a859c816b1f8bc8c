#pragma once

#include <iostream>
#include <string>
#include <utility>

#include "vktp/VKTPErrors.h"
#include "vktp/VKTPService.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPresenceModule.h"

/// Prints one line.
void report(const auto&... pieces) { (std::cout << ... << pieces) << std::endl; }

inline const char* nameOf(const VKTPIdentityPtr& user) { return user->username()->c_str(); }

/// What an error of the session means, and what to check; empty where the code says all there is.
inline std::string adviceOn(const JXFError& error, const std::string& server) {
    const void* const code = error.error();
    if (code == VKTP_PortSelectorTimeout || code == VKTP_TransportConnectionFailure || code == VKTP_NetworkFailure ||
        code == VKTP_ServerClosedConnection || code == VKTP_ColoSelectionFailed || code == VKTP_ColoSelectionTimeout)
        return "no messaging server answered at " + server + ": check HOST and PORT";
    if (code == VKTP_InvalidLoginCredentials) return "the server did not take the user's cookies: check them";
    if (code == VKTP_InvalidUserID) return "the server knows no such user: check USER";
    if (code == VKTP_UserAccountIsLocked) return "the account is locked";
    if (code == VKTP_LoginAtOtherPlace) return "the user has logged on elsewhere";
    if (code == VKTP_ProxyAuthenticationFailed) return "the proxy did not take its credentials";
    return {};
}

/// Answers the login challenge, and prints what the library has to tell.
class Reporter : public VKTPServiceObserver, public VKTPPresenceObserver, public VKTPP2PObserver {
public:
    /// `server` is the messaging server's HOST:PORT, for the advice on errors.
    Reporter(JXFWeakPtr<VKTPService> service, std::string server)
        : service_(std::move(service)), server_(std::move(server)) {}

    bool failed() const { return failed_; }
    const std::string& server() const { return server_; }
    /// What it says while it waits for the server, such as "no answer yet from "; empty while it waits for nothing.
    const char* waiting() const { return waiting_; }

    // The session

    void onHELO(VKTPIdentityPtr, JXFStringPtr) override {
        waiting_ = "no login yet from ";
        // A real application gets these from its account service. The loopback service takes this crumb from anybody.
        service_->continueLogon(JXFString::make("o-cookie"), JXFString::make("t-cookie"), JXFString::make("crumb"));
    }
    void onUserLogin(VKTPIdentityPtr current, VKTPIdentityPtr) override {
        waiting_ = "";
        report("online as ", nameOf(current));
    }
    void onLogoff() override {
        waiting_ = "";
        report("logged off");
    }
    void onLogonFailure(JXFError error) override { fail("cannot log on", error); }
    void onForcedLogoff(JXFError error, JXFStringPtr) override { fail("thrown off", error); }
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
        const std::string advice = adviceOn(error, server_);
        report(what, " (", error, ")", advice.empty() ? "" : ": ", advice);
        waiting_ = "";
        failed_ = true;
    }

    JXFWeakPtr<VKTPService> service_;
    std::string server_;
    const char* waiting_ = "no answer yet from ";
    bool failed_ = false;
};
