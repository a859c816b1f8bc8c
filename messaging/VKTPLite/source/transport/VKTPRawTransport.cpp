// The session, the port check and the sending side.

#include "transport/VKTPRawTransport.h"

#include "jxf/IO/JXFStream.h"
#include "jxf/Network/JXFNetworkInterfaceWatcher.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPErrors.h"

namespace {

/// A peer that leaves this much unread counts as gone.
constexpr std::size_t mostWaitingBytes = 16 << 20;
/// Enough to empty any socket; a peer that goes on sending must not hold the run loop.
constexpr int mostFinalReads = 256;

void sendWithoutDelay(const JXFSharedPtr<JXFNetworkConnection>& connection) {
    JXFError ignored;
    if (const auto tcp = connection.dynamicCast<JXFTCPConnection>()) tcp->setNoDelay(true, ignored);
}

}  // namespace

const char* const VKTPRawTransport::PortCheckTimer = "VKTPRawTransport::PortCheckTimer";
const char* const VKTPRawTransport::AbandonEvent = "VKTPRawTransport::AbandonEvent";

VKTPRawTransport::VKTPRawTransport() : inputBuffer_(INPUT_BUFFER_SIZE) {}

VKTPRawTransport::~VKTPRawTransport() { stopWatchingInterfaces(); }

void VKTPRawTransport::initialize(JXFSharedPtr<JXFNetworkConnection> connection) {
    connection_ = std::move(connection);
    if (connection_) connection_->setListener(this);
    connected_ = isNetworkConnected();
    if (connected_) sendWithoutDelay(connection_);
}

bool VKTPRawTransport::isNetworkConnected() const { return connection_ && connection_->isConnected(); }

const char* VKTPRawTransport::peerName() const { return connectionString() ? connectionString()->c_str() : "server"; }

void VKTPRawTransport::beginSession(JXFError& error) {
    if (error.failed()) return;
    collector_.emplace();

    if (isNetworkConnected()) {
        if (portChecksEnabled_) sendPortCheck();
    } else if (!connectionString()) {
        JXF_LOG_ERROR(logger_, "VKTPRawTransport::beginSession(): missing connection string");
        error = JXFCommonErrors::FND_commonInvalidParameter;
    } else {
        // There is no connection object while the library is not started.
        if (connection_)
            connection_->connect(connectionString(), true, error);
        else
            error = VKTP_InvalidState;
        if (error.failed()) JXF_LOG_ERROR(logger_, "Begin session: connect error \"%s\"", error.nonLocalizedError());
    }
}

void VKTPRawTransport::endSession() {
    if (connection_) connection_->shutdown();
    setSessionID(0);
    collector_.reset();
    input_ = {};
    header_.reset();
    broken_ = portCheckPassed_ = false;
    stopPortCheckTimer();
    stopWatchingInterfaces();

    // The listener may come back in here, or let go of us. Each message hears of its end in the order it was sent.
    const auto self = jxfRetain(this);
    std::vector<std::pair<VKTPMessagePtr, JXFError>> ends;
    for (const VKTPMessagePtr& message : std::exchange(written_, {}))
        ends.emplace_back(message, VKTP_OperationCancelled);
    const bool frontFailed = std::exchange(frontFailed_, false);
    const std::size_t front = ends.size();
    for (const Request& request : std::exchange(waiting_, {})) {
        const bool isFront = frontFailed && ends.size() == front;
        ends.emplace_back(request.message, isFront ? VKTP_NetworkFailure : VKTP_OperationCancelled);
    }
    frontOffset_ = waitingBytes_ = 0;
    for (const auto& [message, error] : ends)
        tellOutcomeNow(VTE_SendFailed, jxfMake<MessageFailureInfo>(message, error));
}

void VKTPRawTransport::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    JXF_LOG_DEBUG(logger_, "VKTPRawTransport::processEvent: %s", code);
    if (tellsOutcomes(*event)) return;

    if (code == JXFNetworkConnection::ReadEvent || code == JXFStream::ReadEvent) {
        doReadEvent();
    } else if (code == JXFNetworkConnection::WriteEvent) {
        doWriteEvent();
    } else if (code == JXFNetworkConnection::ConnectEvent) {
        onConnected();
    } else if (code == JXFNetworkConnection::DisconnectEvent) {
        JXF_LOG_INFO(logger_, "Lost connection to \"%s\"", peerName());
        if (!insideConnectionCall_) onDisconnected();
    } else if (code == JXFNetworkConnection::ErrorEvent) {
        if (!insideConnectionCall_) onConnectionBroken();
    } else if (code == JXFNetworkConnection::ConnectionFailureEvent) {
        onConnectionFailed();
    } else if (code == JXFNetworkInterfaceWatcher::InterfaceChangedEvent) {
        onInterfaceChanged(event->eventParameter() != 0);
    } else if (portCheckTimer_.fired(*event)) {
        JXF_LOG_INFO(logger_, "No response to port check test--connection must be dead.  Disconnect.");
        onDisconnected();
    } else if (code == AbandonEvent) {
        onDisconnected();
    }
}

// The caller may be in the middle of a resend, which the cancelled messages must not come back into.
void VKTPRawTransport::abandon() { postEvent(JXFWeakPtr<JXFEventListener>(this), AbandonEvent); }

void VKTPRawTransport::onConnected() {
    JXF_LOG_INFO(logger_, "Connected to \"%s\"", peerName());
    sendWithoutDelay(connection_);
    connected_ = true;
    if (const auto watcher = JXFNetworkInterfaceWatcher::get()) {
        watcher->add(this);
        watchingInterfaces_ = true;
    }
    if (portChecksEnabled_)
        sendPortCheck();
    else
        postEvent(VTE_Connect);
}

void VKTPRawTransport::onConnectionFailed() {
    JXF_LOG_ERROR(logger_, "Connection failure");
    endSession();
    postEvent(VTE_ConnectionFailed);
}

void VKTPRawTransport::onConnectionBroken() {
    // The peer's last words, such as the reason for a kick, may still be in the socket.
    for (int reads = 0; reads < mostFinalReads && readPackets(); ++reads) continue;
    onDisconnected();
}

void VKTPRawTransport::onDisconnected() {
    const auto self = jxfRetain(this);
    endSession();
    if (std::exchange(connected_, false)) postEvent(VTE_Disconnect);
}

void VKTPRawTransport::onInterfaceChanged(bool up) {
    JXF_LOG_INFO(logger_, "Interface %s notification received", up ? "UP" : "DOWN");
    if (!portChecksEnabled_) return;
    if (!isNetworkConnected()) {
        JXF_LOG_INFO(logger_, "Skipping sending OES_SEND_PORT_CHECK(76): the transport is in disconnected state.");
        return;
    }
    stopPortCheckTimer();
    sendPortCheck();
}

void VKTPRawTransport::stopWatchingInterfaces() {
    if (!std::exchange(watchingInterfaces_, false)) return;
    if (const auto watcher = JXFNetworkInterfaceWatcher::get()) watcher->remove(this);
}

void VKTPRawTransport::sendPortCheck() {
    sendMessage(VKTPMessage::make(OES_SEND_PORT_CHECK));
    if (!isNetworkConnected()) return;
    portCheckTimer_.start(this, std::chrono::milliseconds(PORT_CHECK_TIMEOUT));
    JXF_LOG_INFO(logger_, "Waiting %d ms for port check message to come back.", PORT_CHECK_TIMEOUT);
}

void VKTPRawTransport::onPortCheckAnswered() {
    JXF_LOG_INFO(logger_, "Port check response received from server");
    if (!isNetworkConnected()) {
        JXF_LOG_INFO(logger_, "It looks like the network is NOT connected => skip sending ITransport::VTE_Connect");
        return;
    }
    stopPortCheckTimer();
    if (std::exchange(portCheckPassed_, true))
        JXF_LOG_INFO(logger_, "It was just an interface change event => skip sending ITransport::VTE_Connect");
    else
        postEvent(VTE_Connect);
}

void VKTPRawTransport::stopPortCheckTimer() {
    if (!portCheckTimer_.isRunning()) return;
    portCheckTimer_.stop();
    JXF_LOG_INFO(logger_, "Port check timer stopped.");
}

bool VKTPRawTransport::sendMessage(const VKTPMessagePtr& message) {
    if (!VKTPTransport::sendMessage(message)) return false;
    message->setSessionID(getSessionID());
    const auto packet = makeNetPacket(message);
    if (!packet) {
        const unsigned size = message->calculatePacketSize();
        if (size > VKTPMessage::s_headerSize + VKTPMessage::MAX_MESSAGE_SIZE)
            JXF_LOG_ERROR(logger_, "VKTPRawTransport::sendMessage(): Message %s size %u exceeds maximum",
                          kindOf(*message).c_str(), size);
        else
            JXF_LOG_ERROR(logger_, "VKTPRawTransport::sendMessage(): Message %s has a field separator in a value",
                          kindOf(*message).c_str());
        return false;
    }

    // The message that the peer has no room for is the one refused; those before it still had their chance.
    if (!waiting_.empty() && waitingBytes_ + packet->length() > mostWaitingBytes) {
        JXF_LOG_WARN(logger_, "The peer has left %zu bytes unread, and counts as gone", waitingBytes_);
        onConnectionBroken();
        return false;
    }
    waiting_.push_back({message, packet});
    waitingBytes_ += packet->length();
    if (waiting_.size() == 1 && writeFront() < 0) {
        JXF_LOG_WARN(logger_, "Failed to write the rest of the data to the network");
        requestFailed();
        return true;
    }
    logMessage(packet->view(), true);
    return true;
}

int VKTPRawTransport::write(std::string_view bytes) {
    insideConnectionCall_ = true;
    const int count = connection_->write(bytes.data(), static_cast<int>(bytes.size()));
    insideConnectionCall_ = false;
    return count;
}

/// Writes what the socket takes of the first waiting packet. Returns how much is left of it, or -1.
int VKTPRawTransport::writeFront() {
    const Request& request = waiting_.front();
    const unsigned length = request.packet->length();
    const int count = write(request.packet->view().substr(frontOffset_));
    if (count < 0) return -1;

    frontOffset_ += static_cast<std::size_t>(count);
    if (frontOffset_ > length)
        JXF_LOG_WARN(logger_, "Written more bytes (%zu) than specify in the length of packet (%u)", frontOffset_,
                     length);
    const int pending = frontOffset_ < length ? static_cast<int>(length - frontOffset_) : 0;
    JXF_LOG_INFO(logger_, "Number of bytes written %d (packet length = %u and bytes pending = %d)", count, length,
                 pending);
    if (pending == 0) {
        written_.push_back(request.message);
        waiting_.pop_front();
        waitingBytes_ -= length;
        frontOffset_ = 0;
    }
    return pending;
}

void VKTPRawTransport::doWriteEvent() {
    int pending = 0;
    while (pending == 0 && !waiting_.empty()) pending = writeFront();

    // A failure's outcomes come at once, and these go ahead of them.
    const auto self = jxfRetain(this);
    for (const VKTPMessagePtr& message : std::exchange(written_, {})) {
        JXF_LOG_INFO(logger_, "(evt)Written all the data to the network");
        tellOutcome(VTE_SendSucceeded, message);
    }
    // The listener may have ended the session meanwhile.
    if (pending < 0 && !waiting_.empty()) {
        JXF_LOG_WARN(logger_, "(evt)Failed to write the rest of the data to the network");
        requestFailed();
    }
}

/// The first waiting message could not be written, which ends the session.
void VKTPRawTransport::requestFailed() {
    frontFailed_ = true;
    onConnectionBroken();
}
