// The session: connecting, the challenge, retries and logoff.
//
// Modules and observers may log off, or on again, from inside any call that we make to them. So each step that calls
// out checks afterwards, through `enterState` or the generation, that its session is still the current one.

#include <functional>

#include "jxf/Util/JXFBase64.h"
#include "jxfssl/JXFSSL.h"
#include "service/VKTPClient.h"
#include "service/VKTPColoSanitizer.h"
#include "service/VKTPServiceRelays.h"
#include "support/VKTPLogging.h"
#include "support/VKTPText.h"
#include "vktp/VKTPErrors.h"
#include "vktp/VKTPService.h"

namespace {

constexpr std::chrono::milliseconds logoffTimeout(5000);
// The longest wait for the answer to HELO or to the login. A server that has taken the connection but says nothing
// would otherwise hold the logon for as long as it keeps the socket open.
constexpr std::chrono::seconds logonTimeout(60);

// The server's reasons for ending a session.
constexpr int loggedInElsewhere = 42;
constexpr int systemBusy = 45;

/// An empty pointer when the digest cannot be computed.
JXFStringPtr makeCrumbHash(const JXFConstStringPtr& crumb, const JXFConstStringPtr& challenge) {
    JXFError error;
    const auto input = (crumb + challenge)->toAscii();
    const auto digest = JXFSSLHash::hash(reinterpret_cast<const unsigned char*>(input->data()), input->length(),
                                         JXFSSLHash::LoginDigest, error);
    if (!digest) return nullptr;
    const auto text = JXFBase64::encode(digest->data(), digest->length(), JXFBase64::DotUnderscore, error);
    return error.failed() ? nullptr : JXFString::make(text->view());
}

/// An earlier session's client has nothing left to tell but the outcomes of its last messages.
class OutcomesOnly : public VKTPClientObserver {
public:
    using Sent = std::function<void(VKTPMessagePtr)>;
    using Failed = std::function<void(VKTPMessagePtr, const JXFError&)>;

    OutcomesOnly(Sent sent, Failed failed) : sent_(std::move(sent)), failed_(std::move(failed)) {}

    void onMessageSent(VKTPMessagePtr message) override { sent_(std::move(message)); }
    void onMessageFailed(VKTPMessagePtr message, const JXFError& error) override { failed_(std::move(message), error); }

    void onConnect(short) override {}
    void onConnectionError(JXFError) override {}
    void onDisconnect(JXFError) override {}
    void onReceiveBkdMessage(VKTPIdentityPtr, VKTPIdentityPtr, JXFStringPtr, int) override {}
    void onReceiveBkd_RPCMessage(VKTPIdentityPtr, VKTPIdentityPtr, JXFStringPtr, int, JXFStringPtr) override {}
    void onReceiveAddressBookChanged(VKTPIdentityPtr, JXFStringPtr, int) override {}
    void onReceiveMessage(VKTPMessagePtr) override {}
    void onConnectionFeedback(JXFStringPtr, unsigned) override {}
    void onResendMessage(VKTPMessagePtr, VKTPIdentityPtr, VKTPIdentityPtr) override {}
    void onResendMessage(VKTPMessagePtr) override {}

private:
    Sent sent_;
    Failed failed_;
};

}  // namespace

template <class Notification, class... Arguments>
void VKTPService::endSession(Notification notification, const Arguments&... arguments) {
    reliableMessaging_->sessionEnded();
    observers_.notify(notification, arguments...);
}

/// False when somebody who was told of the state has already moved the service on.
bool VKTPService::enterState(VKTP_ConnectionState state) {
    const unsigned generation = generation_;
    setConnectionState(state);
    return state_ == state && generation_ == generation;
}

void VKTPService::closeConnection() {
    ++generation_;
    relay_->cleanUpTimers();
    dropColoSelector();
    heloChallenge_.reset();
    tCookie_.reset();
    oCookie_.reset();
    if (const auto client = client_) client->disconnect();
}

void VKTPService::cleanUpAndClose() {
    const auto self = jxfRetain(this);
    if (!enterState(VKS_Offline)) return;
    closeConnection();
    user_ = VKTPIdentity::make("");
}

bool VKTPService::useHttpTransport() const {
    return VKTPTransportConfigurator(configuration_, logger_).useHttpTransport();
}

void VKTPService::logon(const VKTPIdentityPtr& user, int flag, JXFError& error) {
    const JXFStringPtr name = JXFString::make(user ? user->username() : nullptr);
    JXF_LOG_INFO(logger_, "Logon: user \"%s\"", name->c_str());
    if (error.failed()) return;
    if (!user || !configuration_) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        return;
    }

    // The argument may be our own `user_`.
    const VKTPIdentityPtr identity = user;
    const auto self = jxfRetain(this);
    ownThread_ = std::this_thread::get_id();
    // The modules and reliable messaging must let go of a session that is still under way.
    setConnectionState(VKS_Offline);
    closeConnection();

    if (const auto parent = logger_->parent().lock()) logger_ = childLogger(parent, "com.vktp.service:", name);
    std::erase_if(retiredClients_, [](const JXFSharedPtr<VKTPClient>& client) { return !client->owesOutcomes(); });
    if (client_ && client_->owesOutcomes()) {
        // Its logoff or its login, answered now, must not end or fail the session that starts here.
        if (!retiredObserver_) {
            retiredObserver_ = jxfMake<OutcomesOnly>(
                [this](VKTPMessagePtr message) { observers_.notify(&VKTPServiceObserver::onMessageSent, message); },
                [this](VKTPMessagePtr message, const JXFError& error) {
                    observers_.notify(&VKTPServiceObserver::onMessageFailed, message, error);
                });
        }
        client_->setObserver(retiredObserver_);
        retiredClients_.push_back(client_);
    }
    client_ = jxfMake<VKTPClient>(instanceId_);
    client_->initLogger(logger_, name);
    client_->setObserver(this);
    retryLimit_ = useHttpTransport() ? 0 : static_cast<unsigned>(configuration_->getRetryCount());
    attempt_ = 0;
    user_ = identity;
    logonFlag_ = flag;
    reliableMessaging_->logon(name);
    connect(error);
}

void VKTPService::connect(JXFError& error) {
    JXF_LOG_INFO(logger_, "Starting to connect...");
    if (error.failed() || !enterState(VKS_Connecting)) return;

    // The farm of an earlier attempt is not to blame for this one.
    coloSanitizer_->clearCurrent();
    if (!pollColos(error)) {
        JXFStringPtr backupServer;
        if (attempt_ > 0 && !useHttpTransport())
            configuration_->getConnectionServerForRetry(backupServer, static_cast<int>(attempt_));
        connectTo(backupServer, error);
    }
    if (error.failed()) setConnectionState(VKS_Offline);
}

/// False when no farms are configured for the transport.
bool VKTPService::pollColos(JXFError& error) {
    VKTPConfigurationDatabase::ColoList colos;
    VKTPConfigurationDatabase::ColoList backupColos;
    if (useHttpTransport()) {
        configuration_->getHttpColoList(colos);
        configuration_->getBackupHttpColoList(backupColos);
    } else {
        configuration_->getColoList(colos);
        configuration_->getBackupColoList(backupColos);
    }
    if (colos.empty() && backupColos.empty()) return false;

    if (coloSanitizer_->filter(colos).empty() && coloSanitizer_->filter(backupColos).empty())
        coloSanitizer_->clearBans();
    coloSelector_ = jxfMake<VKTPColoSelector>(configuration_, relay_, logger_);
    coloSelector_->pollColos(coloSanitizer_->filter(colos), coloSanitizer_->filter(backupColos), error);
    return true;
}

void VKTPService::dropColoSelector() {
    if (const auto selector = std::exchange(coloSelector_, nullptr)) selector->cleanUp();
}

void VKTPService::onColoSelected(const JXFConstStringPtr& server, const JXFConstStringPtr& colo) {
    coloSanitizer_->setCurrent(colo);
    dropColoSelector();
    JXF_LOG_INFO(logger_, "Colo selected with server address %s, connecting...", utf8(server));
    JXFError error;
    connectTo(server, error);
    if (!error.failed()) return;
    JXF_LOG_ERROR(logger_, "Failed to connect after selecting a colo, error given: \"%s\", retrying...",
                  error.nonLocalizedError());
    autoLogonRetry(error);
}

void VKTPService::onColoSelectionFailed(const JXFError& error) {
    coloSanitizer_->clearBans();
    dropColoSelector();
    JXF_LOG_ERROR(logger_, "Failed to select colo, error given: \"%s\"", error.nonLocalizedError());
    autoLogonRetry(error);
}

/// Tries again without the farm whose server has just let the login down.
void VKTPService::vktpSanitizerRelogin(const JXFError& error) {
    if (!enterState(VKS_Offline)) return;
    coloSanitizer_->banCurrent();
    const unsigned closed = generation_ + 1;
    closeConnection();
    if (generation_ == closed) autoLogonRetry(error);
}

/// An absent server means the configured one.
void VKTPService::connectTo(const JXFConstStringPtr& server, JXFError& error) {
    if (useHttpTransport())
        client_->connect(configuration_, server, static_cast<int>(attempt_), error);
    else
        client_->connectViaPortSelector(configuration_, server, error);
}

void VKTPService::onConnectionError(JXFError error) {
    JXF_LOG_ERROR(logger_, "Failed to connect to server, error given: \"%s\"", error.nonLocalizedError());
    if (enterState(VKS_Offline)) autoLogonRetry(error);
}

void VKTPService::autoLogonRetry(JXFError error) {
    if (++attempt_ <= retryLimit_) {
        JXF_LOG_INFO(logger_, "Retrying connection (attempt %u)", attempt_);
        error = JXFError();
        connect(error);
    }
    if (!error.failed()) return;
    if (enterState(VKS_Offline)) closeConnection();
    if (error == JXFCommonErrors::FND_netConnectionRefused) error = VKTP_PalaverSystemBusy;
    endSession(&VKTPServiceObserver::onLogonFailure, error);
}

void VKTPService::onConnect(short port) {
    // Where the main run loop has a thread of its own, only an event shows which thread that is.
    ownThread_ = std::this_thread::get_id();
    const unsigned generation = generation_;
    if (!useHttpTransport()) observers_.notify(&VKTPServiceObserver::onConnect, port);
    if (generation != generation_ || !enterState(VKS_LoggingIn)) return;
    // Before the send, whose failure closes the connection and with it the timer.
    relay_->logonTimer.start(relay_, logonTimeout);
    loginModule_->sendHELO(user_);
}

void VKTPService::onLogonTimeout() {
    if (state_ != VKS_LoggingIn) return;
    JXF_LOG_ERROR(logger_, "The server has not answered the logon within %d s, closing the connection",
                  static_cast<int>(logonTimeout.count()));
    const auto self = jxfRetain(this);
    if (!enterState(VKS_Offline)) return;
    const unsigned closed = generation_ + 1;
    closeConnection();
    // As for a request that the server leaves unanswered on any other connection.
    if (generation_ == closed) autoLogonRetry(VKTP_NetworkFailure);
}

void VKTPService::onHELO(const VKTPIdentityPtr& identity, const JXFStringPtr& challenge) {
    if (state_ != VKS_LoggingIn) return;
    // The application takes its own time over the challenge.
    relay_->logonTimer.stop();
    heloIdentity_ = identity;
    heloChallenge_ = challenge;
    observers_.notify(&VKTPServiceObserver::onHELO, identity, challenge);
}

void VKTPService::continueLogon(const JXFConstStringPtr& oCookie, const JXFConstStringPtr& tCookie,
                                const JXFConstStringPtr& crumb) {
    // The session may have ended while the application fetched its cookies; the observers know that already.
    if (state_ != VKS_LoggingIn || !heloChallenge_) {
        JXF_LOG_ERROR(logger_, "Continue logon: there is no challenge to answer");
        return;
    }
    const auto self = jxfRetain(this);
    const JXFStringPtr crumbHash = makeCrumbHash(crumb, heloChallenge_);
    if (!crumbHash) {
        JXF_LOG_ERROR(logger_, "Continue logon: invalid hash");
        observers_.notify(&VKTPServiceObserver::onLogonFailure, JXFError(JXFCommonErrors::FND_commonOutOfMemory));
        return;
    }
    // The service keeps the name even with an empty value; only the HTTP transport leaves such a cookie out.
    setCookies(JXFString::make(cookieText("T=", utf8(tCookie))), JXFString::make(cookieText("O=", utf8(oCookie))));
    const auto cookies = copyCookieList();
    cookieList_.clear();
    relay_->logonTimer.start(relay_, logonTimeout);
    loginModule_->sendUserLogon2(heloIdentity_, oCookie, tCookie, crumbHash, configuration_->getLoginInfo(), logonFlag_,
                                 cookies);
}

void VKTPService::setCookies(const JXFConstStringPtr& tCookieText, const JXFConstStringPtr& oCookieText) {
    tCookie_ = JXFString::make(tCookieText);
    oCookie_ = JXFString::make(oCookieText);
    if (client_) client_->setCookies(tCookie_, oCookie_);
}

JXFSharedPtr<VKTPStringList> VKTPService::copyCookieList() const {
    return jxfMake<VKTPStringList>(std::vector(cookieList_.begin(), cookieList_.end()));
}

void VKTPService::onPreloginData(const JXFSharedPtr<VKTPPreloginData>& data) {
    if (const auto& cookies = data->cookieList(); cookies->numStrings() > 0)
        cookieList_ = CookieList(cookies->begin(), cookies->end());
    else
        data->setCookieList(copyCookieList());

    if (tCookie_) {
        data->setTCookie(tCookie());
        data->setTCookieExpiry(0);
    }
    observers_.notify(&VKTPServiceObserver::onPreloginData, data);
}

void VKTPService::onUserLogin(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user) {
    if (state_ != VKS_LoggingIn) return;
    relay_->logonTimer.stop();
    if (!enterState(VKS_Online)) return;
    coloSanitizer_->clearCurrent();
    relay_->start(relay_->ping);
    relay_->start(relay_->keepAlive);
    observers_.notify(&VKTPServiceObserver::onUserLogin, current, user);
}

void VKTPService::onUserLoginFailure(const JXFError& error) {
    if (state_ == VKS_Offline) return;
    if (coloSanitizer_->hasCurrent() && error == VKTP_InternalServerError) return vktpSanitizerRelogin(error);
    failLogon(error);
}

void VKTPService::tokenLoginFailed(const JXFError& error) { failLogon(error); }

void VKTPService::failLogon(const JXFError& error) {
    const auto self = jxfRetain(this);
    cleanUpAndClose();
    JXF_LOG_ERROR(logger_, "Login failure, error given: \"%s\"", error.nonLocalizedError());
    endSession(&VKTPServiceObserver::onLogonFailure, error);
}

void VKTPService::onMessageFailed(VKTPMessagePtr message, const JXFError& error) {
    JXF_LOG_ERROR(logger_, "Message failed: command %d, status %d", message->getCommand(), message->getStatus());
    const bool partOfLogin = message->getCommand() == OES_HELO || message->getCommand() == OES_USER_LOGIN_2;
    if (!partOfLogin || (state_ != VKS_Connecting && state_ != VKS_LoggingIn))
        return observers_.notify(&VKTPServiceObserver::onMessageFailed, message, error);
    if (coloSanitizer_->hasCurrent()) return vktpSanitizerRelogin(error);

    JXF_LOG_ERROR(logger_, "Sending login message failed, notifying observers of login failure");
    if (enterState(VKS_Offline)) closeConnection();
    endSession(&VKTPServiceObserver::onLogonFailure, error);
}

void VKTPService::onMessageSent(VKTPMessagePtr message) {
    const unsigned generation = generation_;
    observers_.notify(&VKTPServiceObserver::onMessageSent, message);
    if (message->getCommand() == OES_USER_LOGOFF && generation == generation_) onUserLogoff();
}

void VKTPService::onDisconnect(JXFError error) {
    const VKTP_ConnectionState before = state_;
    cleanUpAndClose();
    switch (before) {
        case VKS_Offline: return;
        case VKS_Connecting:
        case VKS_LoggingIn: return endSession(&VKTPServiceObserver::onLogonFailure, error);
        case VKS_Online: return endSession(&VKTPServiceObserver::onForcedLogoff, error, JXFString::make(""));
        case VKS_LoggingOff: return endSession(&VKTPServiceObserver::onLogoff);
    }
}

void VKTPService::onUserLogoffError(const JXFStringPtr& message, int code) {
    const JXFError error = code == loggedInElsewhere ? VKTP_LoginAtOtherPlace
                           : code == systemBusy      ? VKTP_PalaverSystemBusy
                                                     : JXFCommonErrors::FND_commonUnknownError;
    if (state_ == VKS_Offline) return;
    if (state_ == VKS_LoggingIn) return failLogon(error);

    cleanUpAndClose();
    JXF_LOG_ERROR(logger_, "Logoff error, code %d, error \"%s\"", code, error.nonLocalizedError());
    endSession(&VKTPServiceObserver::onForcedLogoff, error, message);
}

void VKTPService::logoff(int flag) {
    JXF_LOG_INFO(logger_, "Logoff");
    const auto self = jxfRetain(this);
    if (state_ == VKS_Connecting || state_ == VKS_LoggingIn) return onUserLogoff();
    if (state_ != VKS_Online) return;

    relay_->cleanUpTimers();
    loginModule_->sendUserLogoff(user_, flag);
    if (state_ != VKS_Online) return;
    relay_->logoffTimer.start(relay_, logoffTimeout);
    setConnectionState(VKS_LoggingOff);
}

void VKTPService::onLogoffTimer() {
    JXF_LOG_INFO(logger_, "Server has not responded to logoff request within %d ms, shutting down connection anyway...",
                 static_cast<int>(logoffTimeout.count()));
    onUserLogoff();
}

void VKTPService::onUserLogoff() {
    if (state_ == VKS_Offline) return;
    cookieList_.clear();
    cleanUpAndClose();
    endSession(&VKTPServiceObserver::onLogoff);
}
