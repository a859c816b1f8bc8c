#include "vktp/VKTPColoSelector.h"

#include "http/VKTPHttpClient.h"
#include "jxf/Events/JXFNotification.h"
#include "pat/PATRegex.h"
#include "support/VKTPLogging.h"
#include "support/VKTPTimer.h"
#include "vktp/VKTPErrors.h"
#include "vktp/VKTPTransportConfigurator.h"

const char* const VKTPColoSelector::ProgressEvent = "VKTPColoSelector::ProgressEvent";

namespace {

const char* const TimeoutTimer = "VKTPColoSelector::TimeoutTimer";

constexpr unsigned capacityGroup = 1;
constexpr unsigned addressGroup = 2;

std::string farmOf(const VKTPHttpClient& client) {
    return std::string(utf8(client.request()->host())) + ':' + std::to_string(client.request()->port());
}

bool isVerbose(const JXFSharedPtr<JXFLogLogger>& logger) { return logger && logger->isDebugEnabled(); }

}  // namespace

VKTPColoSelector::VKTPColoSelector(JXFSharedPtr<VKTPConfigurationDatabase> configuration,
                                   JXFWeakPtr<VKTPColoSelectorObserver> observer, JXFSharedPtr<JXFLogLogger> logger)
    : configuration_(std::move(configuration)),
      observer_(std::move(observer)),
      logger_(std::move(logger)),
      responseTimeoutMs_(static_cast<unsigned>(configuration_->getColoResponseTimeout())),
      timeout_(std::make_unique<VKTPTimer>(TimeoutTimer, VKTPTimer::once)),
      answerPattern_(jxfMake<PATRegex>()) {
    JXFError ignored;
    answerPattern_->compile(R"(^\s*COLO_CAPACITY=([0|1])\s+CS_IP_ADDRESS=(\d+\.\d+\.\d+\.\d+)\s*$)", 0, ignored);
}

VKTPColoSelector::~VKTPColoSelector() = default;

void VKTPColoSelector::pollColos(const ColoList& colos, const ColoList& backupColos, JXFError& error) {
    backupColos_ = colos.empty() ? ColoList() : backupColos;
    doPollColos(colos.empty() ? backupColos : colos, error);
}

void VKTPColoSelector::doPollColos(const ColoList& colos, JXFError& error) {
    if (error.failed()) return;
    const VKTPTransportConfigurator configurator(configuration_, logger_);
    JXFError lastError = VKTP_ColoSelectionFailed;
    for (const auto& [host, signedPort] : colos) {
        const auto port = static_cast<std::uint16_t>(signedPort);
        JXF_LOG_INFO(logger_, "VKTPColoSelector: Polling colo %s:%d for capacity", utf8(host), port);
        const auto url = VHTTPURL::make("http", host, port, JXFString::make("/capacity"));
        const auto client = configurator.createHttpClient(logger_);
        client->setListener(this);
        lastError = JXFError();
        client->execute(VKTPTransportConfigurator::createHttpRequest(url), lastError);
        if (!lastError.failed()) polling_.push_back(client);
    }
    if (polling_.empty())
        error = lastError;
    else
        timeout_->start(this, std::chrono::milliseconds(responseTimeoutMs_));
}

void VKTPColoSelector::cleanUp() {
    observer_.reset();
    backupColos_.clear();
    stopPolling();
}

void VKTPColoSelector::stopPolling() {
    timeout_->stop();
    polling_.clear();
}

void VKTPColoSelector::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (timeout_->fired(*event)) {
        if (isVerbose(logger_)) JXF_LOG_ERROR(logger_, "VKTPColoSelector: colo response timeout expired");
        return tryBackupColosOrFail(VKTP_ColoSelectionTimeout);
    }
    const bool answered = event->eventCode() == VKTPHttpClient::SuccessEvent;
    const auto client = event->eventSource().lock().dynamicCast<VKTPHttpClient>();
    if ((!answered && event->eventCode() != VKTPHttpClient::FailureEvent) || std::erase(polling_, client) == 0) return;
    if (answered) return onAnswer(*client);

    if (isVerbose(logger_))
        JXF_LOG_INFO(logger_, "VKTPColoSelector: Colo %s failed to return response", farmOf(*client).c_str());
    if (polling_.empty()) tryBackupColosOrFail(VKTP_ColoSelectionFailed);
}

void VKTPColoSelector::onAnswer(const VKTPHttpClient& client) {
    JXFStringPtr text;
    JXFError error;
    if (const JXFStringPtr server = readAnswer(client, text, error)) {
        JXF_LOG_INFO(logger_, "VKTPColoSelector: Colo %s reports capacity available", farmOf(client).c_str());
        stopPolling();
        if (const auto observer = observer_.lock()) observer->onColoSelected(server, client.request()->host());
        return;
    }
    if (isVerbose(logger_))
        JXF_LOG_INFO(logger_, "VKTPColoSelector: Colo %s returns invalid response %s", farmOf(client).c_str(),
                     utf8(text));
    if (polling_.empty()) tryBackupColosOrFail(error);
}

/// The login server's address; or an empty pointer, with the reason in `error` and what the farm said in `text`.
JXFStringPtr VKTPColoSelector::readAnswer(const VKTPHttpClient& client, JXFStringPtr& text, JXFError& error) {
    ProgressEventData progress;
    const auto announce = [&](int step) {
        progress.step = step;
        progress.error = error;
        JXFNotificationManager::raiseNotification(this, ProgressEvent, &progress);
        return nullptr;
    };

    announce(progress.answerReceived);
    if (const unsigned status = client.code(error); status != VHTTPResponse::ok) {
        text = JXFString::make(status) + JXFString::make(" ") + client.codeString(error);
        error = VKTP_ColoSelectionFailed;
        progress.httpStatus = status;
        return announce(progress.answerReceived);
    }
    announce(progress.statusAccepted);
    const auto body = client.body(error);
    if (!body) return nullptr;
    text = JXFString::make(body->view());
    announce(progress.bodyRead);

    const auto match = answerPattern_->match(text, 0, error);
    if (error.failed()) return announce(progress.bodyRead);
    announce(progress.answerMatched);
    if (match && *match->capturedString(capacityGroup) == "1") return match->capturedString(addressGroup);
    error = VKTP_PalaverSystemBusy;
    return nullptr;
}

void VKTPColoSelector::tryBackupColosOrFail(JXFError error) {
    stopPolling();
    if (!backupColos_.empty()) {
        JXF_LOG_ERROR(logger_, "VKTPColoSelector: colo selection failed for the regular colo list with '%s'",
                      error.nonLocalizedError());
        JXF_LOG_INFO(logger_, "VKTPColoSelector: trying the backup colo list...");
        error = JXFError();
        doPollColos(std::exchange(backupColos_, {}), error);
    }
    if (const auto observer = observer_.lock(); observer && error.failed()) observer->onColoSelectionFailed(error);
}
