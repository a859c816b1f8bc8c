#include "p2p/socket.h"

#include <prerror.h>

#include <mutex>
#include <utility>

#include "common.h"
#include "p2p/net_manager.h"

using p2p::logger;
namespace net = brisk::socket;

namespace {

const char* classify(PRErrorCode error) {
    switch (error) {
        case PR_IO_TIMEOUT_ERROR:
        case PR_CONNECT_TIMEOUT_ERROR: return "*** ERROR netConnectionTimeout";
        case PR_ADDRESS_NOT_AVAILABLE_ERROR:
        case PR_ADDRESS_NOT_SUPPORTED_ERROR:
        case PR_BAD_ADDRESS_ERROR:
        case PR_SOCKET_ADDRESS_IS_BOUND_ERROR: return "*** ERROR netInvalidNetworkAddress";
        case PR_NOT_CONNECTED_ERROR:
        case PR_CONNECT_RESET_ERROR:
        case PR_CONNECT_ABORTED_ERROR: return "*** ERROR NetworkConnectionClosed";
        case PR_ADDRESS_IN_USE_ERROR: return "*** ERROR netAddressInUse";
        case PR_CONNECT_REFUSED_ERROR: return "*** ERROR netConnectionRefused";
        case PR_NETWORK_UNREACHABLE_ERROR: return "*** ERROR netNetworkInterfaceFailure";
        default: return "unhandled NSPR network result";
    }
}

void printP2PErrorForNSPRError() {
    constexpr scribo::writer log = logger("P2PCESocketImp_NSPR::printP2PErrorForNSPRError");
    const PRErrorCode error = PR_GetError();
    log.error("*** ERROR = %d", error);
    log.error("%s", classify(error));
}

int failWith(PRErrorCode error) {
    PR_SetError(error, 0);
    return PR_FAILURE;
}

int sizeOf(p2p::byte_view bytes) { return static_cast<int>(bytes.size()); }

}  // namespace

template <class Call>
int P2PCESocketImp_NSPR::withDescriptor(Call call) {
    const std::shared_lock lock(descriptorLock_);
    return descriptor_ ? static_cast<int>(call(descriptor_)) : failWith(PR_BAD_DESCRIPTOR_ERROR);
}

template <class Call>
bool P2PCESocketImp_NSPR::option(const char* function, const char* failure, Call call) {
    if (!isOpen()) return false;
    if (withDescriptor(call) == PR_SUCCESS) return true;
    logger(function).error("%s", failure);
    printP2PErrorForNSPRError();
    return false;
}

P2PCESocketImp_NSPR::~P2PCESocketImp_NSPR() {
    P2PCESocketImp_NSPR::shutdown();
    close();
}

bool P2PCESocketImp_NSPR::isOpen() {
    const std::shared_lock lock(descriptorLock_);
    return descriptor_ != nullptr;
}

void P2PCESocketImp_NSPR::initialize(Type type, bool nonBlocking, bool& ok) {
    constexpr scribo::writer log = logger("P2PCESocketImp_NSPR::initialize");
    ok = ok && !isOpen();
    if (!ok) return;
    {
        const std::lock_guard lock(descriptorLock_);
        descriptor_ = type == Type::tcp ? net::open_tcp() : net::open_udp();
        ok = descriptor_ != nullptr;
    }
    if (!ok) return log.error("Error allocating socket");
    if (nonBlocking && !setNonBlocking()) {
        close();
        ok = false;
        return log.error("Error setting socket to non-blocking");
    }
    type_ = type;
    shutDown_ = false;
    state_ = State::initialised;
}

void P2PCESocketImp_NSPR::bind(const std::string& host, std::uint16_t port, bool& ok) {
    if (!ok) return;
    // On UDP, reuse would let two sockets hold the same port and take each other's packets.
    if (type_ == Type::tcp) setReuseAddr(true, ok);
    const auto address = textToAddress(host, port);
    ok = ok && address && withDescriptor([&](auto* fd) { return net::bind(fd, *address); }) == PR_SUCCESS;
    if (!ok) return logger("P2PCESocketImp_NSPR::bind").debug("bind failure");
    state_ = State::bound;
}

void P2PCESocketImp_NSPR::connect(const P2PCEAddress& address, bool, bool& ok, int timeoutMs) {
    if (!ok) return;
    const int status = withDescriptor([&](auto* fd) -> int {
        if (shutDown_) return failWith(PR_SOCKET_SHUTDOWN_ERROR);
        // The system would take address 0 for this machine.
        return address.ip == 0 ? failWith(PR_BAD_ADDRESS_ERROR) : net::connect(fd, address, timeoutMs);
    });
    if (status == PR_SUCCESS || type_ == Type::tcp)
        state_ = status == PR_SUCCESS ? State::connected : State::connecting;
    if (status == PR_SUCCESS || lastError() == PR_IN_PROGRESS_ERROR) return;
    printP2PErrorForNSPRError();
    logger("P2PCESocketImp_NSPR::connect").error("connection failure");
    ok = false;
}

void P2PCESocketImp_NSPR::shutdown() {
    constexpr scribo::writer log = logger("P2PCESocketImp_NSPR::shutdown");
    log.debug("shutdown called for socket=%p", static_cast<void*>(this));
    state_ = State::closed;
    if (shutDown_.exchange(true)) return;
    const bool failed = withDescriptor([](auto* fd) { return net::shutdown(fd); }) != PR_SUCCESS;
    if (failed && lastError() != PR_NOT_CONNECTED_ERROR && isOpen()) log.error("Error in brisk::socket::Shutdown");
    if (P2PCENetManager* manager = manager_) manager->registryChanged();
}

void P2PCESocketImp_NSPR::close() {
    constexpr scribo::writer log = logger("P2PCESocketImp_NSPR::close");
    log.debug("close called for socket=%p", static_cast<void*>(this));
    if (P2PCENetManager* manager = manager_.exchange(nullptr)) manager->forget(*this);
    state_ = State::closed;

    const std::lock_guard lock(descriptorLock_);
    if (!descriptor_) return;
    if (net::close(std::exchange(descriptor_, nullptr)) != PR_SUCCESS) log.error("Error in brisk::socket::Close");
    receiver_ = nullptr;
}

int P2PCESocketImp_NSPR::poll(int wanted, int timeoutMs) {
    const auto flags =
        static_cast<PRInt16>((wanted & readable ? PR_POLL_READ : 0) | (wanted & writable ? PR_POLL_WRITE : 0) |
                             (wanted & exceptional ? PR_POLL_EXCEPT : 0));
    if (flags == 0) return 0;
    const int ready = withDescriptor([&](auto* fd) {
        PRPollDesc entry{fd, flags, 0};
        return net::poll(&entry, 1, timeoutMs);
    });
    return ready > 0 ? readable | writable | exceptional : 0;
}

int P2PCESocketImp_NSPR::read(p2p::byte_span buffer, int timeoutMs, int flags) {
    const int result =
        withDescriptor([&](auto* fd) { return net::recv(fd, buffer.data(), sizeOf(buffer), flags, timeoutMs); });
    if (result == 0) {
        logger("P2PCESocketImp_NSPR::read").debug("read returned 0 for socket=%p", static_cast<void*>(this));
        return -1;
    }
    return result < 0 && lastError() == PR_IO_TIMEOUT_ERROR ? 0 : result;
}

int P2PCESocketImp_NSPR::recv(p2p::byte_span buffer) {
    return withDescriptor([&](auto* fd) { return net::recv(fd, buffer.data(), sizeOf(buffer), 0, noTimeout); });
}

int P2PCESocketImp_NSPR::recvFrom(p2p::byte_span buffer, P2PCEAddress& sender) {
    sender = {};
    return withDescriptor(
        [&](auto* fd) { return net::recv_from(fd, buffer.data(), sizeOf(buffer), 0, sender, noTimeout); });
}

int P2PCESocketImp_NSPR::recvBurst(std::span<net::datagram> datagrams) {
    return withDescriptor(
        [&](auto* fd) { return net::recv_burst(fd, datagrams.data(), static_cast<int>(datagrams.size())); });
}

int P2PCESocketImp_NSPR::send(p2p::byte_view data) {
    return withDescriptor([&](auto* fd) { return net::send(fd, data.data(), sizeOf(data), 0, noTimeout); });
}

int P2PCESocketImp_NSPR::sendTo(p2p::byte_view data, const P2PCEAddress& destination) {
    if (destination.ip == 0) return failWith(PR_BAD_ADDRESS_ERROR);
    return withDescriptor(
        [&](auto* fd) { return net::send_to(fd, data.data(), sizeOf(data), 0, destination, noTimeout); });
}

int P2PCESocketImp_NSPR::lastError() { return PR_GetError(); }

bool P2PCESocketImp_NSPR::wouldBlock() { return lastError() == PR_WOULD_BLOCK_ERROR; }

bool P2PCESocketImp_NSPR::setNonBlocking() {
    bool on = false;
    const bool set = option("P2PCESocketImp_NSPR::setNonBlocking", "Error setting non-blocking", [&](auto* fd) {
        return net::set_nonblocking(fd, true) == PR_SUCCESS ? net::get_nonblocking(fd, on) : PR_FAILURE;
    });
    return set && on;
}

void P2PCESocketImp_NSPR::setReuseAddr(bool on, bool& ok) {
    ok = ok && option("P2PCESocketImp_NSPR::setReuseAddr", "Error setting reuse address",
                      [&](auto* fd) { return net::set_reuse_addr(fd, on); });
}

bool P2PCESocketImp_NSPR::reuseAddr(bool& ok) {
    bool on = false;
    ok = option("P2PCESocketImp_NSPR::reuseAddr", "Error getting reuse addr",
                [&](auto* fd) { return net::get_reuse_addr(fd, on); });
    return on;
}

void P2PCESocketImp_NSPR::setRecvBufferSize(int size, bool& ok) {
    ok = option("P2PCESocketImp_NSPR::setRecvBufferSize", "Error setting receive buffer size",
                [&](auto* fd) { return net::set_recv_buffer_size(fd, size); });
}

int P2PCESocketImp_NSPR::recvBufferSize(bool& ok) {
    int size = 0;
    ok = option("P2PCESocketImp_NSPR::recvBufferSize", "Error getting receive buffer size",
                [&](auto* fd) { return net::get_recv_buffer_size(fd, size); });
    return size;
}

void P2PCESocketImp_NSPR::setSendBufferSize(int size, bool& ok) {
    ok = option("P2PCESocketImp_NSPR::setSendBufferSize", "Error setting send buffer size",
                [&](auto* fd) { return net::set_send_buffer_size(fd, size); });
}

int P2PCESocketImp_NSPR::sendBufferSize(bool& ok) {
    int size = 0;
    ok = option("P2PCESocketImp_NSPR::sendBufferSize", "Error getting send buffer size",
                [&](auto* fd) { return net::get_send_buffer_size(fd, size); });
    return size;
}

void P2PCESocketImp_NSPR::setNoDelay(bool on, bool& ok) {
    ok = option("P2PCESocketImp_NSPR::setNoDelay", "Error setting no delay",
                [&](auto* fd) { return net::set_no_delay(fd, on); });
}

bool P2PCESocketImp_NSPR::noDelay(bool& ok) {
    bool on = false;
    ok = option("P2PCESocketImp_NSPR::noDelay", "Error getting no delay",
                [&](auto* fd) { return net::get_no_delay(fd, on); });
    return on;
}

void P2PCESocketImp_NSPR::setKeepAlive(bool on, bool& ok) {
    ok = option("P2PCESocketImp_NSPR::setKeepAlive", "Error setting keep alive",
                [&](auto* fd) { return net::set_keep_alive(fd, on); });
}

bool P2PCESocketImp_NSPR::keepAlive(bool& ok) {
    bool on = false;
    ok = option("P2PCESocketImp_NSPR::keepAlive", "Error getting keep alive",
                [&](auto* fd) { return net::get_keep_alive(fd, on); });
    return on;
}

void P2PCESocketImp_NSPR::getLocalAddress(std::string& host, std::uint16_t& port) {
    P2PCEAddress local{};
    if (withDescriptor([&](auto* fd) { return net::get_sock_name(fd, local); }) != PR_SUCCESS) return;
    host = addressToText(local);
    port = local.port;
}

void P2PCESocketImp_NSPR::notify(P2PCEEvent event) {
    if (IP2PCEGenericCB* receiver = receiver_) receiver->processEvent(*this, event);
}

void P2PCESocketImp_NSPR::onReadiness(Readiness readiness) {
    if (readiness == removed) return notify(P2PCEEvent::removed);
    // A connection attempt that failed at once leaves a socket that polls as writable.
    const bool connecting = state_ == State::connecting;
    if (readiness == exceptional || (connecting && !hasPeer())) {
        takePendingError();
        return notify(state_ == State::connected ? P2PCEEvent::disconnected : P2PCEEvent::error);
    }
    if (connecting) {
        state_ = State::connected;
        notify(P2PCEEvent::connected);
    } else if (readiness == readable) {
        notify(P2PCEEvent::readable);
    }
}

bool P2PCESocketImp_NSPR::wantsWritable() const {
    return type_ == Type::tcp && (state_ == State::initialised || state_ == State::connecting);
}

bool P2PCESocketImp_NSPR::hasPeer() {
    PRNetAddr peer;
    return withDescriptor([&](auto* fd) { return PR_GetPeerName(fd, &peer); }) == PR_SUCCESS;
}

// Until it is read, the error ends every poll at once. Reading also makes it `lastError`.
void P2PCESocketImp_NSPR::takePendingError() {
    std::uint8_t byte = 0;
    withDescriptor([&](auto* fd) { return net::recv(fd, &byte, 1, PR_MSG_PEEK, 0); });
}
