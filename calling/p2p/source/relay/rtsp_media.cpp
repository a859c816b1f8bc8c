#include <mutex>

#include "p2p/proxy_connection.h"
#include "relay/circular_buffer.h"
#include "relay/relay_media.h"

namespace {

class P2PCERtspMedia final : public P2PCERelayMedia {
public:
    explicit P2PCERtspMedia(const Setup& setup);

    int write(p2p::byte_view payload) override;

private:
    static constexpr std::size_t prefixSize = P2PCECircularBuffer::prefixSize;
    static constexpr std::size_t maxRecordSize = 5120;

    void connectTransport(const char* function) override;
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;
    void processAnswerBytes(p2p::byte_view bytes) override;
    void processMediaData(p2p::byte_view bytes) override;
    void processPiggybackedData(p2p::byte_view bytes) override { processMediaData(bytes); }
    void sendReconnect(const P2PCEAddress& peer) override;

    void onReadable();
    bool deliverRecords();
    void queueRecord(p2p::byte_view payload);
    int flush();

    P2PCEAnswerBuffer answer_;
    P2PCECircularBuffer records_;
    std::array<std::uint8_t, maxRecordSize> payload_{};

    /// Media, keep-alives and the re-connect request come from three threads and share the stream.
    std::mutex writeLock_;
    std::vector<std::uint8_t> unsent_;
};

P2PCERtspMedia::P2PCERtspMedia(const Setup& setup) : P2PCERelayMedia(setup, "P2PCERtspMedia", "RTSP") {
    bool ok = true;
    socket_ = makeStreamSocket(channel_.spec.proxy, *this, channel_.manager, ok);
    if (!ok) log("P2PCERtspMedia").error("Failed to initialize P2PCESocketImp_NSPR");
    unsent_.reserve(maxRecordSize);
}

void P2PCERtspMedia::connectTransport(const char* function) {
    // The allocated port only names the session; TCP always goes to the relay's own port.
    const std::string relay = endpointText(relay_.host, channel_.spec.serverPort);
    log(function).debug(allocating_ ? "Connecting to %s" : "connecting to %s", relay.c_str());
    bool ok = true;
    p2p::connect_to(*socket_, relay_.host, channel_.spec.serverPort, ok);
    if (ok) return channel_.manager.startProcessing(*socket_);
    log(function).error(" failed to %s", relay.c_str());
    processConnectFailure();
}

void P2PCERtspMedia::processEvent(P2PCESocketImp_NSPR&, P2PCEEvent event) {
    if (event == P2PCEEvent::readable) return onReadable();
    if (event != P2PCEEvent::connected) return processConnectFailure();
    bool ignored = true;
    socket_->setNoDelay(true, ignored);
    log("processEvent").debug(" connected to relay");
    onTransportConnected();
}

void P2PCERtspMedia::onReadable() {
    const int size = socket_->recv(receiveBuffer_);
    if (size > 0) return processData(p2p::byte_view(receiveBuffer_).first(size));
    if (size < 0 && P2PCESocketImp_NSPR::wouldBlock()) return;
    log("processEvent").error("Error reading from connection nBytes=%d", size);
    processConnectFailure();
}

void P2PCERtspMedia::processAnswerBytes(p2p::byte_view bytes) {
    if (const auto complete = answer_.add(bytes)) processAnswer(*complete, false);
}

void P2PCERtspMedia::processMediaData(p2p::byte_view bytes) {
    while (!bytes.empty()) {
        bytes = records_.write(bytes);
        if (deliverRecords()) continue;
        // There is no way to find the start of the next record.
        log("processMediaData").error("Error in wrting to circular buffer");
        return processConnectFailure();
    }
}

bool P2PCERtspMedia::deliverRecords() {
    for (;;) {
        std::size_t length = 0;
        const auto result = records_.read(payload_, length);
        if (result != P2PCECircularBuffer::Result::record) return result == P2PCECircularBuffer::Result::incomplete;
        owner_.processData(p2p::byte_view(payload_).first(length));
    }
}

int P2PCERtspMedia::write(p2p::byte_view payload) {
    const std::lock_guard lock(writeLock_);
    // A record that has begun must end, but fresh media is dropped rather than queued behind it.
    if (!unsent_.empty()) {
        log("write").debug("partial data from previous call len=%zu", unsent_.size());
        const int sent = flush();
        if (!unsent_.empty()) return std::min(sent, 0);
    }
    // The receiver would take an empty record for a broken stream.
    if (payload.empty() || prefixSize + payload.size() > maxRecordSize) {
        log("write").debug("invalid data length=%zu", payload.size());
        return -1;
    }

    queueRecord(payload);
    const int sent = flush();
    if (sent > 0) return sent - static_cast<int>(prefixSize);
    unsent_.clear();
    log("write").debug("***** ERROR *****tcp connection write returned %d", sent);
    return sent;
}

void P2PCERtspMedia::sendReconnect(const P2PCEAddress& peer) {
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const p2p::byte_view request = OTurn::encodeMessage(remoteAssociateRequest(peer, true), buffer);
    if (request.empty()) return log("remoteAssocSession").error("the relay token or session id is too long");
    const std::lock_guard lock(writeLock_);
    queueRecord(request);
    const std::size_t length = unsent_.size();
    log("remoteAssocSession").debug("Sent RemoteAssocSession message");
    logRequestSent("P2PCERelayMedia::remoteAssocSession", length, flush());
}

void P2PCERtspMedia::queueRecord(p2p::byte_view payload) {
    const std::size_t start = unsent_.size();
    unsent_.resize(start + prefixSize + payload.size());
    p2p::byte_writer(p2p::byte_span(unsent_).subspan(start)).u32(payload.size()).put(payload);
}

int P2PCERtspMedia::flush() {
    const int sent = socket_->send(unsent_);
    if (sent > 0) unsent_.erase(unsent_.begin(), unsent_.begin() + sent);
    return sent;
}

}  // namespace

std::unique_ptr<P2PCERelayMedia> makeRtspMedia(const P2PCERelayMedia::Setup& setup) {
    return std::make_unique<P2PCERtspMedia>(setup);
}
