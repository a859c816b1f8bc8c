// The base of every protocol feature, and what a module can lend to its service.
#pragma once

#include "vktp/VKTPConnectionState.h"
#include "vktp/VKTPIdentity.h"
#include "vktp/VKTPMessage.h"
#include "vktp/VKTPObserverList.h"

class JXFEvent;
class JXFEventListener;
class JXFSharedMutex;
class VKTPService;

/// Answers the service's `isBuddy` and `isIgnored`.
class VKTP_API IBuddyManager : public virtual JXFObject {
public:
    virtual bool isBuddy(VKTPIdentityPtr user) = 0;
    virtual bool isIgnored(VKTPIdentityPtr user, bool ignoreListOnly) = 0;
};

/// Knows the account's other names.
class VKTP_API IProfileManager : public virtual JXFObject {
public:
    virtual bool isMyProfile(VKTPIdentityPtr identity) = 0;
    virtual JXFSharedPtr<VKTPIdentityList> activeProfiles() = 0;
};

/// Is offered each message that is sent with a sender and a recipient.
class VKTP_API IMessageForward : public virtual JXFObject {
public:
    /// True when it has taken the message, which then does not go to the server.
    virtual bool forwardMessage(VKTPMessagePtr message, VKTPIdentityPtr sender, VKTPIdentityPtr recipient) = 0;
};

/// Sees each received message before any module does.
class VKTP_API IVKTPMessageFilter : public virtual JXFObject {
public:
    /// False drops the message.
    virtual bool filterMessage(VKTPMessagePtr message) = 0;
};

/// A module's back channel into its service. Lend from `setServiceAccess`, on the thread that registers the module;
/// deliver on the service's thread. Without the service it does nothing.
class VKTP_API IServiceAccess : public virtual JXFObject {
public:
    /// Each replaces its predecessor.
    ///@{
    virtual void setBuddyManager(JXFSharedPtr<IBuddyManager> manager) = 0;
    virtual void setProfileManager(JXFSharedPtr<IProfileManager> manager) = 0;
    virtual void setMessageForward(JXFSharedPtr<IMessageForward> forward) = 0;
    ///@}
    /// Filters run in the order in which they were added.
    virtual void addMessageFilter(JXFSharedPtr<IVKTPMessageFilter> filter) = 0;

    /// For messages that travelled some other way: they are dispatched, or reported as sent, like the server's.
    ///@{
    virtual void deliverMessage(VKTPMessagePtr message) = 0;
    virtual void deliverMessageSent(VKTPMessagePtr message) = 0;
    ///@}
};

/// One protocol feature. Register it with VKTPService::registerModule; the service then owns it and calls the virtual
/// operations on its own thread, all but the two of the registration.
class VKTP_API VKTPModule : public virtual JXFObject {
public:
    ~VKTPModule() override;

    /// Unique within a service; modules are called in the order of their names.
    virtual JXFStringPtr name() const { return JXFString::make(name_); }

    /// Every received message that has passed the filters, whatever other modules did with it.
    virtual void processMessage(VKTPMessagePtr message) = 0;
    /// An override calls this one first.
    ///@{
    virtual void onConnectionStateChanged(VKTP_ConnectionState state);
    virtual void setService(JXFWeakPtr<VKTPService> service);
    ///@}
    /// Where a module lends its abilities; called once, after `setService`.
    virtual void setServiceAccess(JXFWeakPtr<IServiceAccess> access);
    /// The events that reach `listener()`.
    virtual void processEvent(JXFSharedPtr<JXFEvent> event);

    /// A lock that the service's modules share for their own state; an empty pointer without a service.
    JXFSharedPtr<JXFSharedMutex> serviceStateLock() const;

protected:
    /// The capability bits are added to those that the service announces.
    explicit VKTPModule(const JXFConstStringPtr& name, unsigned capabilities = 0);
    explicit VKTPModule(const char* name = "NONAME", unsigned capabilities = 0);

    /// Empty before the registration.
    const JXFWeakPtr<VKTPService>& service() const { return service_; }
    /// As VKTPService::sendMessage; does nothing without a service. Any thread.
    void sendToService(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender = nullptr,
                       const VKTPIdentityPtr& recipient = nullptr) const;
    /// Named after the module and, from a logon on, the user. An empty pointer before the registration.
    const JXFSharedPtr<JXFLogLogger>& logger() const { return logger_; }
    /// For timers and other emitters. Its events arrive on the run loop of the thread that first asked for it.
    JXFSharedPtr<JXFEventListener> listener();

private:
    void initializeLogger();

    const std::string name_;
    const unsigned capabilities_;
    JXFWeakPtr<VKTPService> service_;
    JXFSharedPtr<JXFLogLogger> logger_;
    JXFSharedPtr<JXFEventListener> listener_;
};

/// A module that reports to observers. It holds them weakly and calls them on the service's thread; any thread may
/// add and remove them, also from inside a notification.
template <class Observer>
class VKTP_API VKTPModuleWithObserver : public VKTPModule {
public:
    virtual void addObserver(JXFWeakPtr<Observer> observer) { observers_.add(observer); }
    /// False when it was no observer.
    virtual bool removeObserver(JXFWeakPtr<Observer> observer) { return observers_.remove(observer); }
    virtual bool isObserved() const { return observers_.isObserved(); }

protected:
    using VKTPModule::VKTPModule;

    template <class Operation, class... Arguments>
    void notifyObservers(Operation operation, const Arguments&... arguments) const {
        observers_.notify(operation, arguments...);
    }

private:
    VKTPObserverList<Observer> observers_;
};
