#include <prerror.h>

#include <algorithm>

#include "p2p/config.h"
#include "relay/relay_media.h"

using namespace std::chrono_literals;

namespace {

constexpr int bindAttempts = 3;
constexpr int sendsPerRequest = 4;
constexpr auto retryInterval = 1s;
/// A re-connect is not answered, so it is sent three times in the hope that one arrives.
constexpr std::chrono::milliseconds reconnectPauses[] = {0ms, 50ms, 100ms};

/// The relay answers each copy of a request that was sent again, and a late answer comes after the first has been
/// taken. An answer is a whole message with the transaction ID of our requests, all zero, which no media packet has: in
/// RTP and RTCP those bytes begin with a time stamp and a source identifier.
bool isRelayAnswer(p2p::byte_view datagram) {
    if (OTurn::messageSize(datagram) != datagram.size()) return false;
    const auto message = OTurn::decodeMessage(datagram);
    return message && std::ranges::all_of(message->id, [](std::uint8_t octet) { return octet == 0; });
}

bool endsTheSession(int error) {
    return error == PR_IO_ERROR || error == PR_IO_TIMEOUT_ERROR || error == PR_BAD_ADDRESS_ERROR ||
           error == PR_CONNECT_RESET_ERROR || error == PR_CONNECT_REFUSED_ERROR;
}

class P2PCERelayUdpMedia final : public P2PCERelayMedia {
public:
    explicit P2PCERelayUdpMedia(const Setup& setup);

    int write(p2p::byte_view payload) override;

private:
    void connectTransport(const char* function) override;
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;
    void processAnswerBytes(p2p::byte_view bytes) override;
    void processMediaData(p2p::byte_view bytes) override;
    void processPiggybackedData(p2p::byte_view) override { log("processPiggybackedData").debug("%s", ""); }
    void sendReconnect(const P2PCEAddress& peer) override;
    void onRequestStarted() override;
    void on_timer_event() override;

    bool bind();
    void onReadable();

    int expiries_ = 0;
    /// What was taken for the answer to the last request, and how many more times that request went out.
    std::vector<std::uint8_t> lastAnswer_;
    int copiesDue_ = 0;
};

P2PCERelayUdpMedia::P2PCERelayUdpMedia(const Setup& setup) : P2PCERelayMedia(setup, "P2PCERelayUdpMedia", "UDP") {
    socket_ = std::make_unique<P2PCESocketImp_NSPR>();
    // A failure shows when the socket is bound.
    bool ok = true;
    socket_->initialize(P2PCESocketImp_NSPR::Type::udp, true, ok);
    socket_->setCallback(this);
    channel_.manager.startProcessing(*socket_);
}

bool P2PCERelayUdpMedia::bind() {
    if (socket_->state() == P2PCESocketImp_NSPR::State::connected) return true;
    for (int attempt = 0; attempt < bindAttempts; ++attempt) {
        bool ok = true;
        socket_->bind(anyLocalAddress, P2PCEConfig::instance()->nextPort(), ok);
        if (ok) {
            log("bind").debug("success");
            return true;
        }
        log("bind").error("failed to bind to port; attempt=%d", attempt);
    }
    return false;
}

void P2PCERelayUdpMedia::connectTransport(const char* function) {
    if (!bind()) {
        log(function).debug("bind failure");
        return processConnectFailure();
    }
    log(function).debug(allocating_ ? "Connecting to %s" : "connecting to %s",
                        endpointText(relay_.host, relay_.port).c_str());
    bool ok = true;
    p2p::connect_to(*socket_, relay_.host, relay_.port, ok);
    log(function).debug(ok ? "connect success" : "connect failure");
    processEvent(*socket_, ok ? P2PCEEvent::connected : P2PCEEvent::disconnected);
}

void P2PCERelayUdpMedia::processEvent(P2PCESocketImp_NSPR&, P2PCEEvent event) {
    if (event == P2PCEEvent::readable) return onReadable();
    if (event != P2PCEEvent::connected) return processConnectFailure();
    log("processEvent").debug("connected to relay");
    onTransportConnected();
}

void P2PCERelayUdpMedia::onReadable() {
    const int size = socket_->recv(receiveBuffer_);
    if (size > 0) return processData(p2p::byte_view(receiveBuffer_).first(size));
    // An empty datagram sets no error; the last one is somebody else's.
    const int error = size < 0 ? P2PCESocketImp_NSPR::lastError() : 0;
    log("processEvent").debug("recd socket err=%d", error);
    if (endsTheSession(error)) return processConnectFailure();
    log("processEvent").debug("ignoring socket err=%d", error);
}

void P2PCERelayUdpMedia::processAnswerBytes(p2p::byte_view bytes) {
    // A request sent again may be answered again, and the copy must not pass for the answer to the next request.
    if (copiesDue_ > 0 && std::ranges::equal(bytes, lastAnswer_)) {
        --copiesDue_;
        return log("processAnswerBytes").debug("dropped an answer that came again, len=%zu", bytes.size());
    }
    const Pending asked = pending_;
    const int copies = expiries_;
    // The owner's media can overtake the answer to Associate.
    processAnswer(bytes, asked == Pending::associate);
    if (pending_ == asked) return;
    lastAnswer_.assign(bytes.begin(), bytes.end());
    copiesDue_ = copies;
}

void P2PCERelayUdpMedia::processMediaData(p2p::byte_view bytes) {
    if (!isRelayAnswer(bytes)) return owner_.processData(bytes);
    log("processMediaData").debug("dropped an answer that came again, len=%zu", bytes.size());
}

int P2PCERelayUdpMedia::write(p2p::byte_view payload) {
    const int sent = socket_->send(payload);
    if (sent <= 0) log("write").debug("***** ERROR *****tcp connection write returned %d", sent);
    return sent;
}

void P2PCERelayUdpMedia::sendReconnect(const P2PCEAddress& peer) {
    for (const auto pause : reconnectPauses) {
        quib::sys::sleep(pause);
        sendRequest(remoteAssociateRequest(peer, false), "P2PCERelayUdpMedia::remoteAssocSession");
    }
}

void P2PCERelayUdpMedia::onRequestStarted() {
    expiries_ = 0;
    channel_.manager.startTimer(retryInterval, *this);
}

void P2PCERelayUdpMedia::on_timer_event() {
    if (pending_ == Pending::nothing) return;
    if (++expiries_ < sendsPerRequest) {
        channel_.manager.startTimer(retryInterval, *this);
        return repeatPendingRequest();
    }
    const auto timerLog = log("processTimerEvent");
    if (pending_ == Pending::associate) timerLog.debug("allocate timed out after %d attempts", expiries_);
    if (pending_ == Pending::remoteAssociate) timerLog.debug("remote associate timed out after %d attempts", expiries_);
    failPendingRequest();
}

}  // namespace

std::unique_ptr<P2PCERelayMedia> makeRelayUdpMedia(const P2PCERelayMedia::Setup& setup) {
    return std::make_unique<P2PCERelayUdpMedia>(setup);
}
