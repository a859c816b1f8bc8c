#include "vktp/VKTPModule.h"

#include "jxf/Events/JXFEvent.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPService.h"

namespace {

class ModuleEventRelay : public JXFEventListener {
public:
    explicit ModuleEventRelay(JXFWeakPtr<VKTPModule> module) : module_(std::move(module)) {}

    void processEvent(JXFSharedPtr<JXFEvent> event) override {
        if (const auto module = module_.lock()) module->processEvent(std::move(event));
    }

private:
    JXFWeakPtr<VKTPModule> module_;
};

}  // namespace

VKTPModule::VKTPModule(const char* name, unsigned capabilities)
    : name_(name ? name : ""), capabilities_(capabilities) {}

VKTPModule::VKTPModule(const JXFConstStringPtr& name, unsigned capabilities) : VKTPModule(utf8(name), capabilities) {}

VKTPModule::~VKTPModule() = default;

void VKTPModule::onConnectionStateChanged(VKTP_ConnectionState state) {
    if (state == VKS_Connecting) initializeLogger();
}

void VKTPModule::setService(JXFWeakPtr<VKTPService> service) {
    service_ = std::move(service);
    if (capabilities_ != 0) {
        // A module that is registered in the middle of a logon adds no bits.
        JXFError ignored;
        service_.lockOrThrow()->setCapability(capabilities_, ignored);
    }
    initializeLogger();
}

void VKTPModule::setServiceAccess(JXFWeakPtr<IServiceAccess>) {}

void VKTPModule::processEvent(JXFSharedPtr<JXFEvent>) {}

JXFSharedPtr<JXFSharedMutex> VKTPModule::serviceStateLock() const {
    const auto owner = service_.lock();
    return owner ? owner->stateLock() : nullptr;
}

void VKTPModule::sendToService(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                               const VKTPIdentityPtr& recipient) const {
    if (const auto owner = service_.lock()) owner->sendMessage(message, sender, recipient);
}

JXFSharedPtr<JXFEventListener> VKTPModule::listener() {
    if (!listener_) listener_ = jxfMake<ModuleEventRelay>(this);
    return listener_;
}

void VKTPModule::initializeLogger() {
    const auto owner = service_.lock();
    std::string wanted(name()->view());
    if (const auto user = owner ? owner->username() : nullptr)
        wanted.append(":").append(user->username()->view()).append("@").append(std::to_string(user->cloud()));
    if (logger_ && logger_->name()->view() == wanted) return;

    logger_ = jxfMake<JXFLogLogger>(JXFString::make(wanted));
    if (const auto parent = owner ? owner->logger() : nullptr) {
        logger_->setParent(parent);
        logger_->setLevel(parent->level());
    }
}
