/*
 * Carries media over UDP. A channel binds a port, starts receiving and then reports its endpoint;
 * connect later gives it a remote, through connectivity checks or directly. The current remote is
 * held in checks_: sendData aims at it, and each datagram read is offered to the checks first,
 * then matched against the peer, and otherwise logged and dropped. The STUN variant shares the
 * binding and reading, but hands its socket to a STUN client and reports the mapped address.
 */
#include "channels/udp_channels.h"

#include "p2p/config.h"

namespace {

constexpr int bindAttemptsOnChosenPorts = 4;
/// A burst is read without a poll for each datagram, but not for so long that the other channels and timers starve.
constexpr int datagramsPerEvent = 32;
const char* const eventFunction = "P2PCELocalUdpChannel::processEvent";

// Draws ports until one is even or odd like the given one: after 5004, a drawn 5007 is passed over
// and 5010 taken. It does not return before such a port comes.
std::uint16_t nextPortOfSameParity(std::uint16_t port) {
    const auto config = P2PCEConfig::instance();
    for (;;)
        if (const std::uint16_t next = config->nextPort(); next % 2 == port % 2) return next;
}

}  // namespace

P2PCELocalUdpChannel::P2PCELocalUdpChannel(P2PCEChannelContext context) : P2PCEChannelBase(std::move(context)) {
    bool ok = true;
    for (int index = 0; index < datagramsPerRead; ++index)
        datagrams_[index] = {buffers_.get() + index * p2p::message_buffer_size, p2p::message_buffer_size};
    socket_.initialize(P2PCESocketImp_NSPR::Type::udp, true, ok);
    if (!ok) log("P2PCELocalUdpChannel::P2PCELocalUdpChannel").error("Failed to initialize P2PCESocketImp_NSPR");
}

void P2PCELocalUdpChannel::detectConnectionInfo() {
    const auto detectLog = log("P2PCELocalUdpChannel::detectConnectionInfo");
    const bool bound = bind(detectLog);
    detectLog.status(bound ? "Success" : "Failed!!!");
    if (bound) startReceiving(detectLog);
    reportDetected(&context_.local, bound);
}

bool P2PCELocalUdpChannel::bind(scribo::writer detectLog) {
    P2PCEConnInfo& local = context_.local;
    const auto bindTo = [&](std::uint16_t port) {
        bool ok = true;
        socket_.bind(local.host, port, ok);
        return ok;
    };
    // Tries the given port and then up to three drawn ones. Each drawn port is stored in
    // local.port before it is tried, so on success the record already names the bound port.
    for (int attempt = 0; attempt < bindAttemptsOnChosenPorts; ++attempt) {
        if (bindTo(local.port)) return true;
        local.port = nextPortOfSameParity(local.port);
    }
    detectLog.status("Binding to default port");
    // Port 0 lets the system choose, which gives up the parity. The port is then read back, as
    // local.port still holds one that was not bound.
    if (!bindTo(0)) return false;
    socket_.getLocalAddress(local.host, local.port);
    return true;
}

void P2PCELocalUdpChannel::startReceiving(scribo::writer detectLog) {
    p2p::set_buffer_sizes(socket_, context_.spec.recvBufferSize, context_.spec.sendBufferSize, detectLog);
    socket_.setCallback(this);
    context_.manager.startProcessing(socket_);
}

void P2PCELocalUdpChannel::connect(const P2PCEConnectRequest& request) {
    checks_.setCandidates(request);
    // A follower from an earlier connect must not outlive it: with checks there is none, and
    // fromPeer then leaves the decision to the checks.
    follower_.reset();
    if (!request.ice) {
        const bool connected = connectWithoutChecks(request.remotes);
        if (connected) follower_.emplace(request.peerMedia, *checks_.currentRemote());
        return reportConnected(connected);
    }
    log("P2PCELocalUdpChannel::connect").status("Starting IceDetection");
    checks_.startIceDetection();
}

// The first direct remote decides the result, even when it has no address; the relay is looked for
// only if the list holds no direct one.
bool P2PCELocalUdpChannel::connectWithoutChecks(const std::vector<P2PCEConnInfo>& remotes) {
    const auto connectLog = log("P2PCELocalUdpChannel::connect");
    for (const P2PCEConnInfo& remote : remotes) {
        connectLog.status("RemoteConn: ChannelType=%d, RemoteHost=%s, RemotePort=%d", remote.type, remote.host.c_str(),
                          remote.port);
        if (!isDirect(remote.type)) continue;
        connectLog.status("LocalTCP or STUN");
        return checks_.adoptUnchecked(remote);
    }
    const auto relay = std::ranges::find(remotes, PCT_RelayTcp, &P2PCEConnInfo::type);
    if (relay == remotes.end()) return false;
    connectLog.status("RelayTcp");
    return checks_.adoptUnchecked(*relay);
}

int P2PCELocalUdpChannel::sendData(p2p::byte_view data) {
    // Read once, so that the test and the send use the same address even if the remote changes
    // meanwhile.
    const auto remote = checks_.currentRemote();
    return remote ? socket_.sendTo(data, *remote) : -1;
}

void P2PCELocalUdpChannel::close() { log("P2PCELocalUdpChannel::close").status("%s", ""); }

// Reads until the socket is empty, which a burst that comes short shows without a read that finds nothing.
void P2PCELocalUdpChannel::processEvent(P2PCESocketImp_NSPR&, P2PCEEvent event) {
    if (event != P2PCEEvent::readable) return;
    for (int taken = 0; taken < datagramsPerEvent;) {
        const int count = socket_.recvBurst(datagrams_);
        if (count < 0 && P2PCESocketImp_NSPR::wouldBlock()) return;
        if (count <= 0) return reportReadFailure(count);
        for (const brisk::socket::datagram& datagram : std::span(datagrams_).first(count)) {
            // Asked again before each datagram, since the manager may stop while a burst is being
            // handled; the rest of the burst is then dropped.
            if (!context_.manager.running()) return;
            if (datagram.size <= 0) {
                reportReadFailure(datagram.size);
                continue;
            }
            processDatagram(p2p::byte_view(static_cast<const std::uint8_t*>(datagram.buffer), datagram.size),
                            datagram.sender);
        }
        if (count < datagramsPerRead) return;
        taken += count;
    }
}

void P2PCELocalUdpChannel::reportReadFailure(int size) {
    log(eventFunction).error("*********ERROR*********nBytes=%d err=%d", size, P2PCESocketImp_NSPR::lastError());
}

void P2PCELocalUdpChannel::processDatagram(p2p::byte_view datagram, const P2PCEAddress& source) {
    if (checks_.processMessage(datagram, source)) return;
    if (fromPeer(datagram, source)) return context_.owner.onData(context_.index, datagram);
    log(eventFunction)
        .status("*********ERROR*********recd packet from unknown destination %s:%d", addressToText(source).c_str(),
                source.port);
}

// With a follower, whatever comes from the current remote passes, and a datagram from elsewhere
// passes only if it moves the peer. While the peer is not yet kept, three stream packets in a row
// from one new source go like this: two are refused and logged as unknown, the third moves the
// remote and is delivered.
bool P2PCELocalUdpChannel::fromPeer(p2p::byte_view datagram, const P2PCEAddress& source) {
    if (!follower_) return checks_.isRemoteAddress(source);
    if (checks_.currentRemote() == source) {
        follower_->heardFromPeer(datagram);
        return true;
    }
    if (!follower_->follows(datagram, source)) return false;
    checks_.moveCurrent(source);
    return true;
}

void P2PCEStunChannel::detectConnectionInfo() {
    const auto detectLog = log("P2PCEStunChannel::detectConnectionInfo");
    if (!bind(detectLog)) return reportDetected(&context_.local, false);
    detectLog.status("Bind Success");
    startReceiving(detectLog);

    bool ok = true;
    client_.initialize(socket_, context_.manager, this, ok);
    client_.detectNATType(endpointText(context_.spec.serverHost, context_.spec.serverPort), ok);
    if (!ok) reportDetected(&context_.local, false);
}

void P2PCEStunChannel::onStunResult(P2PCENatType, const std::string& mappedAddress, bool success) {
    // From here on the socket's events come to this channel, whatever callback the detection left
    // on it.
    socket_.setCallback(this);
    // A copy, so that context_.local keeps the endpoint the socket is bound to while the mapped
    // one is reported.
    P2PCEConnInfo endpoint = context_.local;
    // Without a NAT this channel would only repeat the host candidate.
    bool mapped = success && mappedAddress != endpointText(endpoint.host, endpoint.port);
    if (mapped) {
        const auto colon = mappedAddress.find(':');
        endpoint.host = mappedAddress.substr(0, colon);
        endpoint.port = p2p::parse_port(mappedAddress.substr(colon + 1));
        mapped = unicastAddress(endpoint.host, endpoint.port).has_value();
        if (!mapped)
            log("P2PCEStunChannel::onStunResult").error("%s is no address to be reached at", mappedAddress.c_str());
    }
    reportDetected(&endpoint, mapped);
}

void P2PCEStunChannel::close() {
    log("P2PCEStunChannel::close").status("%s", "");
    // Set before the client closes, so that later socket events do not go to it.
    socket_.setCallback(this);
    client_.close();
    P2PCELocalUdpChannel::close();
}
