#include "relay/relay_channel.h"

#include <algorithm>
#include <utility>

#include "p2p/proxy_connection.h"

using RelayInfo = P2PCERelayInfo;

namespace {

constexpr int allocationSendBufferSize = 4096;

bool isJoinable(const P2PCEConnInfo& remote) {
    return remote.type == PCT_RelayTcp && remote.relayInfo == RelayInfo::associate;
}

constexpr const char* detectName = "P2PCERelayChannel::detectConnectionInfo";
constexpr const char* connectName = "P2PCERelayChannel::connect";

}  // namespace

P2PCERelayChannel::P2PCERelayChannel(P2PCEChannelContext context)
    : P2PCEChannelBase(std::move(context)),
      serverText_(endpointText(context_.spec.serverHost, context_.spec.serverPort)) {}

void P2PCERelayChannel::detectConnectionInfo() {
    const RelayInfo task = context_.local.relayInfo;
    if (task == RelayInfo::allocate || task == RelayInfo::allocate_and_open) return startAllocation();
    if (task != RelayInfo::open) return reportDetected(&context_.local, true);

    P2PCEConnInfo relay = context_.local;
    relay.host = context_.spec.serverHost;
    createMedia(std::move(relay));
    media_->allocate();
}

void P2PCERelayChannel::startAllocation() {
    log(detectName).debug("connecting to %s", serverText_.c_str());
    bool ok = true;
    allocationConnection_ = makeStreamSocket(context_.spec.proxy, *this, context_.manager, ok);
    p2p::connect_to(*allocationConnection_, context_.spec.serverHost, context_.spec.serverPort, ok);
    if (ok) return context_.manager.startProcessing(*allocationConnection_);
    log(detectName).debug("connect failed to %s", serverText_.c_str());
    context_.local.checkState = P2PCECheckState::FAILED;
    reportDetected(&context_.local, false);
}

void P2PCERelayChannel::processEvent(P2PCESocketImp_NSPR&, P2PCEEvent event) {
    if (event == P2PCEEvent::readable) return readAllocateResponse();
    if (event != P2PCEEvent::connected) return processConnectFailure();
    log("P2PCERelayChannel::processEvent").debug("connected to relay");
    bool ignored = true;
    allocationConnection_->setNoDelay(true, ignored);
    allocationConnection_->setSendBufferSize(allocationSendBufferSize, ignored);
    allocateTurn();
}

void P2PCERelayChannel::allocateTurn() {
    const auto sendLog = log("P2PCERelayChannel::allocateTurn");
    sendLog.debug("sending turn message to %s", serverText_.c_str());
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const p2p::byte_view request = OTurn::encodeMessage(OTurn::buildAllocate(context_.spec.relayToken), buffer);
    if (request.empty()) {
        sendLog.error("the relay token is too long");
        return processConnectFailure();
    }
    const int written = allocationConnection_->send(request);
    if (written == std::ssize(request))
        return sendLog.debug("sent %d of %zu bytes to %s", written, request.size(), serverText_.c_str());
    sendLog.debug("**** failed to send message actual-len=%zu sent-len=%d to %s", request.size(), written,
                  serverText_.c_str());
}

void P2PCERelayChannel::readAllocateResponse() {
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const int size = allocationConnection_->recv(buffer);
    if (size < 0 && P2PCESocketImp_NSPR::wouldBlock()) return;
    if (size <= 0) return processConnectFailure();
    if (const auto complete = allocateAnswer_.add(p2p::byte_view(buffer).first(size)))
        processTurnAllocateResponse(*complete);
}

void P2PCERelayChannel::processTurnAllocateResponse(p2p::byte_view bytes) {
    const auto answerLog = log("P2PCERelayChannel::processTurnAllocateResponse");
    answerLog.debug("from %s", serverText_.c_str());
    answerLog.debug("recd msg len=%zu from %s \n %s", bytes.size(), serverText_.c_str(), OTurn::hexDump(bytes).c_str());
    // There is one allocation for each request.
    if (std::exchange(allocateAnswered_, true)) return;
    const auto answer = OTurn::decodeNext(bytes);
    if (!answer || answer->error || !answer->allocatedAddress) {
        answerLog.debug("server %s rejected allocate", serverText_.c_str());
        endAllocation();
        return reportDetected(nullptr, false);
    }

    P2PCEConnInfo relay = context_.local;
    relay.host = addressToText(*answer->allocatedAddress);
    relay.port = answer->allocatedAddress->port;
    if (relay.relayInfo == RelayInfo::allocate) return reportDetected(&relay, true);
    createMedia(std::move(relay));
    media_->allocate();
}

void P2PCERelayChannel::processConnectFailure() {
    log("P2PCERelayChannel::processConnectFailure").debug("connection failed");
    endAllocation();
    context_.local.checkState = P2PCECheckState::FAILED;
    reportDetected(&context_.local, false);
}

void P2PCERelayChannel::endAllocation() {
    // Leaving the manager gives one more event, which is no second failure.
    allocationConnection_->setCallback(nullptr);
    context_.manager.stopProcessing(*allocationConnection_);
}

void P2PCERelayChannel::createMedia(P2PCEConnInfo relay) {
    const P2PCERelayMedia::Setup setup{*this, context_, name_, std::move(relay)};
    auto media = overUdp() ? makeRelayUdpMedia(setup) : makeRtspMedia(setup);
    const std::lock_guard lock(mediaLock_);
    connected_ = false;
    media_.swap(media);
}

void P2PCERelayChannel::connect(const P2PCEConnectRequest& request) {
    log(connectName).debug("server=%s", serverText_.c_str());
    for (const P2PCEConnInfo& remote : request.remotes) {
        if (isJoinable(remote)) return associate(remote);
        if (remote.type == PCT_localUdp && remote.relayInfo == RelayInfo::remote_associate)
            return remoteAssociate(remote);
    }
    if (ownsSession()) useOwnSession();
}

bool P2PCERelayChannel::canConnect(const std::vector<P2PCEConnInfo>& remotes) const {
    return ownsSession() || std::ranges::any_of(remotes, isJoinable);
}

bool P2PCERelayChannel::ownsSession() const {
    const RelayInfo own = context_.local.relayInfo;
    return own == RelayInfo::allocate || own == RelayInfo::allocate_and_open || own == RelayInfo::open;
}

void P2PCERelayChannel::associate(const P2PCEConnInfo& remote) {
    log(connectName).debug("relay type is associate");
    P2PCEConnInfo relay = context_.local;
    relay.host = remote.host;
    relay.port = remote.port;
    relay.tid = remote.tid;
    relay.sessionID = remote.sessionID;
    connectReported_ = false;
    createMedia(std::move(relay));
    media_->connect(nullptr);
}

void P2PCERelayChannel::remoteAssociate(const P2PCEConnInfo& remote) {
    log(connectName).debug("relay type is remote associate");
    forwardTo_ = remote;
    connectReported_ = false;
    if (state_ != State::sessionOpen && state_ != State::inUse) {
        state_ = State::connectWaiting;
        return;
    }
    log(connectName).debug("calling connect for udp");
    media_->connect(&forwardTo_);
}

// The owner cannot see the peer join, so it counts as connected from the start.
void P2PCERelayChannel::useOwnSession() {
    log(connectName).debug("relay type is allocate");
    if (state_ == State::sessionOpen) {
        log(connectName).debug("calling connect for udp");
        state_ = State::inUse;
        media_->connect(nullptr);
    } else if (state_ != State::inUse) {
        state_ = State::connectWaiting;
    }
    connected_ = true;
    reportConnected(true);
}

int P2PCERelayChannel::sendData(p2p::byte_view data) {
    const std::lock_guard lock(mediaLock_);
    if (connected_ && media_) return media_->write(data);
    log("P2PCERelayChannel::sendData").debug("**** Error ***** relay not in connect state");
    return 0;
}

void P2PCERelayChannel::close() {
    if (media_) media_->close();
}

void P2PCERelayChannel::processData(p2p::byte_view media) {
    if (connected_) return context_.owner.onData(context_.index, media);
    log("P2PCERelayChannel::processData").debug("Received data on a channel that is not connected");
}

void P2PCERelayChannel::onRelayCode(P2PCERelayCode code) {
    switch (code) {
        case P2PCERelayCode::sessionOpen: return handleAllocateSuccess();
        case P2PCERelayCode::openFailed: return handleAllocateFailure();
        case P2PCERelayCode::associated: return handleConnectSuccess();
        case P2PCERelayCode::associateFailed:
        case P2PCERelayCode::connectionLost: return handleConnectFailure();
    }
}

void P2PCERelayChannel::handleAllocateSuccess() {
    const auto openLog = log("P2PCERelayChannel::handleAllocateSuccess");
    if (state_ == State::connectWaiting) {
        const bool forwarding = forwardTo_.relayInfo != RelayInfo::none;
        openLog.debug(forwarding ? "%s calling connect remoteassoc %s" : "%s calling connect %s", kindName(),
                      serverText_.c_str());
        if (!forwarding) state_ = State::inUse;
        return media_->connect(forwarding ? &forwardTo_ : nullptr);
    }
    state_ = State::sessionOpen;
    openLog.debug("%s %s", kindName(), serverText_.c_str());
    if (std::exchange(infoReported_, true)) return;
    openLog.debug("calling onInfoDetected success");
    reportDetected(&media_->relayEndpoint(), true);
}

void P2PCERelayChannel::handleAllocateFailure() {
    const auto failureLog = log("P2PCERelayChannel::handleAllocateFailure");
    state_ = State::openFailed;
    infoReported_ = true;
    failureLog.debug("%s %s", kindName(), serverText_.c_str());
    failureLog.debug("calling onInfoDetected failure");
    reportDetected(nullptr, false);
}

void P2PCERelayChannel::handleConnectSuccess() {
    const auto successLog = log("P2PCERelayChannel::handleConnectSuccess");
    state_ = State::inUse;
    successLog.debug("%s %s", kindName(), serverText_.c_str());
    if (std::exchange(connectReported_, true)) return;
    successLog.debug("reporting success");
    connected_ = true;
    reportConnected(true);
}

void P2PCERelayChannel::handleConnectFailure() {
    state_ = State::failed;
    connected_ = false;
    reportConnected(false);
}
