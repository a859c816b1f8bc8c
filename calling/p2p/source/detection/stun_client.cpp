/*
 * Runs a NAT or pinhole detection, either with a manager and sockets of its own or with ones lent
 * by the caller. One of the initialize() overloads has to come first; a detect call then creates
 * the detection, and a timer event starts it. The raw pointers manager_ and primary_ are used in
 * both cases, while ownManager_ is set only if the client made the manager itself. close() relies
 * on that to decide whether to shut the manager down.
 */
#include "common.h"
#include "detection/stun_detections.h"

using p2p::logger;

bool P2PCEStunClient::Detection::stillWanted(const char* function) const {
    if (callback_) return true;
    logger(function).status("returning; callback=null");
    return false;
}

P2PCEStunClient::P2PCEStunClient(int priority) : priority_(priority) {}

P2PCEStunClient::~P2PCEStunClient() {
    logger("P2PCEStunClient::~P2PCEStunClient").status("P2PCEStunClient::~P2PCEStunClient");
    close();
}

void P2PCEStunClient::initialize(const std::string& localAddress, std::uint16_t localPort, IP2PCEStunClientCB* callback,
                                 bool& ok) {
    constexpr scribo::writer log = logger("P2PCEStunClient::initialize");
    // Assigned, not combined: unlike the other overload, this one ignores the value ok comes in
    // with.
    ok = manager_ == nullptr;
    if (!ok) return;
    const std::string host = localAddress.empty() || localAddress == "127.0.0.1" ? anyLocalAddress : localAddress;
    const auto open = [&](std::uint16_t port) {
        auto socket = std::make_unique<P2PCESocketImp_NSPR>();
        socket->initialize(P2PCESocketImp_NSPR::Type::udp, true, ok);
        socket->bind(host, port, ok);
        return socket;
    };

    ownManager_ = std::make_unique<P2PCENetManager>(priority_);
    ownPrimary_ = open(localPort);
    // The secondary socket takes the next port, 5001 for 5000. With 0 the system picks both.
    secondary_ = open(localPort == 0 ? 0 : localPort + 1);
    manager_ = ownManager_.get();
    primary_ = ownPrimary_.get();
    callback_ = callback;
    log.status("localAddress=%s port=%d", host.c_str(), localPort);
    log.status("done");
}

void P2PCEStunClient::initialize(P2PCESocketImp_NSPR& socket, P2PCENetManager& manager, IP2PCEStunClientCB* callback,
                                 bool& ok) {
    ok = ok && manager_ == nullptr;
    if (!ok) return;
    const scribo::scope log(logger("P2PCEStunClient::initialize"), "initializing with connection pointer",
                            " initializing done");
    // Borrowed, so both must outlive their use here. No secondary socket is made, and
    // detectNATType() passes on a null one.
    primary_ = &socket;
    manager_ = &manager;
    callback_ = callback;
}

void P2PCEStunClient::detectNATType(const std::string& server, bool& ok) {
    ok = ok && manager_;
    if (!ok) return;
    logger("P2PCEStunClient::detectNATType").status("server=%s", server.c_str());
    start(std::make_unique<NatDetection>(*manager_, callback_, server, *primary_, secondary_.get()), ok);
}

void P2PCEStunClient::detectPinholeDuration(int minimum, int maximum, int step, const std::string& server,
                                            std::uint16_t port, bool overUdp, bool& ok) {
    // callback_ and manager_ are set together in initialize(), so this check also covers the use
    // of manager_ below.
    if (!callback_) {
        ok = false;
        return logger("P2PCEStunClient::detectPinholeDuration").status("returning; callback=null");
    }
    const PinholeDetection::Plan plan{minimum, maximum, step, server, port, overUdp};
    start(std::make_unique<PinholeDetection>(*manager_, callback_, plan), ok);
}

void P2PCEStunClient::start(std::unique_ptr<Detection> detection, bool& ok) {
    // None of these methods clears detection_, close() included, so a client takes on one
    // detection and refuses a second.
    if (detection_) {
        ok = false;
        return;
    }
    detection_ = std::move(detection);
    // The work begins in the timer event, not inside the caller's detect call, so even an
    // immediate failure reaches the callback from there.
    manager_->startTimer(P2PCENetManager::soon, *this);
}

void P2PCEStunClient::on_timer_event() { detection_->start(); }

void P2PCEStunClient::close() {
    if (!manager_) return;
    // Stopped first, so that a detection which has not begun yet is not started after being
    // cancelled.
    manager_->stopTimer(*this);
    if (detection_) detection_->cancel();
    // A lent manager keeps running, since its owner may use it for other things.
    if (!ownManager_) return;
    logger("P2PCEStunClient::close").status(" regular detection");
    ownManager_->shutdown();
}
