#include <array>

#include "common.h"
#include "p2p/proxy_connection.h"

using p2p::logger;

namespace {

constexpr std::uint8_t version4 = 4;
constexpr std::uint8_t version5 = 5;
constexpr std::uint8_t authenticationVersion = 1;
constexpr std::uint8_t connectCommand = 1;

constexpr std::uint8_t methodNone = 0x00;
constexpr std::uint8_t methodPassword = 0x02;
constexpr std::uint8_t methodRefused = 0xFF;

constexpr std::uint8_t granted4 = 0x5A;
constexpr std::uint8_t granted5 = 0x00;

constexpr std::uint8_t addressIPv4 = 1;
constexpr std::uint8_t addressName = 3;
constexpr std::uint8_t addressIPv6 = 4;

constexpr std::size_t maxCredentialSize = 255;
constexpr std::size_t shortReplySize = 2;
constexpr std::size_t tunnelReplySize4 = 8;

using Request = std::array<std::uint8_t, 3 + 2 * maxCredentialSize>;

// Version, status, a reserved byte and the address type; then an address of that type and a port.
std::size_t tunnelReplySize5(p2p::byte_view reply) {
    constexpr std::size_t head = 4;
    constexpr std::size_t port = 2;
    if (reply.size() < shortReplySize || reply[1] != granted5) return shortReplySize;
    if (reply.size() <= head) return head + 1;
    if (reply[3] == addressName) return head + 1 + reply[head] + port;
    return head + (reply[3] == addressIPv6 ? 16 : 4) + port;
}

void setCredential(std::string& stored, const std::string& value, const char* function, bool& ok) {
    if (!ok) return;
    ok = value.size() <= maxCredentialSize;
    if (ok) {
        stored = value;
    } else {
        logger(function).error("refused: %zu bytes, at most %zu fit", value.size(), maxCredentialSize);
    }
}

}  // namespace

P2PCESOCKSConnection::P2PCESOCKSConnection(std::string proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* receiver,
                                           P2PCENetManager* manager)
    : P2PCEProxyConnection("P2PCESOCKSConnection::connect", std::move(proxyHost), proxyPort, receiver, manager) {}

void P2PCESOCKSConnection::setUsername(const std::string& name, bool& ok) {
    setCredential(username_, name, "P2PCESOCKSConnection::setUsername", ok);
}

void P2PCESOCKSConnection::setPassword(const std::string& password, bool& ok) {
    setCredential(password_, password, "P2PCESOCKSConnection::setPassword", ok);
}

P2PCEProxyConnection::Step P2PCESOCKSConnection::begin() { return socks5_ ? sendHello() : sendConnect(); }

std::size_t P2PCESOCKSConnection::bytesMissing(p2p::byte_view reply) const {
    if (awaiting_ != Awaiting::tunnel) return shortReplySize - reply.size();
    return (socks5_ ? tunnelReplySize5(reply) : tunnelReplySize4) - reply.size();
}

P2PCEProxyConnection::Step P2PCESOCKSConnection::handleReply(p2p::byte_view reply) {
    const std::uint8_t status = reply[1];
    switch (awaiting_) {
        case Awaiting::method: return handleHelloResponse(status);
        case Awaiting::authentication:
            if (status == granted5) return sendConnect();
            return fail("P2PCESOCKSConnection::handleAuthResponse", "AUTH FAILED");
        case Awaiting::tunnel: break;
    }
    if (status == (socks5_ ? granted5 : granted4)) return Step::done;
    return fail("P2PCESOCKSConnection::handleConnectResponse", "CONNECT  FAILED");
}

void P2PCESOCKSConnection::logReadFailure(int, bool timedOut) const {
    static constexpr std::pair<const char*, const char*> lines[] = {
        {"P2PCESOCKSConnection::handleHelloResponse", "FAILED TO PARSE PROXY RESPONSE"},
        {"P2PCESOCKSConnection::handleAuthResponse", "AUTH RESPONSE FAILED"},
        {"P2PCESOCKSConnection::handleConnectResponse", "CONNECT  FAILED"},
    };
    const auto [function, text] = lines[static_cast<int>(awaiting_)];
    fail(function, timedOut ? "TIMEOUT" : text);
}

P2PCEProxyConnection::Step P2PCESOCKSConnection::sendHello() {
    Request buffer;
    p2p::byte_writer hello(buffer);
    hello.u8(version5).u8(username_.empty() ? 1 : 2).u8(methodNone);
    if (!username_.empty()) hello.u8(methodPassword);
    awaiting_ = Awaiting::method;
    if (sendWhole(hello.written())) return Step::more;
    return fail("P2PCESOCKSConnection::sendHello", "FAILED TO SEND PROXY CONN STRING");
}

P2PCEProxyConnection::Step P2PCESOCKSConnection::handleHelloResponse(std::uint8_t method) {
    constexpr const char* function = "P2PCESOCKSConnection::handleHelloResponse";
    if (method == methodRefused) return fail(function, "FAILED TO PARSE PROXY RESPONSE");
    if (method != methodPassword) return sendConnect();
    return username_.empty() ? fail(function, "AUTHENTICATION REQUIRED") : sendAuth();
}

// In one piece: common proxies take each message from a single read.
P2PCEProxyConnection::Step P2PCESOCKSConnection::sendAuth() {
    Request buffer;
    p2p::byte_writer request(buffer);
    request.u8(authenticationVersion);
    request.u8(username_.size()).put(p2p::as_bytes(username_));
    request.u8(password_.size()).put(p2p::as_bytes(password_));
    awaiting_ = Awaiting::authentication;
    const int sent = send(request.written());
    if (sent == std::ssize(request.written())) return Step::more;
    return fail("P2PCESOCKSConnection::sendAuth", sent <= 0 ? "FAILED TO SEND AUTH" : "FAILED TO SEND AUTH RESPONSE");
}

P2PCEProxyConnection::Step P2PCESOCKSConnection::sendConnect() {
    Request buffer;
    p2p::byte_writer request(buffer);
    if (socks5_) {
        request.u8(version5).u8(connectCommand).u8(0).u8(addressIPv4).u32(destination_.ip).u16(destination_.port);
    } else {
        request.u8(version4).u8(connectCommand).u16(destination_.port).u32(destination_.ip).u8(0);
    }
    awaiting_ = Awaiting::tunnel;
    return sendWhole(request.written()) ? Step::more : fail("P2PCESOCKSConnection::sendConnect", "CONNECT SEND FAILED");
}
