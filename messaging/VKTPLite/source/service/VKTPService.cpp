// The service's life, its modules, and the messages that pass through it. The session is in VKTPServiceLogon.cpp.

#include "vktp/VKTPService.h"

#include <algorithm>

#include "jxf/Threads/JXFMutex.h"
#include "jxf/Util/JXFBase64.h"
#include "jxf/Util/JXFUtilities.h"
#include "service/VKTPClient.h"
#include "service/VKTPColoSanitizer.h"
#include "service/VKTPServiceRelays.h"
#include "support/VKTPFields.h"
#include "support/VKTPLogging.h"

namespace {

/// A timer counts milliseconds in 32 bits, of which half the range is safe.
constexpr std::chrono::minutes longestHeartbeat = std::chrono::days(24);

std::atomic<unsigned> nextInstanceId = 0;

/// Gives a variable a value for a scope, also one that an application's exception leaves, and then its empty one.
template <class Variable, class Value>
class ScopedValue {
public:
    ScopedValue(Variable& variable, Value value) : variable_(variable) { variable_ = value; }
    ~ScopedValue() { variable_ = Value(); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    Variable& variable_;
};

}  // namespace

const char* const VKTPService::PingTimer = "VKTPService::PingTimer";
const char* const VKTPService::KeepAliveTimer = "VKTPService::KeepAliveTimer";
const char* const VKTPService::LogoffTimer = "VKTPService::LogoffTimer";

VKTPService::VKTPService(JXFSharedPtr<VKTPConfigurationDatabase> configuration)
    : instanceId_(nextInstanceId++),
      configuration_(std::move(configuration)),
      stateLock_(jxfMake<JXFSharedMutex>()),
      access_(jxfMake<ServiceAccess>(this)),
      relay_(jxfMake<VKTPService_EventRelay>(this)),
      loginModule_(jxfMake<VKTPLoginModule>()),
      logger_(JXFLog::logger("com.vktp.service")),
      coloSanitizer_(jxfMake<VKTPColoSanitizer>(logger_)),
      ownThread_(std::this_thread::get_id()),
      modules_(std::make_shared<ModuleMap>()) {
    loginModule_->setServiceInstanceId(instanceId_);
    loginModule_->addObserver(relay_);
    reliableMessaging_ = VKTPReliableMessaging::make(this);
    reliableMessaging_->setObserver(relay_);
    VKTPReliableMessaging::registerInstance(instanceId_, reliableMessaging_);
    initialize();
}

VKTPService::~VKTPService() {
    VKTPReliableMessaging::unregisterInstance(instanceId_);
    closeConnection();
}

void VKTPService::initialize() { registerInTurn(loginModule_); }

std::shared_ptr<const VKTPService::ModuleMap> VKTPService::modules() const {
    const std::lock_guard lock(modulesMutex_);
    return modules_;
}

bool VKTPService::registerModule(const JXFSharedPtr<VKTPModule>& module) { return module && registerInTurn(module); }

bool VKTPService::registerInTurn(const JXFSharedPtr<VKTPModule>& module) {
    // From inside a registration, this thread would wait for itself.
    if (registeringThread_ == std::this_thread::get_id()) {
        JXF_LOG_ERROR(logger_, "A module cannot be registered while another is: %s", utf8(module->name()));
        return false;
    }
    const std::lock_guard turn(registrationMutex_);
    const ScopedValue registrant(registeringThread_, std::this_thread::get_id());
    registerModuleInternal(module);
    return true;
}

void VKTPService::registerModuleInternal(const JXFSharedPtr<VKTPModule>& module) {
    const std::string name = utf8(module->name());
    if (modules()->contains(name)) return;
    module->setService(this);
    module->setServiceAccess(access_);

    const std::lock_guard lock(modulesMutex_);
    auto grown = std::make_shared<ModuleMap>(*modules_);
    grown->emplace(name, module);
    modules_ = std::move(grown);
}

JXFSharedPtr<VKTPModule> VKTPService::getModule(const JXFConstStringPtr& name) const {
    if (!name) return nullptr;
    const auto all = modules();
    const auto entry = all->find(name->view());
    return entry == all->end() || entry->second == loginModule_ ? nullptr : entry->second;
}

void VKTPService::setConnectionState(VKTP_ConnectionState state) {
    if (state == state_) return;
    JXF_LOG_INFO(logger_, "Set connection state: old %d, new %d", state_.load(), state);
    state_ = state;
    unannouncedStates_.push_back(state);
    reliableMessaging_->connectionStateChanged(state);
    // Reliable messaging has just let go of the messages that it held back. The modules get them while the filters
    // still know whom the user ignores.
    if (const auto client = client_; client && state == VKS_Offline) client->deliverPendingEvents();
    if (!announcing_) announceStateChanges();
}

void VKTPService::announceStateChanges() {
    const ScopedValue announcing(announcing_, true);
    while (!unannouncedStates_.empty()) {
        const VKTP_ConnectionState state = unannouncedStates_.front();
        unannouncedStates_.pop_front();
        const auto all = modules();
        for (const auto& [name, module] : *all) module->onConnectionStateChanged(state);
    }
}

void VKTPService::onReceiveMessage(VKTPMessagePtr message) {
    if (!message) return;
    const unsigned generation = generation_;
    const auto all = modules();
    if (!access_->passesFilters(message)) return;
    for (const auto& [name, module] : *all) {
        if (module != loginModule_) module->processMessage(message);
    }
    // If a module has ended the session meanwhile, the message must not steer the next one.
    if (generation != generation_) return;
    loginModule_->processMessage(message);

    if (message->getStatus() != OES_STATUS_NOTIFY) return;
    if (message->getCommand() == OES_PING) handleReceivePingInterval(*message);
    if (message->getCommand() == OES_PREFERENCE) handlePreference(*message);
}

void VKTPService::sendMessage(const VKTPMessagePtr& message) { sendMessage(message, nullptr, nullptr); }

bool VKTPService::sendMessage(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                              const VKTPIdentityPtr& recipient) {
    if (!message) return false;
    if (ownThread_ != std::this_thread::get_id()) {
        relay_->carryOver(message, sender, recipient);
        return false;
    }
    if (state_ != VKS_LoggingIn && state_ != VKS_Online) {
        JXF_LOG_ERROR(logger_, "sendMessage(): Attempt to send message %s in offline state", kindOf(*message).c_str());
        return false;
    }
    const auto self = jxfRetain(this);
    const auto forward = recipient ? access_->messageForward() : nullptr;
    if (forward && forward->forwardMessage(message, sender, recipient)) return true;
    if (const auto client = client_) client->sendMessage(message);
    return false;
}

void VKTPService::onResendMessage(VKTPMessagePtr message, VKTPIdentityPtr sender, VKTPIdentityPtr recipient) {
    sendMessage(message, sender, recipient);
}

void VKTPService::onResendMessage(VKTPMessagePtr message) { sendMessage(message); }

void VKTPService::onReceiveAddressBookChanged(VKTPIdentityPtr identity, JXFStringPtr data, int flag) {
    observers_.notify(&VKTPServiceObserver::onAddressBookChanged, identity, data, flag);
}

void VKTPService::onRMNotification(VKTP_RMNotificationType type, VKTPMessagePtr message, unsigned identifier) {
    observers_.notify(&VKTPServiceObserver::onRMNotification, type, message, identifier);
}

void VKTPService::sendPing() { sendMessage(VKTPMessage::make(OES_PING)); }

void VKTPService::sendKeepAlive() {
    const auto message = VKTPMessage::make(OES_KEEP_ALIVE);
    message->appendField(VKTP_FLD_USER_NAME, user_ ? user_->username() : nullptr);
    sendMessage(message);
}

void VKTPService::handleReceivePingInterval(const VKTPMessage& message) {
    const auto changes = [&](VKTPService_EventRelay::Heartbeat& heartbeat, unsigned field) {
        const auto wanted = std::min(std::chrono::minutes(VKTPFields(message).number(field)), longestHeartbeat);
        if (wanted.count() < 1 || wanted == heartbeat.interval) return false;
        heartbeat.interval = wanted;
        relay_->start(heartbeat);
        return true;
    };
    if (changes(relay_->ping, VKTP_FLD_PING_INTERVAL)) sendPing();
    if (changes(relay_->keepAlive, VKTP_FLD_KEEP_ALIVE_INTERVAL)) sendKeepAlive();
}

void VKTPService::setPreference(unsigned category, unsigned mask) {
    const auto message = VKTPMessage::make(OES_PREFERENCE);
    message->appendField(VKTP_FLD_CURRENT_ID, user_ ? user_->username() : nullptr);
    appendList(*message, VKTP_FLD_PREFERENCES, std::array{std::pair(category, mask)}, [&](const auto& preference) {
        message->appendFieldWithIntValue(VKTP_FLD_PREF_CATEGORY, preference.first);
        message->appendFieldWithIntValue(VKTP_FLD_PREF_MASK, preference.second);
    });
    sendMessage(message);
}

void VKTPService::handlePreference(const VKTPMessage& message) {
    const VKTPFields fields(message);
    VKTPPreferences preferences;
    std::pair<int, int> current;
    for (const auto& field : fields) {
        const bool isMarker = field.code() == VKTP_FLD_START_OF_RECORD || field.code() == VKTP_FLD_END_OF_RECORD;
        if (isMarker && field.number() != VKTP_FLD_PREFERENCES) return;
        switch (field.code()) {
            case VKTP_FLD_START_OF_RECORD: current = {}; break;
            case VKTP_FLD_PREF_CATEGORY: current.first = field.number(); break;
            case VKTP_FLD_PREF_MASK: current.second = field.number(); break;
            case VKTP_FLD_END_OF_RECORD: preferences.push_back(current); break;
        }
    }
    if (fields.number(VKTP_FLD_ERROR_CODE) == 0)
        observers_.notify(&VKTPServiceObserver::onPreference, preferences);
    else if (!preferences.empty())
        observers_.notify(&VKTPServiceObserver::onPreferenceError, preferences);
}

void VKTPService::setCapability(std::uint64_t bits, JXFError& error) { loginModule_->setCapability(bits, error); }

void VKTPService::unsetCapability(std::uint64_t bits, JXFError& error) { loginModule_->unsetCapability(bits, error); }

void VKTPService::setReliableMessagingSettings(const JXFSharedPtr<VKTPReliableMessagingSettings>& settings) {
    reliableMessaging_->setReliableMessagingSettings(settings);
}

JXFSharedPtr<VKTPReliableMessagingStats> VKTPService::getReliableMessagingStats() {
    return reliableMessaging_->getReliableMessagingStats();
}

unsigned VKTPService::getSessionID() const { return client_ ? client_->getSessionID() : 0; }

bool VKTPService::isBuddy(const VKTPIdentityPtr& user) const {
    const auto manager = access_->buddyManager();
    return !manager || manager->isBuddy(user);
}

bool VKTPService::isIgnored(const VKTPIdentityPtr& user, bool ignoreListOnly) const {
    const auto manager = access_->buddyManager();
    return manager && manager->isIgnored(user, ignoreListOnly);
}

bool VKTPService::isMyProfile(const VKTPIdentityPtr& identity) const {
    if (!identity) return false;
    const auto manager = access_->profileManager();
    return identity == user_ || (manager && manager->isMyProfile(identity));
}

void VKTPService::PrintIDInfo(JXFStringPtr& out) const {
    std::string text = std::string("\nOur primary ID: ") + (user_ ? user_->username()->c_str() : "") + '\n';
    const auto manager = access_->profileManager();
    if (const auto profiles = manager ? manager->activeProfiles() : nullptr) {
        text += "Our active profiles:\n";
        for (const VKTPIdentityPtr& profile : *profiles) {
            if (profile) text.append("    Active profile ID: ").append(profile->username()->view()).append("\n");
        }
    } else {
        text += "No Profile manager available; idenity list not available\n";
    }
    if (!out) out = JXFString::make("");
    out->append(JXFString::make(text));
}

JXFStringPtr VKTPService::createUUIDHash(JXFError& error) {
    if (error.failed()) return nullptr;
    std::array<std::uint32_t, 4> words;
    for (std::uint32_t& word : words) {
        word = static_cast<std::uint32_t>(JXFPseudoRandom::rand()) << 16;
        word += static_cast<std::uint16_t>(JXFPseudoRandom::rand());
    }
    const auto text = JXFBase64::encode(reinterpret_cast<const unsigned char*>(words.data()), sizeof words,
                                        JXFBase64::DotUnderscore, error);
    return error.failed() ? nullptr : JXFString::make(text->view());
}
