#include "relay/relay_media.h"

#include <utility>

namespace {

constexpr std::size_t loggedBytes = 4;

struct RequestNames {
    const char* send;
    const char* answer;
    const char* error;
};

// In the order of `Pending`.
constexpr RequestNames requestNames[] = {
    {},
    {"P2PCERelayMedia::openSession", "P2PCERelayMedia::processOpenSessionResponse",
     "P2PCERelayMedia::handleOpenSessionError"},
    {"P2PCERelayMedia::assocSession", "P2PCERelayMedia::processAssocSessionResponse",
     "P2PCERelayMedia::handleAssociateError"},
    {"P2PCERelayMedia::remoteAssocSession", "P2PCERelayMedia::processRemoteAssocSessionResponse",
     "P2PCERelayMedia::handleRemoteAssociateError"},
};

void logFirstBytes(scribo::writer log, const char* what, p2p::byte_view bytes) {
    if (bytes.size() > loggedBytes)
        log.debug("%s data=%x %x %x %x len=%zu", what, bytes[0], bytes[1], bytes[2], bytes[3], bytes.size());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> P2PCEAnswerBuffer::add(p2p::byte_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    if (!OTurn::messageSize(bytes_)) return std::nullopt;
    return std::exchange(bytes_, {});
}

P2PCERelayMedia::P2PCERelayMedia(const Setup& setup, const char* className, const char* mediaKindName)
    : owner_(setup.owner),
      channel_(setup.channel),
      relay_(setup.relay),
      name_(setup.name),
      className_(className),
      mediaKindName_(mediaKindName),
      logName_(std::string(p2p::channel_log_name(name_, relay_.type)) + ':' + mediaKindName) {}

P2PCERelayMedia::~P2PCERelayMedia() { channel_.manager.stopTimer(*this); }

void P2PCERelayMedia::allocate() {
    allocating_ = true;
    connectTransport("allocate");
}

void P2PCERelayMedia::connect(const P2PCEConnInfo* peer) {
    connectRequested_ = true;
    if (peer) peer_ = *peer;
    if (!allocating_) return connectTransport("connect");

    if (peer_.relayInfo != P2PCERelayInfo::remote_associate) {
        log("connect").debug("Relay already connected");
        established_ = true;
    } else if (peer) {
        log("connect").debug("Sending remoteAssociate message");
        remoteAssocSession();
    } else {
        log("connect").debug("**** Invalid remote connection reporting failure");
        owner_.onRelayCode(P2PCERelayCode::associateFailed);
    }
}

void P2PCERelayMedia::onTransportConnected() { startRequest(allocating_ ? Pending::openSession : Pending::associate); }

void P2PCERelayMedia::processConnectFailure() {
    // Leaving the manager gives one more event, which is no second failure.
    socket_->setCallback(nullptr);
    log("processConnectFailure").debug("*** connection to relay failed, err=%d", P2PCESocketImp_NSPR::lastError());
    channel_.manager.stopProcessing(*socket_);
    pending_ = Pending::nothing;
    owner_.onRelayCode(connectRequested_ ? P2PCERelayCode::connectionLost : P2PCERelayCode::openFailed);
}

void P2PCERelayMedia::remoteAssocSession() {
    const auto peer = dottedToAddress(peer_.host, peer_.port);
    if (!peer) return owner_.onRelayCode(P2PCERelayCode::connectionLost);
    peerAddress_ = *peer;
    if (!established_) return startRequest(Pending::remoteAssociate);

    // An answer could not be told from media, so none is waited for.
    const auto reconnectLog = baseLog("P2PCERelayMedia::remoteAssocSession");
    reconnectLog.debug("re-connect sendrequest");
    sendReconnect(*peer);
    reconnectLog.debug("re-connect success");
    owner_.onRelayCode(P2PCERelayCode::associated);
}

OTurnMessage P2PCERelayMedia::remoteAssociateRequest(const P2PCEAddress& peer, bool reconnectForm) const {
    return OTurn::buildRemoteAssociate(channel_.spec.relayToken, relay_.sessionID, relay_.port, peer, reconnectForm);
}

void P2PCERelayMedia::startRequest(Pending request) {
    pending_ = request;
    onRequestStarted();
    repeatPendingRequest();
}

void P2PCERelayMedia::repeatPendingRequest() {
    const std::string& token = channel_.spec.relayToken;
    OTurnMessage request;
    if (pending_ == Pending::openSession) request = OTurn::buildOpenSession(token, name_, relay_.port);
    if (pending_ == Pending::associate) request = OTurn::buildAssociate(token, relay_.sessionID, name_, relay_.port);
    if (pending_ == Pending::remoteAssociate) request = remoteAssociateRequest(peerAddress_, false);
    if (!sendRequest(request, requestNames[static_cast<int>(pending_)].send)) failPendingRequest();
}

bool P2PCERelayMedia::sendRequest(const OTurnMessage& request, const char* function) {
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const p2p::byte_view encoded = OTurn::encodeMessage(request, buffer);
    if (encoded.empty()) {
        baseLog(function).error("the relay token or session id is too long");
        return false;
    }
    const int written = socket_->send(encoded);
    if (request.peerAddress) baseLog(function).debug("Sent RemoteAssocSession message");
    logRequestSent(function, encoded.size(), written);
    return true;
}

void P2PCERelayMedia::logRequestSent(const char* function, std::size_t length, int written) const {
    if (std::cmp_equal(written, length))
        return baseLog(function).debug("%s sent %d of %zu bytes", mediaKindName_, written, length);
    baseLog(function).debug("**** failed to send message actual-len=%zu sent-len=%d", length, written);
}

void P2PCERelayMedia::processData(p2p::byte_view bytes) {
    if (established_) return processMediaData(bytes);
    if (pending_ != Pending::nothing) return processAnswerBytes(bytes);
    logFirstBytes(baseLog("P2PCERelayMedia::processData"), "recd data before connected state", bytes);
    processMediaData(bytes);
}

void P2PCERelayMedia::processAnswer(p2p::byte_view bytes, bool ignoreUndecodable) {
    const auto answerLog = baseLog(requestNames[static_cast<int>(pending_)].answer);
    answerLog.debug("recd msg len=%zu \n %s", bytes.size(), OTurn::hexDump(bytes).c_str());
    const auto answer = OTurn::decodeNext(bytes);
    if (!answer && ignoreUndecodable) return;
    const bool opening = pending_ == Pending::openSession;
    if (!answer || answer->error || (opening && !answer->sessionID)) return failPendingRequest();

    answerLog.debug("success");
    if (opening) relay_.sessionID = p2p::unpadded(*answer->sessionID);
    if (std::exchange(pending_, Pending::nothing) != Pending::remoteAssociate) {
        p2p::set_buffer_sizes(*socket_, channel_.spec.recvBufferSize, channel_.spec.sendBufferSize,
                              baseLog("P2PCERelayMedia::setSocketOptions"), &scribo::writer::debug);
    }
    established_ = !opening;
    owner_.onRelayCode(opening ? P2PCERelayCode::sessionOpen : P2PCERelayCode::associated);
    if (bytes.empty()) return;
    logFirstBytes(answerLog, "piggybacked", bytes);
    processPiggybackedData(bytes);
}

void P2PCERelayMedia::failPendingRequest() {
    const Pending failed = std::exchange(pending_, Pending::nothing);
    baseLog(requestNames[static_cast<int>(failed)].error).debug("failure");
    owner_.onRelayCode(failed == Pending::openSession ? P2PCERelayCode::openFailed : P2PCERelayCode::associateFailed);
}
