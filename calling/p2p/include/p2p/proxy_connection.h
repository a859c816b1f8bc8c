// TCP sockets that reach their destination through a proxy. `connect` opens the socket and registers it; the receiver
// then gets `connected` once the tunnel stands, or `removed` (possibly twice) when it cannot be had. A handshake has no
// timer of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "p2p/socket.h"
#include "rmp/proxy_info.h"

/// A non-blocking TCP socket that goes the way `proxy` says and reports to `receiver`, ready for an event-driven
/// `connect` and then `P2PCENetManager::startProcessing`. `ok` is cleared, and `connect` will fail, when there is none
/// to be had; the result is never null.
std::unique_ptr<P2PCESocketImp_NSPR> makeStreamSocket(const proxy_info& proxy, IP2PCEGenericCB& receiver,
                                                      P2PCENetManager& manager, bool& ok);

/// What the two kinds of tunnel share.
class P2PCEProxyConnection : public P2PCESocketImp_NSPR {
public:
    /// Unless `eventDriven`, the whole handshake runs inside the call, its replies within the time-out together.
    void connect(const P2PCEAddress& destination, bool eventDriven, bool& ok, int timeoutMs = noTimeout) override;
    void shutdown() override;

    bool isConnected() const { return phase_ == Phase::open; }
    /// "host:port" while the tunnel is open, else empty.
    std::string localAddress();
    std::string remoteAddress() const;

protected:
    enum class Step { failed, more, done };

    /// `receiver` and `manager` are not owned and may be null.
    P2PCEProxyConnection(const char* connectName, std::string proxyHost, std::uint16_t proxyPort,
                         IP2PCEGenericCB* receiver, P2PCENetManager* manager);

    /// Sends the first request.
    virtual Step begin() = 0;
    /// How many more bytes the reply that begins with `reply` is sure to have; 0 when it is complete.
    virtual std::size_t bytesMissing(p2p::byte_view reply) const = 0;
    virtual Step handleReply(p2p::byte_view reply) = 0;
    /// Logs that the reply never came: `result` is the read's.
    virtual void logReadFailure(int result, bool timedOut) const = 0;

    bool sendWhole(p2p::byte_view request) { return send(request) == std::ssize(request); }
    /// Logs the error line.
    static Step fail(const char* function, const char* reason);

    std::string proxyHost_;
    std::uint16_t proxyPort_;
    P2PCEAddress destination_{};

private:
    enum class Phase { idle, connecting, handshaking, open };

    void notify(P2PCEEvent event) override;
    Step startHandshake();
    Step readReplies(bool blocking, int timeoutMs);

    const char* connectName_;
    P2PCENetManager* netManager_;
    std::atomic<Phase> phase_ = Phase::idle;
    std::vector<std::uint8_t> reply_;
};

/// SOCKS 5, with a user name and password when the proxy asks for them, or SOCKS 4.
class P2PCESOCKSConnection : public P2PCEProxyConnection {
public:
    P2PCESOCKSConnection(std::string proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* receiver,
                         P2PCENetManager* manager);

    /// Each refuses more than 255 bytes and then keeps the earlier value.
    void setUsername(const std::string& name, bool& ok);
    void setPassword(const std::string& password, bool& ok);
    void setSocks5(bool socks5) { socks5_ = socks5; }

private:
    enum class Awaiting { method, authentication, tunnel };

    Step begin() override;
    std::size_t bytesMissing(p2p::byte_view reply) const override;
    Step handleReply(p2p::byte_view reply) override;
    void logReadFailure(int result, bool timedOut) const override;

    Step sendHello();
    Step handleHelloResponse(std::uint8_t method);
    Step sendAuth();
    Step sendConnect();

    bool socks5_ = true;
    std::string username_;
    std::string password_;
    Awaiting awaiting_ = Awaiting::method;
};

/// An HTTP CONNECT tunnel, without credentials. A proxy in the user's system settings wins over the one given.
class P2PCEHTTPSConnection : public P2PCEProxyConnection {
public:
    P2PCEHTTPSConnection(std::string proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* receiver,
                         P2PCENetManager* manager);

    void connect(const P2PCEAddress& destination, bool eventDriven, bool& ok, int timeoutMs = noTimeout) override;

private:
    Step begin() override;
    std::size_t bytesMissing(p2p::byte_view reply) const override;
    Step handleReply(p2p::byte_view reply) override;
    void logReadFailure(int result, bool timedOut) const override;
};

/// Replaces the host and port with the proxy that the user's system settings name for `url`, if any.
void getProxyForUrl(const std::string& url, std::string& host, std::uint16_t& port);
/// Reads the first entry of a text such as "http=proxy:3128;https=other:443".
void parseProxyString(std::string_view text, std::string& host, std::uint16_t& port);
