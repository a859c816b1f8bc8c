#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>

#include "brisk/socket.h"
#include "p2p/bytes.h"
#include "p2p/callbacks.h"

class P2PCENetManager;

using P2PCEAddress = brisk::socket::address;

/// The host text that stands for every local address.
inline constexpr const char* anyLocalAddress = "ADDR_ANY";

/// Takes "ADDR_ANY", dotted text or a name, whose lookup blocks for up to five seconds. Nothing when it has no address.
std::optional<P2PCEAddress> textToAddress(const std::string& host, std::uint16_t port);
/// Takes dotted text only: four decimal numbers, without leading zeros.
std::optional<P2PCEAddress> dottedToAddress(const std::string& host, std::uint16_t port);
/// Dotted text and a port at which one host can be reached: neither nobody (0.x.y.z or port 0), nor a group, nor
/// everybody.
std::optional<P2PCEAddress> unicastAddress(const std::string& host, std::uint16_t port);
/// The dotted text alone.
std::string addressToText(const P2PCEAddress& address);
/// "host:port".
std::string endpointText(const std::string& host, std::uint16_t port);
std::string endpointText(const P2PCEAddress& address);

/// The engine's UDP or TCP socket.
///
/// A registered socket belongs to its network manager's thread: close or destroy it there, or after that manager's
/// `shutdown`. Any thread may send on it or shut it down at any time.
///
/// `initialize`, `connect`, `bind` and `setReuseAddr` do nothing when `ok` is already false and clear it on failure.
/// The other option calls set it to their outcome.
class P2PCESocketImp_NSPR {
public:
    enum class Type { tcp = 1, udp = 2 };
    enum class State { created, initialised, bound, connecting, connected, closed };
    /// What a poll found. The first three are also the bits of `poll`'s mask.
    enum Readiness { readable = 1, writable = 16, exceptional = 256, removed = 257 };

    static constexpr int noTimeout = -1;

    P2PCESocketImp_NSPR() = default;
    P2PCESocketImp_NSPR(const P2PCESocketImp_NSPR&) = delete;
    P2PCESocketImp_NSPR& operator=(const P2PCESocketImp_NSPR&) = delete;
    virtual ~P2PCESocketImp_NSPR();

    /// Sets who is told of the socket's events; not owned. Without one they are ignored.
    void setCallback(IP2PCEGenericCB* receiver) { receiver_ = receiver; }

    void initialize(Type type, bool nonBlocking, bool& ok);
    void bind(const std::string& host, std::uint16_t port, bool& ok);
    /// On a non-blocking TCP socket `ok` only says that the attempt has begun; the outcome is an event.
    /// `eventDriven` matters to proxy connections alone, which open their socket here.
    virtual void connect(const P2PCEAddress& address, bool eventDriven, bool& ok, int timeoutMs = noTimeout);
    /// Ends both directions and any blocked call. The manager then drops the socket with the event `removed`.
    virtual void shutdown();
    /// Leaves the manager at once and without an event, and forgets the descriptor and the receiver.
    void close();

    /// All three bits when anything in `wanted` is ready, else 0.
    int poll(int wanted, int timeoutMs);
    /// The byte count; 0 on time-out; negative when the peer has closed or on an error.
    int read(p2p::byte_span buffer, int timeoutMs, int flags = 0);
    /// These four give the byte count or -1. `recv` gives 0 at the end of a stream.
    int recv(p2p::byte_span buffer);
    int recvFrom(p2p::byte_span buffer, P2PCEAddress& sender);
    int send(p2p::byte_view data);
    int sendTo(p2p::byte_view data, const P2PCEAddress& destination);
    /// The datagrams that wait, up to the count given, with one system call; see `brisk::socket::recv_burst`.
    int recvBurst(std::span<brisk::socket::datagram> datagrams);

    /// NSPR's code for the last failure on the calling thread.
    static int lastError();
    /// Whether that failure only meant "not now".
    static bool wouldBlock();

    void setReuseAddr(bool on, bool& ok);
    bool reuseAddr(bool& ok);
    void setRecvBufferSize(int size, bool& ok);
    int recvBufferSize(bool& ok);
    void setSendBufferSize(int size, bool& ok);
    int sendBufferSize(bool& ok);
    void setNoDelay(bool on, bool& ok);
    bool noDelay(bool& ok);
    void setKeepAlive(bool on, bool& ok);
    bool keepAlive(bool& ok);

    /// Leaves both untouched on failure.
    void getLocalAddress(std::string& host, std::uint16_t& port);
    State state() const { return state_; }
    bool isOpen();

protected:
    /// Hands an event to the receiver.
    virtual void notify(P2PCEEvent event);

private:
    friend class P2PCENetManager;

    void onReadiness(Readiness readiness);
    bool wantsWritable() const;
    bool hasPeer();
    void takePendingError();
    bool setNonBlocking();

    template <class Call>
    int withDescriptor(Call call);
    template <class Call>
    bool option(const char* function, const char* failure, Call call);

    /// Shared by every call that uses the descriptor, so that `close` cannot pull it from under a sender.
    std::shared_mutex descriptorLock_;
    PRFileDesc* descriptor_ = nullptr;
    Type type_ = Type::tcp;
    std::atomic<State> state_ = State::created;
    std::atomic<bool> shutDown_ = false;
    std::atomic<IP2PCEGenericCB*> receiver_ = nullptr;
    std::atomic<P2PCENetManager*> manager_ = nullptr;
};
