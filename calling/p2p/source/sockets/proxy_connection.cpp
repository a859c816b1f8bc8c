#include "p2p/proxy_connection.h"

#include <utility>

#include "common.h"
#include "p2p/net_manager.h"
#include "quib/sys/clock.h"

using p2p::logger;

std::unique_ptr<P2PCESocketImp_NSPR> makeStreamSocket(const proxy_info& proxy, IP2PCEGenericCB& receiver,
                                                      P2PCENetManager& manager, bool& ok) {
    if (proxy.type == VOKLA_PROXY_SOCKS4 || proxy.type == VOKLA_PROXY_SOCKS5) {
        auto socks = std::make_unique<P2PCESOCKSConnection>(proxy.address, proxy.port, &receiver, &manager);
        // Refused credentials are logged; the proxy may well not ask for any.
        bool accepted = true;
        socks->setUsername(proxy.user, accepted);
        socks->setPassword(proxy.password, accepted);
        socks->setSocks5(proxy.type == VOKLA_PROXY_SOCKS5);
        return socks;
    }
    if (proxy.type == VOKLA_PROXY_HTTPS)
        return std::make_unique<P2PCEHTTPSConnection>(proxy.address, proxy.port, &receiver, &manager);

    // An unknown kind of proxy must not turn into a direct connection.
    ok = ok && proxy.type == VOKLA_PROXY_NONE;
    auto direct = std::make_unique<P2PCESocketImp_NSPR>();
    direct->initialize(P2PCESocketImp_NSPR::Type::tcp, true, ok);
    direct->setCallback(&receiver);
    return direct;
}

P2PCEProxyConnection::P2PCEProxyConnection(const char* connectName, std::string proxyHost, std::uint16_t proxyPort,
                                           IP2PCEGenericCB* receiver, P2PCENetManager* manager)
    : proxyHost_(std::move(proxyHost)), proxyPort_(proxyPort), connectName_(connectName), netManager_(manager) {
    setCallback(receiver);
}

void P2PCEProxyConnection::connect(const P2PCEAddress& destination, bool eventDriven, bool& ok, int timeoutMs) {
    if (!ok) return;
    destination_ = destination;
    const auto proxy = textToAddress(proxyHost_, proxyPort_);
    ok = proxy && destination.ip != 0;
    initialize(Type::tcp, eventDriven, ok);
    if (ok) P2PCESocketImp_NSPR::connect(*proxy, eventDriven, ok, timeoutMs);

    if (ok && eventDriven) {
        phase_ = Phase::connecting;
        if (netManager_) netManager_->startProcessing(*this);
        return;
    }
    if (ok && startHandshake() == Step::more && readReplies(true, timeoutMs) == Step::done) {
        phase_ = Phase::open;
        return;
    }
    shutdown();
    logger(connectName_).error("FAILED TO CONNECT TO PROXY");
    ok = false;
}

void P2PCEProxyConnection::shutdown() {
    phase_ = Phase::idle;
    P2PCESocketImp_NSPR::shutdown();
}

std::string P2PCEProxyConnection::localAddress() {
    if (!isConnected()) return {};
    std::string host;
    std::uint16_t port = 0;
    getLocalAddress(host, port);
    return endpointText(host, port);
}

std::string P2PCEProxyConnection::remoteAddress() const {
    return isConnected() ? endpointText(destination_) : std::string();
}

P2PCEProxyConnection::Step P2PCEProxyConnection::fail(const char* function, const char* reason) {
    logger(function).error("%s", reason);
    return Step::failed;
}

void P2PCEProxyConnection::notify(P2PCEEvent event) {
    const Phase phase = phase_;
    if (phase == Phase::idle || phase == Phase::open) return P2PCESocketImp_NSPR::notify(event);

    Step step = Step::failed;
    if (event == P2PCEEvent::connected) step = phase == Phase::connecting ? startHandshake() : Step::more;
    if (event == P2PCEEvent::readable && phase == Phase::handshaking) step = readReplies(false, 0);

    if (step == Step::done) {
        phase_ = Phase::open;
        P2PCESocketImp_NSPR::notify(P2PCEEvent::connected);
    } else if (step == Step::failed) {
        shutdown();
        P2PCESocketImp_NSPR::notify(P2PCEEvent::removed);
    }
}

P2PCEProxyConnection::Step P2PCEProxyConnection::startHandshake() {
    phase_ = Phase::handshaking;
    reply_.clear();
    return begin();
}

// Never reads past a reply, so that whatever the destination sends behind it stays in the socket for the owner. A
// blocking handshake's time-out holds for all its replies together: a proxy that drips a reply must not stretch it.
P2PCEProxyConnection::Step P2PCEProxyConnection::readReplies(bool blocking, int timeoutMs) {
    const bool timed = blocking && timeoutMs != 0;
    const bool limited = timed && timeoutMs > 0;
    const auto deadline = quib::sys::clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        const std::size_t held = reply_.size();
        const std::size_t missing = bytesMissing(reply_);
        if (missing == 0) {
            const Step step = handleReply(std::exchange(reply_, {}));
            if (step != Step::more) return step;
            continue;
        }

        reply_.resize(held + missing);
        const auto room = p2p::byte_span(reply_).subspan(held);
        const int left = limited ? quib::sys::milliseconds_until(deadline) : timeoutMs;
        const int result = !timed ? recv(room) : left != 0 ? read(room, left) : 0;
        reply_.resize(held + static_cast<std::size_t>(std::max(result, 0)));
        if (result > 0) continue;
        if (!blocking && result < 0 && wouldBlock()) return Step::more;
        logReadFailure(result, timed && result == 0);
        return Step::failed;
    }
}
