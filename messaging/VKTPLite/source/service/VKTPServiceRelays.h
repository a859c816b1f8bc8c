// The two objects through which others reach a service. Both hold it weakly and do nothing once it is gone.
#pragma once

#include <mutex>

#include "reliable/VKTPReliableMessaging.h"
#include "support/VKTPTimer.h"
#include "vktp/VKTPColoSelector.h"
#include "vktp/VKTPLoginModule.h"
#include "vktp/VKTPService.h"

/// Keeps what the modules lend to the service. A registration on one thread may lend while the service's thread reads.
class ServiceAccess : public IServiceAccess {
public:
    explicit ServiceAccess(JXFWeakPtr<VKTPService> service) : service_(std::move(service)) {}

    void setBuddyManager(JXFSharedPtr<IBuddyManager> manager) override { replace(buddyManager_, manager); }
    void setProfileManager(JXFSharedPtr<IProfileManager> manager) override { replace(profileManager_, manager); }
    void setMessageForward(JXFSharedPtr<IMessageForward> forward) override { replace(messageForward_, forward); }
    void addMessageFilter(JXFSharedPtr<IVKTPMessageFilter> filter) override;
    void deliverMessage(VKTPMessagePtr message) override;
    void deliverMessageSent(VKTPMessagePtr message) override;

    bool passesFilters(const VKTPMessagePtr& message) const;

    JXFSharedPtr<IBuddyManager> buddyManager() const { return copy(buddyManager_); }
    JXFSharedPtr<IProfileManager> profileManager() const { return copy(profileManager_); }
    JXFSharedPtr<IMessageForward> messageForward() const { return copy(messageForward_); }

private:
    using Filters = std::vector<JXFSharedPtr<IVKTPMessageFilter>>;

    template <class Lent>
    void replace(Lent& kept, Lent lent) {
        const std::lock_guard lock(mutex_);
        kept = std::move(lent);
    }
    template <class Lent>
    Lent copy(const Lent& kept) const {
        const std::lock_guard lock(mutex_);
        return kept;
    }

    JXFWeakPtr<VKTPService> service_;
    mutable std::mutex mutex_;
    /// Replaced, never changed, so that the filters can run without the lock and add others.
    std::shared_ptr<const Filters> filters_ = std::make_shared<Filters>();
    JXFSharedPtr<IBuddyManager> buddyManager_;
    JXFSharedPtr<IProfileManager> profileManager_;
    JXFSharedPtr<IMessageForward> messageForward_;
};

/// Listens for the service: to its timers, its login module, farm selection, reliable messaging and senders on other
/// threads.
class VKTPService_EventRelay : public JXFEventListener,
                               public VKTPLoginObserver,
                               public VKTPColoSelectorObserver,
                               public VKTPReliableMessagingObserver {
public:
    /// A timer whose period the server may change. The period outlives the session.
    struct Heartbeat {
        VKTPTimer timer;
        std::chrono::minutes interval;
    };

    explicit VKTPService_EventRelay(JXFWeakPtr<VKTPService> service) : service_(std::move(service)) {}

    /// Has the service send the message on its own thread. Any thread.
    void carryOver(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender, const VKTPIdentityPtr& recipient);
    void start(Heartbeat& heartbeat) { heartbeat.timer.start(this, heartbeat.interval); }
    void cleanUpTimers();

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

    void onHELO(VKTPIdentityPtr identity, JXFStringPtr challenge, unsigned) override {
        tell(&VKTPService::onHELO, identity, challenge);
    }
    void onUserLoginFailure(JXFError error) override { tell(&VKTPService::onUserLoginFailure, error); }
    void onPreloginData(JXFSharedPtr<VKTPPreloginData> data) override { tell(&VKTPService::onPreloginData, data); }
    void onUserLogin(VKTPIdentityPtr current, VKTPIdentityPtr user) override {
        tell(&VKTPService::onUserLogin, current, user);
    }
    void onUserLoginData(const std::vector<JXFSharedPtr<VKTPUserInfo>>&) override {}
    void onUserLogoff() override { tell(&VKTPService::onUserLogoff); }
    void onUserLogoffError(JXFStringPtr message, int code) override {
        tell(&VKTPService::onUserLogoffError, message, code);
    }
    void onNewUser() override;

    void onColoSelected(JXFConstStringPtr server, JXFConstStringPtr colo) override {
        tell(&VKTPService::onColoSelected, server, colo);
    }
    void onColoSelectionFailed(const JXFError& error) override { tell(&VKTPService::onColoSelectionFailed, error); }

    void onRMNotification(VKTP_RMNotificationType type, VKTPMessagePtr message, unsigned identifier) override {
        tell(&VKTPService::onRMNotification, type, message, identifier);
    }

    Heartbeat ping{{VKTPService::PingTimer, VKTPTimer::repeating}, std::chrono::minutes(60)};
    Heartbeat keepAlive{{VKTPService::KeepAliveTimer, VKTPTimer::repeating}, std::chrono::minutes(5)};
    VKTPTimer logoffTimer{VKTPService::LogoffTimer, VKTPTimer::once};
    /// Runs while the service waits for the server's answer to HELO or to the login.
    VKTPTimer logonTimer{LogonTimer, VKTPTimer::once};

private:
    static const char* const LogonTimer;

    template <class Handler, class... Arguments>
    void tell(Handler handler, const Arguments&... arguments) const {
        if (const auto service = service_.lock()) (*service.*handler)(arguments...);
    }

    const JXFWeakPtr<VKTPService> service_;
};
