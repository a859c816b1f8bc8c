#include "direct/VKTPConnectionListener.h"

#include "jxf/Log/JXFLog.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPTimer.h"

const char* const VKTPConnectionListener::RetryEvent = "VKTPConnectionListener::RetryEvent";

namespace {

/// A connection that cannot be accepted stays in the backlog, and so the listener stays readable: trying again at once
/// would spin. Ten tries a second cost nothing, and keep a connection waiting little once descriptors are back.
constexpr double retryDelaySeconds = 0.1;

}  // namespace

void VKTPConnectionListener::setAcceptor(Acceptor acceptor, JXFWeakPtr<JXFObject> context) {
    acceptor_ = std::move(acceptor);
    context_ = std::move(context);
}

bool VKTPConnectionListener::start(std::uint16_t port) {
    stop();
    const auto connection = JXFNetworkConnectionFactory::createConnection(typeid(JXFTCPConnection));
    if (!connection) return false;
    connection->setListener(this);

    JXFError error;
    connection->setExclusiveAddrUse(true, error);
    if (error.failed()) {
        JXF_LOG_DETAIL(JXFLog::rootLogger(),
                       "VKTPConnectionListener::start(): WARNING setExclusiveAddrUse failed with error '%s'",
                       error.nonLocalizedError());
    }
    connection->bind(JXFTCPConnection::createConnectionString(JXFString::make("0.0.0.0"), port), true, error);
    connection->listen(error);
    if (error.failed()) return false;
    connection_ = connection;
    retry_ = jxfMake<JXFTimer>(this, RetryEvent, false);
    retry_->setIntervalSeconds(retryDelaySeconds);
    return true;
}

void VKTPConnectionListener::stop() {
    // An event in the queue may keep the object alive, and the port must be free at once.
    if (const auto retry = std::exchange(retry_, nullptr)) retry->stop();
    waiting_ = false;
    if (const auto connection = std::exchange(connection_, nullptr)) connection->shutdown();
}

std::uint16_t VKTPConnectionListener::port() const {
    JXFError error;
    const auto address = connection_ ? connection_->localAddress(error) : nullptr;
    return address ? address->port() : 0;
}

void VKTPConnectionListener::processEvent(JXFSharedPtr<JXFEvent> event) {
    // While the retry waits, the listener is not watched: only an accept has it watched again.
    const bool retrying = comesFrom(*event, retry_);
    if (retrying) waiting_ = false;
    if (retrying || (event->eventCode() == JXFNetworkConnection::IncomingConnectionEvent && !waiting_)) acceptOne();
}

void VKTPConnectionListener::acceptOne() {
    if (!connection_) return;
    JXFError error;
    const auto accepted = connection_->accept(error);
    if (error.failed()) {
        waiting_ = true;
        return retry_->start();
    }
    const auto owner = context_.lock();
    if (accepted && owner && acceptor_) acceptor_(accepted);
}
