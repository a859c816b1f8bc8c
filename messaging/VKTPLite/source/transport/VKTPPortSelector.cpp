#include "transport/VKTPPortSelector.h"

#include "support/VKTPLogging.h"
#include "vktp/VKTPErrors.h"

namespace {

/// One attempt at a time, in list order; the log names it.
constexpr int probingPolicy = 0;

}  // namespace

const char* const VKTPPortSelector::ConnectionTimeout = "VKTPPortSelector::ConnectionTimeout";

VKTPPortSelector::VKTPPortSelector(JXFSharedPtr<VKTPConfigurationDatabase> configuration, JXFConstStringPtr server,
                                   JXFWeakPtr<VKTPPortSelectorObserver> observer, unsigned instanceId)
    : configuration_(std::move(configuration)),
      server_(std::move(server)),
      observer_(std::move(observer)),
      instanceId_(instanceId) {}

void VKTPPortSelector::initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name) {
    name_ = name;
    logger_ = childLogger(parent, "com.vktp.portselector:", name);
}

void VKTPPortSelector::pollPorts(JXFError& error) {
    if (error.failed()) return;
    if (!configuration_) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        JXF_LOG_ERROR(logger_, "Configuration database not supplied, cannot proceed");
        return;
    }
    VKTPConfigurationDatabase::PortList ports;
    configuration_->getCSPortList(ports);
    if (const auto first = configuration_->getConnectionServerPort()) ports.insert(ports.begin(), first);
    if (ports.empty()) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        JXF_LOG_ERROR(logger_, "Configuration database provides no ports to try, cannot proceed");
        return;
    }

    cancel();
    untried_.assign(ports.begin(), ports.end());
    if (tryNextPort(error)) startTimer();
    JXF_LOG_INFO(logger_, "Poll ports: policy %d, error \"%s\"", probingPolicy, error.nonLocalizedError());
}

void VKTPPortSelector::cancel() {
    timer_.stop();
    if (const auto attempt = std::exchange(attempt_, nullptr)) attempt->endSession();
}

/// Whether an attempt was started. Otherwise `error` is that of the last port that could not even be tried, if any.
bool VKTPPortSelector::tryNextPort(JXFError& error) {
    while (!attempt_ && !untried_.empty()) {
        port_ = untried_.front();
        untried_.pop_front();
        error = JXFError();
        startAttempt(error);
    }
    return static_cast<bool>(attempt_);
}

void VKTPPortSelector::startAttempt(JXFError& error) {
    attempt_ = jxfMake<VKTPNetworkController>(instanceId_);
    attempt_->initializeForPort(configuration_, server_, port_, false, logger_);
    attempt_->initLogger(logger_, name_);
    attempt_->setListener(this);
    JXF_LOG_INFO(logger_, "Attempting VKTP connection to %s.", utf8(attempt_->connectionString()));
    attempt_->beginSession(error);
    if (error.failed()) cancel();
}

void VKTPPortSelector::startTimer() { timer_.start(this, std::chrono::seconds(configuration_->getPollPortTimeout())); }

void VKTPPortSelector::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (timer_.fired(*event)) return onTimeout();
    if (!comesFrom(*event, attempt_)) return;

    if (event->eventCode() == ITransport::VTE_Connect)
        onConnected();
    else if (event->eventCode() == ITransport::VTE_ConnectionFailed)
        onConnectionFailed();
}

void VKTPPortSelector::onConnected() {
    JXF_LOG_INFO(logger_, "Connected to \"%s\"", utf8(attempt_->connectionString()));
    timer_.stop();
    const auto transport = std::exchange(attempt_, nullptr);
    if (const auto observer = observer_.lock()) observer->onPortSelected(transport, port_);
}

void VKTPPortSelector::onConnectionFailed() {
    JXF_LOG_INFO(logger_, "Connection to \"%s\" failed", utf8(attempt_->connectionString()));
    cancel();
    JXFError error;
    tryNextPort(error);
    if (error.failed()) return fail(error);
    // Also when no port is left: the wait keeps the service's retries from hammering a server that is down.
    startTimer();
}

void VKTPPortSelector::onTimeout() {
    JXF_LOG_INFO(logger_, "Connection timeout");
    cancel();
    JXFError error;
    if (tryNextPort(error)) return startTimer();
    fail(error.failed() ? error : VKTP_PortSelectorTimeout);
}

void VKTPPortSelector::fail(const JXFError& error) {
    if (const auto observer = observer_.lock()) observer->onPortSelectionFailed(error);
}
