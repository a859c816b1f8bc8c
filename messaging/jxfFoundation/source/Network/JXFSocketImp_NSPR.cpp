/*
 * Implements sockets on NSPR, for TCP and UDP, blocking or not. A non-blocking TCP connect first
 * resolves the host in the background and continues in onAddress; other connects run at once.
 * After each transfer noteUse tells a callback how the descriptor was used, and the callback's
 * answer can lead to a read or write event. Such events are queued to the socket itself and reach
 * the listener through processEvent. Errors are gathered in the caller's error object, where the
 * first one stays.
 */
#include "JXFSocketImp_NSPR.h"

#include <prerror.h>

#include <limits>

#include "NetAddress.h"
#include "jxf/JXFException.h"
#include "jxf/Network/JXFHostEntry.h"

namespace {

using Errors = JXFCommonErrors;

const void* errorFor(PRErrorCode code) {
    switch (code) {
        case PR_IO_TIMEOUT_ERROR:
        case PR_CONNECT_TIMEOUT_ERROR: return Errors::FND_netConnectionTimeout;
        case PR_ADDRESS_NOT_AVAILABLE_ERROR:
        case PR_ADDRESS_NOT_SUPPORTED_ERROR:
        case PR_BAD_ADDRESS_ERROR:
        case PR_SOCKET_ADDRESS_IS_BOUND_ERROR: return Errors::FND_netInvalidNetworkAddress;
        case PR_ADDRESS_IN_USE_ERROR: return Errors::FND_netAddressInUse;
        case PR_CONNECT_REFUSED_ERROR: return Errors::FND_netConnectionRefused;
        case PR_NETWORK_UNREACHABLE_ERROR: return Errors::FND_netNetworkInterfaceFailure;
        // These three all mean that the connection is gone, which JXFSocketConnection::report
        // turns into a disconnect rather than an error.
        case PR_NOT_CONNECTED_ERROR:
        case PR_CONNECT_RESET_ERROR:
        case PR_CONNECT_ABORTED_ERROR: return Errors::FND_netConnectionClosed;
        case PR_OPERATION_NOT_SUPPORTED_ERROR: return Errors::FND_commonNotSupported;
        default: return Errors::FND_commonUnknownError;
    }
}

void fail(JXFError& error, const void* code) {
    // The first failure is the cause, so later ones do not replace it.
    if (!error.failed()) error = JXFError(code);
}

// NSPR keeps one last error per thread, so this has to run before another NSPR call can change it.
void failWithLastError(JXFError& error) { fail(error, errorFor(PR_GetError())); }

std::optional<PRNetAddr> buildNetAddress(const JXFConstStringPtr& host, std::uint16_t port, JXFError& error) {
    if (!host || host->isEmpty()) fail(error, Errors::FND_netInvalidNetworkAddress);
    // An error from an earlier step stops here too, so an empty result always comes with a failed
    // error.
    if (error.failed()) return std::nullopt;

    const bool any = *host == JXFString("ADDR_ANY");
    const auto address =
        JXFHostEntry::convertToIPAddress(any ? JXFString::make("0.0.0.0") : JXFString::make(host), error);
    // The length of the binary form shows the kind of address; only IPv4 is accepted.
    if (!error.failed() && address->toBinary(nullptr, 0) != JXFIPAddress::ip4Length)
        fail(error, Errors::FND_netInvalidNetworkAddress);
    if (error.failed()) return std::nullopt;
    address->setPort(port);
    return jxf::toNetAddress(*address);
}

}  // namespace

JXFSharedPtr<JXFSocketImp> JXFSocketImp_NSPR::createSocketImp() { return jxfMake<JXFSocketImp_NSPR>(); }

JXFSocketImp_NSPR::~JXFSocketImp_NSPR() {
    shutdown();
    close();
}

// Each read or write can cause a new report. An owner that moves many blocks for one event would fill its run loop with
// them and starve everybody else, so events pass through this socket, which lets only one of a kind be queued.
void JXFSocketImp_NSPR::announce(const char* eventCode, JXFSharedPtr<JXFObject> data) {
    // Error events have no flag, so each one is posted.
    std::atomic<bool>* const queued = queuedFlag(eventCode);
    // Setting and testing in one atomic step lets only one of two threads post the event.
    if (queued && queued->exchange(true)) return;
    // If posting fails, no event will come to clear the flag, and this kind would stay blocked for
    // good.
    if (!postEvent(this, eventCode, std::move(data)) && queued) *queued = false;
}

std::atomic<bool>* JXFSocketImp_NSPR::queuedFlag(const char* eventCode) {
    return eventCode == ReadEvent ? &readQueued_ : eventCode == WriteEvent ? &writeQueued_ : nullptr;
}

void JXFSocketImp_NSPR::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (event->eventSource() == JXFWeakPtr<JXFEventEmitter>(this)) {
        // Cleared before the listener runs, because its reads and writes may call for the next
        // event, which would otherwise be dropped.
        if (std::atomic<bool>* const queued = queuedFlag(event->eventCode())) *queued = false;
        sendEvent(event);
    } else if (resolver_ && event->eventSource() == JXFWeakPtr<JXFDNSResolver>(resolver_)) {
        onAddress(*event);
    }
}

bool JXFSocketImp_NSPR::usable(JXFError& error) const {
    if (!descriptor_) fail(error, Errors::FND_commonUnknownError);
    return !error.failed();
}

void JXFSocketImp_NSPR::create(Type type, bool nonBlocking, JXFError& error) {
    if (type != TCP && type != UDP) fail(error, Errors::FND_commonInvalidParameter);
    if (error.failed()) return;
    // The object can be used again: an old descriptor and an unfinished lookup go first.
    close();
    adopt(type == TCP ? PR_NewTCPSocket() : PR_NewUDPSocket(), type, nonBlocking, error);
}

void JXFSocketImp_NSPR::adopt(PRFileDesc* descriptor, Type type, bool nonBlocking, JXFError& error) {
    // Takes ownership of the descriptor, which may be null after a failed creation or accept.
    // setNonBlocking then reports the error, so the callers need no check of their own.
    descriptor_ = descriptor;
    type_ = type;
    setNonBlocking(nonBlocking, error);
    // With an earlier error the new descriptor is closed again and does not leak.
    if (error.failed()) return close();
    // A program that the application starts would otherwise keep the connection open.
    PR_SetFDInheritable(descriptor_, PR_FALSE);
}

void JXFSocketImp_NSPR::setNonBlocking(bool nonBlocking, JXFError& error) {
    if (error.failed()) return;
    setOption({PR_SockOpt_Nonblocking, {.non_blocking = nonBlocking}}, error);
    // Changed only on success, as connect and accept rely on the mode that the descriptor really
    // has.
    if (!error.failed()) nonBlocking_ = nonBlocking;
}

void JXFSocketImp_NSPR::connect(const JXFConstStringPtr& host, std::uint16_t port, unsigned timeoutMs,
                                JXFError& error) {
    if (!host || host->isEmpty()) fail(error, Errors::FND_netInvalidNetworkAddress);
    if (!usable(error)) return;
    // A datagram socket has no connect event to wait for, so it must be ready when this returns.
    if (!nonBlocking_ || type_ == UDP) return connectToAddress(host, port, timeoutMs, error);

    // The lookup answers with a host only, so the port waits here for onAddress.
    pendingPort_ = port;
    resolver_ = jxfMake<JXFDNSResolver>();
    resolver_->setListener(this);
    resolver_->resolve(host);
}

void JXFSocketImp_NSPR::onAddress(const JXFEvent& answer) {
    resolver_.reset();
    // The resolver's own error data is handed on to the listener.
    if (answer.eventCode() != JXFDNSResolver::Success) return announce(ErrorEvent, answer.eventData());

    // The extended error type makes connectToAddress add the NSPR and system error codes for the
    // listener.
    JXFErrorEx error;
    connectToAddress(answer.eventData().dynamicCast<JXFString>(), pendingPort_, 0, error);
    if (error.failed())
        announce(ErrorEvent, jxfMake<JXFEventDataHolder<JXFErrorEx>>(error));
    else
        noteUse(writeCall);  // from now on the descriptor may be watched
}

void JXFSocketImp_NSPR::connectToAddress(const JXFConstStringPtr& host, std::uint16_t port, unsigned timeoutMs,
                                         JXFError& error) {
    const auto address = buildNetAddress(host, port, error);
    if (!address) return;
    // Zero means to wait without a limit, not to return at once.
    const PRIntervalTime limit = timeoutMs == 0 ? PR_INTERVAL_NO_TIMEOUT : PR_MillisecondsToInterval(timeoutMs);
    noteUse(connectingCall);
    // On a non-blocking socket "in progress" is the normal answer; connectStatus finds out later
    // how it ended.
    const bool started =
        PR_Connect(descriptor_, &*address, limit) == PR_SUCCESS || PR_GetError() == PR_IN_PROGRESS_ERROR;
    noteUse(connectedCall);
    if (started) return;

    // NSPR calls every failed blocking connect a reset, without asking the socket for the reason.
    if (const PRPollDesc failed{descriptor_, PR_POLL_WRITE, PR_POLL_ERR}; PR_GetError() == PR_CONNECT_RESET_ERROR)
        PR_GetConnectStatus(&failed);
    failWithLastError(error);
    // A caller that passes the plain error type gets the translated code alone.
    if (auto* detailed = dynamic_cast<JXFErrorEx*>(&error)) {
        detailed->setNsprErrorCode(PR_GetError());
        detailed->setNativeErrorCode(PR_GetOSError());
    }
}

JXFSocketImp::ConnectStatus JXFSocketImp_NSPR::connectStatus() {
    if (!descriptor_) return ConnectStatus::Failed;
    // The descriptor has not begun to connect yet, and asking about it would look like a failure.
    if (isResolving()) return ConnectStatus::InProgress;
    // PR_GetConnectStatus reads the flags that this poll fills in, so the poll has to come first.
    // It does not wait.
    PRPollDesc entry{descriptor_, PR_POLL_WRITE | PR_POLL_EXCEPT, 0};
    if (PR_Poll(&entry, 1, PR_INTERVAL_NO_WAIT) < 0) return ConnectStatus::Failed;
    if (PR_GetConnectStatus(&entry) == PR_SUCCESS) return ConnectStatus::Connected;
    if (PR_GetError() != PR_IN_PROGRESS_ERROR) return ConnectStatus::Failed;
    // The event that prompted the question came early; ask for the next.
    noteUse(readCall);
    noteUse(writeCall);
    return ConnectStatus::InProgress;
}

void JXFSocketImp_NSPR::bind(const JXFConstStringPtr& host, std::uint16_t port, JXFError& error) {
    if (!usable(error)) return;
    const auto address = buildNetAddress(host, port, error);
    if (address && PR_Bind(descriptor_, &*address) != PR_SUCCESS) failWithLastError(error);
}

void JXFSocketImp_NSPR::listen(int backlog, JXFError& error) {
    if (!usable(error)) return;
    // A backlog of -1 asks for the longest queue; the system cuts it down to its own limit.
    if (PR_Listen(descriptor_, backlog == -1 ? std::numeric_limits<int>::max() : backlog) != PR_SUCCESS)
        failWithLastError(error);
}

JXFSharedPtr<JXFSocketImp> JXFSocketImp_NSPR::accept() {
    if (!descriptor_) return {};
    JXFError error;
    const auto peer = jxfMake<JXFSocketImp_NSPR>();
    // The new socket takes over the listener's blocking mode. A failed accept gives a null
    // descriptor, which adopt turns into an error.
    peer->adopt(PR_Accept(descriptor_, nullptr, PR_INTERVAL_NO_TIMEOUT), TCP, nonBlocking_, error);
    // Reported even when nothing was accepted, so that the callback learns of every attempt.
    noteUse(acceptCall);
    if (error.failed()) return {};
    return peer;
}

void JXFSocketImp_NSPR::shutdown() {
    // Ends both directions but keeps the descriptor, which stays valid until close.
    if (descriptor_) PR_Shutdown(descriptor_, PR_SHUTDOWN_BOTH);
}

void JXFSocketImp_NSPR::close() {
    // Without this, a late answer would try to connect a socket that is already closed.
    resolver_.reset();
    // The member is null before the descriptor is closed, so a second close, as from the
    // destructor, does nothing.
    if (descriptor_) PR_Close(std::exchange(descriptor_, nullptr));
}

int JXFSocketImp_NSPR::poll(int flags, unsigned timeoutMs) {
    if (flags == 0 || !descriptor_) return 0;
    const auto translate = [](int given, int from, int to) { return (given & from) != 0 ? to : 0; };
    const int wanted = translate(flags, Readable, PR_POLL_READ) | translate(flags, Writable, PR_POLL_WRITE) |
                       translate(flags, Exception, PR_POLL_EXCEPT);
    PRPollDesc entry{descriptor_, static_cast<PRInt16>(wanted), 0};
    // A timeout and a failed poll both give 0, so callers cannot tell them apart.
    if (PR_Poll(&entry, 1, PR_MillisecondsToInterval(timeoutMs)) <= 0) return 0;
    // Errors and invalid descriptors are reported as Exception even if the caller did not ask for
    // it.
    return translate(entry.out_flags, PR_POLL_READ, Readable) | translate(entry.out_flags, PR_POLL_WRITE, Writable) |
           translate(entry.out_flags, PR_POLL_EXCEPT | PR_POLL_ERR | PR_POLL_NVAL, Exception);
}

void JXFSocketImp_NSPR::read(char* buffer, int length, int& bytesRead, JXFError& error) {
    if (!usable(error)) return;
    // With no room in the buffer the call is skipped, and its result of 0 is not taken for the end
    // of the stream.
    const int result = length > 0 ? PR_Recv(descriptor_, buffer, length, 0, PR_INTERVAL_NO_TIMEOUT) : 0;
    // An empty datagram, which anybody can send, is not the end of anything.
    if (result == 0 && length > 0 && type_ == TCP) fail(error, Errors::FND_fileReadPastEndOfFile);
    // A read that filled the buffer may have left more behind, but a reader that asks for exactly what it expects
    // fills it too: only bytes still waiting, or a read event already on its way, spare the kernel a look.
    const bool more = result == length && length > 0 && type_ == TCP && (readQueued_ || PR_Available(descriptor_) > 0);
    bytesRead = finishTransfer(result, more ? readAllCall : readCall, error);
}

void JXFSocketImp_NSPR::readFrom(char* buffer, int length, int& bytesRead, JXFStringPtr& fromHost,
                                 std::uint16_t& fromPort, JXFError& error) {
    if (!usable(error)) return;
    PRNetAddr sender{};
    // A negative length is treated as 0. Unlike read, this calls NSPR even then.
    const int result = PR_RecvFrom(descriptor_, buffer, std::max(length, 0), 0, &sender, PR_INTERVAL_NO_TIMEOUT);
    bytesRead = finishTransfer(result, readCall, error);
    // If nothing came, or the datagram was empty, the sender's host and port are left untouched.
    if (bytesRead == 0) return;
    const auto address = jxf::fromNetAddress(sender);
    fromHost = address->asString(false);
    fromPort = address->port();
}

void JXFSocketImp_NSPR::write(const char* buffer, int length, int& bytesWritten, JXFError& error) {
    if (!usable(error)) return;
    const int result = length > 0 ? PR_Send(descriptor_, buffer, length, 0, PR_INTERVAL_NO_TIMEOUT) : 0;
    // If 600 of 1000 bytes go out, this is a writeCall and the caller must send the other 400
    // later; only a complete write is a wroteAllCall.
    bytesWritten = finishTransfer(result, result == length && length > 0 ? wroteAllCall : writeCall, error);
}

void JXFSocketImp_NSPR::writeTo(const char* buffer, int length, int& bytesWritten, const JXFConstStringPtr& toHost,
                                std::uint16_t toPort, JXFError& error) {
    if (!usable(error)) return;
    const auto address = buildNetAddress(toHost, toPort, error);
    // buildNetAddress has already set the error.
    if (!address) return;
    const int result = PR_SendTo(descriptor_, buffer, std::max(length, 0), 0, &*address, PR_INTERVAL_NO_TIMEOUT);
    bytesWritten = finishTransfer(result, result == length && length > 0 ? wroteAllCall : writeCall, error);
}

int JXFSocketImp_NSPR::finishTransfer(int result, callType call, JXFError& error) {
    // A call that would block is no error: the caller sees 0 bytes and waits for an event. The
    // NSPR error has to be read before noteUse, whose callback may make NSPR calls of its own.
    if (result < 0 && PR_GetError() != PR_WOULD_BLOCK_ERROR) failWithLastError(error);
    noteUse(call);
    return std::max(result, 0);
}

void JXFSocketImp_NSPR::noteUse(callType call) {
    // The callback is read once, so that the test and the call use the same one. When it returns
    // true an event is due: a read event after readAllCall, a write event after the other calls.
    if (const SocketUsedCallback callback = usedCallback_; callback && callback(descriptor_, call))
        announce(call == readAllCall ? ReadEvent : WriteEvent);
}

void JXFSocketImp_NSPR::unsupportedOperation() { throw JXFAbortException(); }

// NSPR's two name queries have the same signature, so both ends share one helper that takes the
// query as a parameter.
JXFSharedPtr<JXFIPAddress> JXFSocketImp_NSPR::localAddress(JXFError& error) { return address(PR_GetSockName, error); }

JXFSharedPtr<JXFIPAddress> JXFSocketImp_NSPR::remoteAddress(JXFError& error) { return address(PR_GetPeerName, error); }

JXFSharedPtr<JXFIPAddress> JXFSocketImp_NSPR::address(PRStatus (*query)(PRFileDesc*, PRNetAddr*),
                                                      JXFError& error) const {
    // A missing descriptor is reported as a wrong connection state here, not as the unknown error
    // that usable gives.
    if (!descriptor_) fail(error, Errors::FND_netInvalidConnectionState);
    if (error.failed()) return {};
    PRNetAddr result{};
    if (query(descriptor_, &result) == PR_SUCCESS) return jxf::fromNetAddress(result);
    failWithLastError(error);
    return {};
}

void JXFSocketImp_NSPR::setOption(const PRSocketOptionData& option, JXFError& error) {
    if (!descriptor_)
        fail(error, Errors::FND_commonUnknownError);
    else if (PR_SetSocketOption(descriptor_, &option) != PR_SUCCESS)
        failWithLastError(error);
}

PRSocketOptionData JXFSocketImp_NSPR::option(PRSockOption name, JXFError& error) const {
    // Starts zeroed, so a query that fails, or is not made for want of a descriptor, reads as
    // "off" or 0.
    PRSocketOptionData data{name, {.linger = {}}};
    if (descriptor_ && PR_GetSocketOption(descriptor_, &data) != PR_SUCCESS) failWithLastError(error);
    return data;
}

PRSocketOptionData JXFSocketImp_NSPR::option(PRSockOption name) const {
    // For the getters that have no way to report an error; they return the zeroed value instead.
    JXFError ignored;
    return option(name, ignored);
}

void JXFSocketImp_NSPR::setReuseAddr(bool on, JXFError& error) {
    if (usable(error)) setOption({PR_SockOpt_Reuseaddr, {.reuse_addr = on}}, error);
}

bool JXFSocketImp_NSPR::reuseAddr() { return option(PR_SockOpt_Reuseaddr).value.reuse_addr; }

void JXFSocketImp_NSPR::setReusePort(bool, JXFError& error) { usable(error); }

bool JXFSocketImp_NSPR::reusePort() { return option(PR_SockOpt_Reuseport).value.reuse_port; }

void JXFSocketImp_NSPR::setExclusiveAddrUse(bool, JXFError& error) { usable(error); }

void JXFSocketImp_NSPR::setLinger(bool on, unsigned time, JXFError& error) {
    if (usable(error)) setOption({PR_SockOpt_Linger, {.linger = {on, time}}}, error);
}

bool JXFSocketImp_NSPR::linger(unsigned& time) {
    JXFError error;
    const PRLinger setting = option(PR_SockOpt_Linger, error).value.linger;
    // option says nothing about a missing descriptor, so it is checked here. On failure time keeps
    // its old value.
    if (!usable(error)) return false;
    time = setting.linger;
    return setting.polarity;
}

void JXFSocketImp_NSPR::setRecvBufferSize(unsigned size, JXFError& error) {
    // setOption reports a missing descriptor itself, so this setter and the ones below do without
    // usable.
    setOption({PR_SockOpt_RecvBufferSize, {.recv_buffer_size = size}}, error);
}

unsigned JXFSocketImp_NSPR::recvBufferSize(JXFError& error) {
    // A result of 0 comes with a failed query; the error tells why.
    return static_cast<unsigned>(option(PR_SockOpt_RecvBufferSize, error).value.recv_buffer_size);
}

void JXFSocketImp_NSPR::setSendBufferSize(unsigned size, JXFError& error) {
    setOption({PR_SockOpt_SendBufferSize, {.send_buffer_size = size}}, error);
}

unsigned JXFSocketImp_NSPR::sendBufferSize(JXFError& error) {
    return static_cast<unsigned>(option(PR_SockOpt_SendBufferSize, error).value.send_buffer_size);
}

void JXFSocketImp_NSPR::setNoDelay(bool on, JXFError& error) {
    // Turns off the gathering of small writes into larger packets, which lowers delay at the price
    // of more packets.
    setOption({PR_SockOpt_NoDelay, {.no_delay = on}}, error);
}

bool JXFSocketImp_NSPR::noDelay(JXFError& error) { return option(PR_SockOpt_NoDelay, error).value.no_delay; }

void JXFSocketImp_NSPR::setKeepAlive(bool on, JXFError& error) {
    // Lets the system probe an idle connection, so that a vanished peer is noticed even when
    // nothing is sent.
    setOption({PR_SockOpt_Keepalive, {.keep_alive = on}}, error);
}

bool JXFSocketImp_NSPR::keepAlive(JXFError& error) { return option(PR_SockOpt_Keepalive, error).value.keep_alive; }
