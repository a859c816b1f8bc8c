/*
 * Holds what socket-based connections have in common: parsing "host:port", creating and binding a
 * socket, watching it in the run loop, and turning results into events. A new socket gets the
 * stored options, replaces the old one through setUnderlyingSocket and, if asynchronous, is handed
 * to the run loop by watchSocket. closeSocket undoes this in reverse. Failed transfers pass
 * through report, which tells an ended connection from other errors.
 */
#include "jxf/Network/JXFSocketConnection.h"

#include "JXFSocketImp_NSPR.h"
#include "NetAddress.h"

namespace {

JXFStringPtr textOf(const JXFSharedPtr<JXFIPAddress>& address) {
    return address ? address->asString(true) : JXFString::make("");
}

}  // namespace

JXFSocketConnection::~JXFSocketConnection() { closeSocket(); }

JXFStringPtr JXFSocketConnection::createConnectionString(const JXFConstStringPtr& host, std::uint16_t port) {
    return host + JXFString::make(":") + JXFString::make(port);
}

void JXFSocketConnection::parseConnectionString(const JXFConstStringPtr& connectionString, JXFStringPtr& host,
                                                std::uint16_t& port, JXFError& error) {
    if (error.failed()) return;
    // The first colon splits the string, so "host:80" gives "host" and 80. A null string, a
    // missing colon and a bad port are the same error, and host and port then keep their old
    // values.
    const int colon = connectionString ? connectionString->find(':') : -1;
    const auto number = colon < 0 ? std::nullopt : jxf::parsePort(connectionString->substring(colon + 1, -1)->c_str());
    if (!number) {
        error = JXFCommonErrors::FND_netInvalidConnectionString;
        return;
    }
    host = connectionString->substring(0, colon);
    port = *number;
}

bool JXFSocketConnection::hasSocket(JXFError& error) const {
    // An earlier error is kept and also gives false, so callers can chain calls on one error
    // object and test it at the end.
    if (!socket_ && !error.failed()) error = JXFCommonErrors::FND_netInvalidConnectionState;
    return !error.failed();
}

void JXFSocketConnection::setUnderlyingSocket(JXFSharedPtr<JXFSocketImp> socket) {
    // The old socket must leave the run loop while socket_ still points to it.
    closeSocket();
    socket_ = std::move(socket);
}

JXFSharedPtr<JXFSocketImp> JXFSocketConnection::openSocket(JXFSocketImp::Type type, bool asynchronous,
                                                           JXFError& error) const {
    const auto socket = JXFSocketImp_NSPR::createSocketImp();
    socket->create(type, asynchronous, error);
    // The options are set before the caller binds or connects, because address reuse has an effect
    // only at bind time.
    socket->setReuseAddr(reuseAddr(), error);
    socket->setReusePort(reusePort(), error);
    socket->setExclusiveAddrUse(exclusiveAddrUse(), error);
    return error.failed() ? nullptr : socket;
}

void JXFSocketConnection::bindNewSocket(JXFSocketImp::Type type, const JXFConstStringPtr& address, bool asynchronous,
                                        JXFError& error) {
    JXFStringPtr host = JXFString::make("ADDR_ANY");
    // Without an address the socket is bound on all interfaces, and port 0 lets the system choose
    // a free port.
    std::uint16_t port = 0;
    if (address && !address->isEmpty()) parseConnectionString(address, host, port, error);
    const auto socket = openSocket(type, asynchronous, error);
    // Nothing has been touched yet, so a bad address or a failed creation leaves the old socket
    // working.
    if (!socket) return;
    // Without this, Linux keeps a restarted listener off its port for a minute.
    if (type == JXFSocketImp::TCP) socket->setReuseAddr(true, error);

    // The old socket may hold the very address that is wanted.
    shutdown();
    setUnderlyingSocket(socket);
    socket->bind(host, port, error);
    if (!error.failed()) asynchronous_ = asynchronous;
}

void JXFSocketConnection::watchSocket() {
    // Blocking sockets are never watched. For the others the flag makes repeated calls harmless,
    // as the socket is handed over once.
    if (!asynchronous_ || std::exchange(watched_, true)) return;
    // Set before the run loop knows the socket, so that its first event already has a receiver.
    socket_->setListener(this);
    addSocketToRunLoop(socket_);
}

void JXFSocketConnection::closeSocket() {
    if (!socket_) return;
    // The run loop has to let go of the socket before its descriptor is closed, as the system may
    // give the same number to another file.
    if (std::exchange(watched_, false)) removeSocketFromRunLoop(socket_);
    socket_->shutdown();
    socket_->close();
}

bool JXFSocketConnection::isFromCurrentSocket(const JXFEvent& event) const {
    // Events of a replaced socket may still be queued and arrive after the change; this tells them
    // apart.
    return watched_ && event.eventSource() == JXFWeakPtr<JXFSocketImp>(socket_);
}

int JXFSocketConnection::awaitReady(JXFSocketImp::PollFlags direction, unsigned timeoutMs) const {
    if (!socket_) return -1;
    const int found = socket_->poll(direction | JXFSocketImp::Exception, timeoutMs);
    // Readiness comes before the exception, so data that arrived ahead of a failure can still be
    // read. The result is 1 for ready, 0 for time over and -1 for a failure or no socket.
    if (found & direction) return 1;
    return (found & JXFSocketImp::Exception) ? -1 : 0;
}

int JXFSocketConnection::report(int count, const JXFError& error, ErrorSource source) {
    if (!error.failed()) return count;
    // The end of the stream and a closed connection are a normal end: the connection shuts down
    // and then posts a disconnect. Other errors are posted with their source, and the connection
    // stays as it is.
    if (error == JXFCommonErrors::FND_fileReadPastEndOfFile || error == JXFCommonErrors::FND_netConnectionClosed) {
        shutdown();
        postMessage(DisconnectEvent);
    } else {
        postMessage(ErrorEvent, JXFString::make(error), source);
    }
    return -1;
}

JXFStringPtr JXFSocketConnection::localConnectionString() const {
    JXFError ignored;
    return textOf(localAddress(ignored));
}

JXFStringPtr JXFSocketConnection::remoteConnectionString() const {
    JXFError ignored;
    return textOf(remoteAddress(ignored));
}

JXFSharedPtr<JXFIPAddress> JXFSocketConnection::localAddress(JXFError& error) const {
    return hasSocket(error) ? socket_->localAddress(error) : nullptr;
}

JXFSharedPtr<JXFIPAddress> JXFSocketConnection::remoteAddress(JXFError& error) const {
    return hasSocket(error) ? socket_->remoteAddress(error) : nullptr;
}

void JXFSocketConnection::setReuseAddr(bool on, JXFError& error) {
    // The base class remembers the value for openSocket, so it may be set before there is a
    // socket; an existing socket gets it at once. The next three setters follow the same pattern.
    JXFNetworkConnection::setReuseAddr(on, error);
    if (socket_) socket_->setReuseAddr(on, error);
}

void JXFSocketConnection::setReusePort(bool on, JXFError& error) {
    JXFNetworkConnection::setReusePort(on, error);
    if (socket_) socket_->setReusePort(on, error);
}

void JXFSocketConnection::setLinger(bool on, unsigned time, JXFError& error) {
    JXFNetworkConnection::setLinger(on, time, error);
    if (socket_) socket_->setLinger(on, time, error);
}

void JXFSocketConnection::setExclusiveAddrUse(bool on, JXFError& error) {
    JXFNetworkConnection::setExclusiveAddrUse(on, error);
    if (socket_) socket_->setExclusiveAddrUse(on, error);
}

void JXFSocketConnection::setRecvBufferSize(unsigned size, JXFError& error) {
    // Buffer sizes and keep-alive are not remembered for later sockets, so setting them without a
    // socket is an error.
    if (hasSocket(error)) socket_->setRecvBufferSize(size, error);
}

unsigned JXFSocketConnection::recvBufferSize(JXFError& error) {
    return hasSocket(error) ? socket_->recvBufferSize(error) : 0;
}

void JXFSocketConnection::setSendBufferSize(unsigned size, JXFError& error) {
    if (hasSocket(error)) socket_->setSendBufferSize(size, error);
}

unsigned JXFSocketConnection::sendBufferSize(JXFError& error) {
    return hasSocket(error) ? socket_->sendBufferSize(error) : 0;
}

void JXFSocketConnection::setKeepAlive(bool on, JXFError& error) {
    if (hasSocket(error)) socket_->setKeepAlive(on, error);
}

// False may mean "off" or "failed"; only the error tells which.
bool JXFSocketConnection::keepAlive(JXFError& error) { return hasSocket(error) && socket_->keepAlive(error); }
