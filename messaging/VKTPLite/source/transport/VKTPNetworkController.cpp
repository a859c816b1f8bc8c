#include "transport/VKTPNetworkController.h"

#include <atomic>

#include "http/VKTPHttpCsTransport.h"
#include "reliable/VKTPReliableMessaging.h"
#include "support/VKTPLogging.h"
#include "transport/VKTPRawTransport.h"
#include "vktp/VKTPErrors.h"

namespace {

const char* const DeliverEvent = "VKTPNetworkController::DeliverEvent";

std::atomic<unsigned> nextNotifierId = 0;

}  // namespace

VKTPNetworkController::VKTPNetworkController(unsigned ownerInstanceId)
    : notifierId_(nextNotifierId++), ownerInstanceId_(ownerInstanceId) {}

VKTPNetworkController::~VKTPNetworkController() = default;

void VKTPNetworkController::initializeFromConfiguration(const Configuration& configuration, const Logger& logger,
                                                        int attempt) {
    const auto configurator = jxfMake<VKTPTransportConfigurator>(configuration, logger);
    configurator->setAttempt(attempt);
    adopt(configurator->createTransport(), false);
}

void VKTPNetworkController::initializeForServer(const Configuration& configuration, const JXFConstStringPtr& server,
                                                std::uint16_t port, bool direct, const Logger& logger, int attempt) {
    // The attempt only ever chooses among the configured servers.
    if (isBlank(server))
        initializeFromConfiguration(configuration, logger, attempt);
    else
        initializeForPort(configuration, server, port, direct, logger);
}

void VKTPNetworkController::initializeForPort(const Configuration& configuration, const JXFConstStringPtr& server,
                                              std::uint16_t port, bool direct, const Logger& logger) {
    const auto configurator = jxfMake<VKTPTransportConfigurator>(configuration, logger);
    configurator->setServer(server, port, direct);
    adopt(configurator->createTransport(), direct);
}

void VKTPNetworkController::initializeWithConnection(const JXFSharedPtr<JXFNetworkConnection>& connection) {
    const auto transport = jxfMake<VKTPRawTransport>();
    transport->initialize(connection);
    adopt(transport, true);
    if (reliableMessaging_) reliableMessaging_->addNotifier(this, notifierId_);
}

void VKTPNetworkController::adopt(JXFSharedPtr<VKTPTransport> transport, bool toPeer) {
    toPeer_ = toPeer;
    reliableMessaging_ = VKTPReliableMessaging::getInstance(ownerInstanceId_);
    const std::chrono::milliseconds spacing(toPeer ? 0 : VKTPTransport::MINIMUM_MESSAGE_SEND_INTERVAL);
    rateLimiter_ = jxfMake<VKTPMessageRateLimiter>(this, spacing);
    transport_ = std::move(transport);
    transport_->setListener(this);
}

void VKTPNetworkController::initLogger(const Logger& parent, const JXFStringPtr& name) {
    logger_ = childLogger(parent, "com.vktp.networkcontroller:", name);
    rateLimiter_->initLogger(logger_, name);
    transport_->initLogger(logger_, name);
}

void VKTPNetworkController::beginSession(JXFError& error) {
    JXF_LOG_INFO(logger_, "Attempting VKTP connection to %s.", utf8(connectionString()));
    ended_ = false;
    transport_->beginSession(error);
    if (reliableMessaging_) reliableMessaging_->addNotifier(this, notifierId_);
}

void VKTPNetworkController::endSession() {
    const auto self = jxfRetain(this);
    ended_ = true;
    // Messages that were acknowledged to their sender must still reach the listener.
    deliverPendingEvents();

    std::deque<VKTPMessagePtr> unsent;
    rateLimiter_->takePendingMessages(unsent);
    std::vector<VKTPMessagePtr> cancelled;
    for (const VKTPMessagePtr& message : unsent) {
        if (toPeer_ && takesOver(*message)) continue;
        // What reliable messaging does not keep, a status say, has its outcome here.
        if (!reliableMessaging_ || toPeer_ || !reliableMessaging_->sendMessageToDefaultNotifier(notifierId_, message))
            cancelled.push_back(message);
    }
    if (reliableMessaging_) reliableMessaging_->removeNotifier(this, notifierId_);
    // The transport has the older messages, which hear of their end first.
    transport_->endSession();
    for (const VKTPMessagePtr& message : cancelled)
        sendEvent(VTE_SendFailed, jxfMake<MessageFailureInfo>(message, VKTP_OperationCancelled), 0);
}

bool VKTPNetworkController::owesOutcome() const {
    const auto http = transport_.dynamicCast<VKTPHttpCsTransport>();
    return ended_ && (!pending_.empty() || transport_->tellsOutcomesLater() || (http && http->isPosting()));
}

bool VKTPNetworkController::queueMessage(const VKTPMessagePtr& message, bool atFront) {
    rateLimiter_->queueMessage(message, atFront);
    return true;
}

bool VKTPNetworkController::send(const VKTPMessagePtr& message) {
    if (!reliableMessaging_) return transmit(message) == Transmission::written;
    reliableMessaging_->send(notifierId_, message);
    return true;
}

VKTPNetworkController::Transmission VKTPNetworkController::transmit(const VKTPMessagePtr& message) {
    if (transport_->sendMessage(message)) return Transmission::written;
    // A transport that is still up has refused the message itself.
    const bool refused = isConnected();
    const JXFError error = refused ? JXFCommonErrors::FND_commonInvalidParameter : VKTP_NetworkFailure;
    if (refused || !takesOver(*message)) report({VTE_SendFailed, jxfMake<MessageFailureInfo>(message, error)});
    return refused ? Transmission::refused : Transmission::failed;
}

void VKTPNetworkController::packetReceived(const VKTPMessagePtr& message) { report({VTE_PacketReceived, message}); }

void VKTPNetworkController::resend(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                                   const VKTPIdentityPtr& recipient) {
    sendEvent(VTE_ResendMessage, jxfMake<ResendMessageInfo>(message, sender, recipient), 0);
}

void VKTPNetworkController::abandon() {
    JXF_LOG_WARN(logger_, "Giving up the connection to %s, which no longer carries messages.",
                 utf8(connectionString()));
    // Only a direct connection is given up, and that always has a raw transport.
    if (const auto raw = transport_.dynamicCast<VKTPRawTransport>()) raw->abandon();
}

void VKTPNetworkController::processEvent(JXFSharedPtr<JXFEvent> event) {
    // This one may be sent from deep inside a write, where the listener expects nothing else.
    if (event->eventCode() == VTE_SendFailed) return onSendFailed(event->eventData().dynamicCast<MessageFailureInfo>());

    deliveryScheduled_ = true;
    // Of a session that has ended, only what becomes of the messages that it took still matters.
    const bool matters = !ended_ || event->eventCode() == VTE_SendSucceeded;
    if (event->eventCode() != DeliverEvent && matters) onTransportEvent(*event);
    deliverPendingEvents();
    deliveryScheduled_ = false;
}

void VKTPNetworkController::onTransportEvent(const JXFEvent& event) {
    const char* const code = event.eventCode();
    if (code == VTE_PacketReceived) return onPacket(event.eventData().dynamicCast<VKTPMessage>());

    if (code == VTE_RetryQueueMessage) {
        queueMessage(event.eventData().dynamicCast<VKTPMessage>(), true);
        return;
    }
    if (code == VTE_Connect) {
        if (reliableMessaging_) reliableMessaging_->addNotifier(this, notifierId_);
    } else if (code == VTE_ConnectionFailed || code == VTE_Disconnect) {
        if (reliableMessaging_) reliableMessaging_->removeNotifier(this, notifierId_);
    } else if (code != VTE_SendSucceeded && code != VTE_Error && code != VTE_ConnectionFeedback) {
        return;
    }
    report({code, event.eventData(), event.eventParameter()});
}

void VKTPNetworkController::onPacket(const VKTPMessagePtr& message) {
    if (gate_ && !gate_(message)) return;
    if (reliableMessaging_)
        reliableMessaging_->receiveMessage(notifierId_, message);
    else
        packetReceived(message);
}

void VKTPNetworkController::onSendFailed(const JXFSharedPtr<MessageFailureInfo>& failure) {
    // The owner of a peer connection sends a failed message through the server itself.
    const auto& [message, error] = failure->data();
    if (reliableMessaging_ && !toPeer_ && error == VKTP_OperationCancelled &&
        reliableMessaging_->sendMessageToDefaultNotifier(notifierId_, message))
        return;
    // Only a lost connection: a message that the transport refused still hears of it.
    const bool lost = error == VKTP_NetworkFailure || error == VKTP_OperationCancelled;
    if (!lost || !takesOver(*message)) sendEvent(VTE_SendFailed, failure, 0);
}

/// A message that reliable messaging follows has its one outcome from there: delivered after all, or reported. Through
/// a peer connection, only one that it has sent another way since: the owner sends the others through the server.
bool VKTPNetworkController::takesOver(const VKTPMessage& message) const {
    if (!reliableMessaging_) return false;
    return toPeer_ ? reliableMessaging_->followsElsewhere(notifierId_, message) : reliableMessaging_->follows(message);
}

void VKTPNetworkController::report(PendingEvent event) {
    pending_.push_back(std::move(event));
    if (!std::exchange(deliveryScheduled_, true)) postEvent(this, DeliverEvent, nullptr, 0);
}

void VKTPNetworkController::deliverPendingEvents() {
    const auto self = jxfRetain(this);
    while (!pending_.empty()) {
        const PendingEvent event = std::move(pending_.front());
        pending_.pop_front();
        sendEvent(event.code, event.data, event.parameter);
    }
}
