#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "vktp/VKTPClientObserver.h"
#include "vktp/VKTPConfigurationDatabase.h"
#include "vktp/VKTPModule.h"
#include "vktp/VKTPServiceObserver.h"

class ServiceAccess;
class VKTPClient;
class VKTPColoSanitizer;
class VKTPColoSelector;
class VKTPLoginModule;
class VKTPReliableMessaging;
class VKTPService_EventRelay;

/// One user's session with the messaging service.
///
/// Create it with `jxfMake` after VKTPInitialize, add observers and modules, call `logon`, and answer the observers'
/// `onHELO` with `continueLogon`. It belongs to the run loop of the thread that created it, which the application
/// must run. Call it on that loop's thread unless an operation says otherwise.
class VKTP_API VKTPService : public VKTPClientObserver {
public:
    /// "name=value" texts.
    using CookieList = std::set<JXFStringPtr, JXFString::less>;

    static const char* const PingTimer;
    static const char* const KeepAliveTimer;
    static const char* const LogoffTimer;

    explicit VKTPService(JXFSharedPtr<VKTPConfigurationDatabase> configuration);
    /// Closes the connection and tells nobody.
    ~VKTPService() override;

    /// Readies the login module. The constructor does it; calling it again changes nothing.
    void initialize();

    /// @name Observers, which are held weakly. Any thread.
    ///@{
    void addObserver(const JXFWeakPtr<VKTPServiceObserver>& observer) { observers_.add(observer); }
    bool removeObserver(const JXFWeakPtr<VKTPServiceObserver>& observer) { return observers_.remove(observer); }
    bool isObserved() const { return observers_.isObserved(); }
    ///@}

    /// @name Modules
    ///@{
    /// Keeps the module for the service's life. A name that is taken keeps its module, and the newcomer is not told of
    /// the service. False for an empty pointer. Any thread: registrations take turns, and the module's `setService`
    /// and `setServiceAccess` run on the registering thread, where registering another module is refused (false).
    bool registerModule(const JXFSharedPtr<VKTPModule>& module);
    /// An empty pointer for unknown names and for the login module. Any thread.
    JXFSharedPtr<VKTPModule> getModule(const JXFConstStringPtr& name) const;
    ///@}

    /// @name The session
    ///@{
    /// Starts a logon, silently giving up a session that is under way. A failure to start comes back in `error`;
    /// every later outcome reaches the observers. The server is told whether `flag` is 0.
    void logon(const VKTPIdentityPtr& user, int flag, JXFError& error);
    /// Answers the server's challenge. The crumb itself is not sent, only a digest of it and the challenge.
    void continueLogon(const JXFConstStringPtr& oCookie, const JXFConstStringPtr& tCookie,
                       const JXFConstStringPtr& crumb);
    /// For an application that could not get its cookies: ends the logon and reports `onLogonFailure`.
    void tokenLoginFailed(const JXFError& error);
    /// Ends the session; `onLogoff` follows, within five seconds at most. The server is told whether `flag` is 0.
    void logoff(int flag);
    /// Drops the session at once without telling the server or the observers.
    void cleanUpAndClose();

    /// Any thread.
    VKTP_ConnectionState connectionState() const { return state_; }
    bool isConnected() const { return state_ == VKS_Online; }
    /// 0 without a connection.
    unsigned getSessionID() const;
    /// An empty pointer before the first logon, and an empty name after a session.
    VKTPIdentityPtr username() const { return user_; }
    ///@}

    /// @name Sending. Outside VKS_LoggingIn and VKS_Online a message is logged and dropped.
    /// Any thread may send; the message is then carried over to the service's, and must no longer be touched.
    ///@{
    void sendMessage(const VKTPMessagePtr& message);
    /// Lets the message take a direct connection to the recipient. True when it is known to have done so.
    bool sendMessage(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender, const VKTPIdentityPtr& recipient);
    ///@}

    /// Changes the capability bits that the server and the buddies see, at once or with the next logon.
    /// While logging on or off it gives VKTP_InvalidState.
    ///@{
    void setCapability(std::uint64_t bits, JXFError& error);
    void unsetCapability(std::uint64_t bits, JXFError& error);
    ///@}
    /// The answer comes as `onPreference` or `onPreferenceError`.
    void setPreference(unsigned category, unsigned mask);

    void setReliableMessagingSettings(const JXFSharedPtr<VKTPReliableMessagingSettings>& settings);
    /// The figures since the previous call.
    JXFSharedPtr<VKTPReliableMessagingStats> getReliableMessagingStats();

    /// @name Questions for the modules. Without them everybody is a buddy and nobody is ignored.
    ///@{
    bool isBuddy(const VKTPIdentityPtr& user) const;
    bool isIgnored(const VKTPIdentityPtr& user, bool ignoreListOnly) const;
    /// True for the user who logged on and for the account's other profiles.
    bool isMyProfile(const VKTPIdentityPtr& identity) const;
    ///@}

    /// @name Cookies. The two login cookies are "T=..." and "O=..." during a session and empty texts outside.
    ///@{
    void setCookies(const JXFConstStringPtr& tCookieText, const JXFConstStringPtr& oCookieText);
    JXFStringPtr tCookie() const { return JXFString::make(tCookie_); }
    JXFStringPtr oCookie() const { return JXFString::make(oCookie_); }
    /// The server's further cookies, which go out with the next login.
    const CookieList& getCookieList() const { return cookieList_; }
    void setCookieList(const CookieList& cookies) { cookieList_ = cookies; }
    ///@}

    /// Unique within the process.
    unsigned getInstanceId() const { return instanceId_; }
    JXFSharedPtr<VKTPConfigurationDatabase> getConfigurationDB() const { return configuration_; }
    /// For the modules' state; the service never takes it.
    JXFSharedPtr<JXFSharedMutex> stateLock() const { return stateLock_; }
    JXFSharedPtr<JXFLogLogger> logger() const { return logger_; }

    /// 24 pseudo-random characters; not fit for a secret.
    static JXFStringPtr createUUIDHash(JXFError& error);
    /// Appends the user's names, for diagnostics.
    void PrintIDInfo(JXFStringPtr& out) const;

protected:
    void onConnect(short port) override;
    void onConnectionError(JXFError error) override;
    void onDisconnect(JXFError error) override;
    void onReceiveBkdMessage(VKTPIdentityPtr, VKTPIdentityPtr, JXFStringPtr, int) override {}
    void onReceiveBkd_RPCMessage(VKTPIdentityPtr, VKTPIdentityPtr, JXFStringPtr, int, JXFStringPtr) override {}
    void onReceiveAddressBookChanged(VKTPIdentityPtr identity, JXFStringPtr data, int flag) override;
    void onReceiveMessage(VKTPMessagePtr message) override;
    void onConnectionFeedback(JXFStringPtr, unsigned) override {}
    void onMessageSent(VKTPMessagePtr message) override;
    void onMessageFailed(VKTPMessagePtr message, const JXFError& error) override;
    void onResendMessage(VKTPMessagePtr message, VKTPIdentityPtr sender, VKTPIdentityPtr recipient) override;
    void onResendMessage(VKTPMessagePtr message) override;
    virtual void onRMNotification(VKTP_RMNotificationType type, VKTPMessagePtr message, unsigned identifier);

private:
    friend class ServiceAccess;
    friend class VKTPService_EventRelay;

    using ModuleMap = std::map<std::string, JXFSharedPtr<VKTPModule>, std::less<>>;

    // VKTPServiceLogon.cpp
    bool useHttpTransport() const;
    void connect(JXFError& error);
    void connectTo(const JXFConstStringPtr& server, JXFError& error);
    bool pollColos(JXFError& error);
    void onColoSelected(const JXFConstStringPtr& server, const JXFConstStringPtr& colo);
    void onColoSelectionFailed(const JXFError& error);
    void dropColoSelector();
    void vktpSanitizerRelogin(const JXFError& error);
    void autoLogonRetry(JXFError error);
    void onHELO(const VKTPIdentityPtr& identity, const JXFStringPtr& challenge);
    void onPreloginData(const JXFSharedPtr<VKTPPreloginData>& data);
    void onUserLogin(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user);
    void onUserLoginFailure(const JXFError& error);
    void onUserLogoff();
    void onUserLogoffError(const JXFStringPtr& message, int code);
    void onLogoffTimer();
    void onLogonTimeout();
    void failLogon(const JXFError& error);
    /// Ends the session for reliable messaging, then tells the observers how it ended.
    template <class Notification, class... Arguments>
    void endSession(Notification notification, const Arguments&... arguments);
    bool enterState(VKTP_ConnectionState state);
    void closeConnection();
    JXFSharedPtr<VKTPStringList> copyCookieList() const;

    // VKTPService.cpp
    std::shared_ptr<const ModuleMap> modules() const;
    bool registerInTurn(const JXFSharedPtr<VKTPModule>& module);
    /// Under `registrationMutex_`.
    void registerModuleInternal(const JXFSharedPtr<VKTPModule>& module);
    void setConnectionState(VKTP_ConnectionState state);
    void announceStateChanges();
    void handleReceivePingInterval(const VKTPMessage& message);
    void handlePreference(const VKTPMessage& message);
    void sendPing();
    void sendKeepAlive();

    const unsigned instanceId_;
    const JXFSharedPtr<VKTPConfigurationDatabase> configuration_;
    const JXFSharedPtr<JXFSharedMutex> stateLock_;
    const JXFSharedPtr<ServiceAccess> access_;
    /// Also holds the timers.
    const JXFSharedPtr<VKTPService_EventRelay> relay_;
    const JXFSharedPtr<VKTPLoginModule> loginModule_;
    JXFSharedPtr<VKTPReliableMessaging> reliableMessaging_;
    JXFSharedPtr<JXFLogLogger> logger_;
    const JXFSharedPtr<VKTPColoSanitizer> coloSanitizer_;
    VKTPObserverList<VKTPServiceObserver> observers_;
    /// The thread on which sends need not be carried over.
    std::atomic<std::thread::id> ownThread_;

    /// Replaced, never changed, so that a dispatch can go on with the map that it started with.
    std::shared_ptr<const ModuleMap> modules_;
    mutable std::mutex modulesMutex_;
    /// Held for a whole registration, so that a name gets one module and the service what that one module lends.
    std::mutex registrationMutex_;
    std::atomic<std::thread::id> registeringThread_;

    std::atomic<VKTP_ConnectionState> state_ = VKS_Offline;
    /// The modules hear of a change that one of them causes after they have all heard of the one before.
    std::deque<VKTP_ConnectionState> unannouncedStates_;
    bool announcing_ = false;
    /// Rises whenever a connection is closed: code that has called out sees from it whether to go on.
    unsigned generation_ = 0;

    JXFSharedPtr<VKTPClient> client_;
    /// Those of earlier logons that still owe the outcome of a message.
    std::vector<JXFSharedPtr<VKTPClient>> retiredClients_;
    /// Hears them: what they tell goes to the observers and touches nothing of the session under way.
    JXFSharedPtr<VKTPClientObserver> retiredObserver_;
    /// Only while farms are being polled.
    JXFSharedPtr<VKTPColoSelector> coloSelector_;
    VKTPIdentityPtr user_;
    int logonFlag_ = 0;
    unsigned attempt_ = 0;
    unsigned retryLimit_ = 0;
    VKTPIdentityPtr heloIdentity_;
    JXFStringPtr heloChallenge_;
    JXFStringPtr tCookie_;
    JXFStringPtr oCookie_;
    CookieList cookieList_;
};
