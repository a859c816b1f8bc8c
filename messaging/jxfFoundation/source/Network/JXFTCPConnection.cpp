#include "jxf/Network/JXFTCPConnection.h"

namespace {

constexpr int largestBacklog = -1;

}  // namespace

bool JXFTCPConnection::requireState(bool allowed, JXFError& error) const {
    if (!allowed && !error.failed()) error = JXFCommonErrors::FND_netInvalidConnectionState;
    return !error.failed();
}

void JXFTCPConnection::connect(const JXFConstStringPtr& connectionString, bool asynchronous, unsigned timeoutMs,
                               JXFError& error) {
    if (!requireState(state_ == NCS_Closed || state_ == NCS_Bound, error)) return;
    JXFStringPtr host;
    std::uint16_t port = 0;
    parseConnectionString(connectionString, host, port, error);
    if (error.failed()) return;

    if (state_ == NCS_Closed) setUnderlyingSocket(openSocket(JXFSocketImp::TCP, asynchronous, error));
    if (!hasSocket(error)) return;
    socket()->setNonBlocking(asynchronous, error);  // a bound socket may have been made for the other mode
    socket()->connect(host, port, timeoutMs, error);
    if (error.failed()) return;

    setAsynchronous(asynchronous);
    setState(asynchronous ? NCS_Connecting : NCS_Connected);
    watchSocket();
}

void JXFTCPConnection::bind(const JXFConstStringPtr& connectionString, bool asynchronous, JXFError& error) {
    bindNewSocket(JXFSocketImp::TCP, connectionString, asynchronous, error);
    if (!error.failed()) setState(NCS_Bound);
}

void JXFTCPConnection::listen(JXFError& error) {
    if (!requireState(state_ == NCS_Bound, error)) return;
    socket()->listen(largestBacklog, error);
    if (error.failed()) return;
    setState(NCS_Listening);
    watchSocket();
}

JXFSharedPtr<JXFNetworkConnection> JXFTCPConnection::accept(JXFError& error) {
    if (!requireState(state_ == NCS_Listening, error)) return {};
    auto accepted = socket()->accept();
    if (!accepted) {
        // A peer that waits keeps the listener readable: whoever tries again at once spins.
        if (awaitReady(JXFSocketImp::Readable, 0) > 0) error = JXFCommonErrors::FND_netConnectionFailure;
        return {};
    }

    const auto peer = createNetworkConnection();
    peer->setUnderlyingSocket(std::move(accepted));
    peer->setAsynchronous(isAsynchronous());
    peer->setState(NCS_Connected);
    peer->watchSocket();
    return peer;
}

JXFSharedPtr<JXFNetworkConnection> JXFTCPConnection::accept(unsigned timeoutMs, JXFError& error) {
    if (!requireState(state_ == NCS_Listening, error) || awaitReady(JXFSocketImp::Readable, timeoutMs) <= 0) return {};
    return accept(error);
}

void JXFTCPConnection::shutdown() {
    closeSocket();
    setState(NCS_Closed);
}

int JXFTCPConnection::read(char* buffer, int length) {
    if (!isConnected()) return -1;
    JXFError error;
    int count = 0;
    socket()->read(buffer, length, count, error);
    return report(count, error, ReadError);
}

int JXFTCPConnection::read(char* buffer, int length, unsigned timeoutMs) {
    const int ready = isConnected() ? awaitReady(JXFSocketImp::Readable, timeoutMs) : -1;
    return ready > 0 ? read(buffer, length) : ready;
}

int JXFTCPConnection::write(const char* buffer, int length) {
    if (!isConnected()) return -1;
    JXFError error;
    int count = 0;
    socket()->write(buffer, length, count, error);
    return report(count, error, WriteError);
}

int JXFTCPConnection::write(const char* buffer, int length, unsigned timeoutMs) {
    const int ready = isConnected() ? awaitReady(JXFSocketImp::Writable, timeoutMs) : -1;
    return ready > 0 ? write(buffer, length) : ready;
}

void JXFTCPConnection::setNoDelay(bool on, JXFError& error) {
    if (hasSocket(error)) socket()->setNoDelay(on, error);
}

bool JXFTCPConnection::noDelay(JXFError& error) { return hasSocket(error) && socket()->noDelay(error); }

void JXFTCPConnection::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (!isFromCurrentSocket(*event)) return;
    if (state_ == NCS_Connecting)
        finishConnecting(*event);
    else if (state_ == NCS_Connected)
        reportReadiness(*event);
    else if (event->eventCode() == JXFSocketImp::ReadEvent)
        postMessage(IncomingConnectionEvent);
    else if (event->eventCode() == JXFSocketImp::ErrorEvent)
        postMessage(ConnectionFailureEvent, event->eventData());
}

void JXFTCPConnection::finishConnecting(const JXFEvent& event) {
    using Status = JXFSocketImp::ConnectStatus;
    const Status status = event.eventCode() == JXFSocketImp::ErrorEvent ? Status::Failed : socket()->connectStatus();
    if (status == Status::InProgress) return;
    if (status == Status::Failed) {
        // A refused socket is also reported readable and writable; closing it makes those events stale.
        shutdown();
        return postMessage(ConnectionFailureEvent, event.eventData());
    }
    setState(NCS_Connected);
    postMessage(ConnectEvent);
    if (isFromCurrentSocket(event)) reportReadiness(event);
}

void JXFTCPConnection::reportReadiness(const JXFEvent& event) {
    if (event.eventCode() == JXFSocketImp::ErrorEvent)
        postMessage(ErrorEvent, event.eventData(), PollError);
    else
        postMessage(event.eventCode() == JXFSocketImp::ReadEvent ? ReadEvent : WriteEvent);
}
