#include "channels/ice_checks.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "p2p/connection.h"

using namespace std::chrono_literals;
using enum P2PCECheckState;

namespace {

constexpr auto retryInterval = 500ms;
constexpr int defaultRetryCount = 10;
/// A candidate that has left this many checks unanswered is checked again only once a check of its own comes, so that
/// a description naming somebody else's address brings that host a few datagrams rather than two a second until the
/// time-out. A peer that is there answers the first, or checks us itself.
constexpr int mostUnansweredChecks = 8;
constexpr std::uint8_t checkTestNumber = 10;
constexpr std::size_t rememberedChecks = 256;
/// A peer's first set holds a check for each of our candidates, twice over for one of its retries.
constexpr std::size_t heldChecks = 16;
/// RTP begins with one of these bits; STUN never does.
constexpr std::uint8_t mediaBits = 0xC0;
constexpr std::size_t longestIgnoredDatagram = 22;
constexpr int portBits = 16;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool isCheckType(std::uint16_t type) {
    return type == P2PCEStun::bindingRequest || type == P2PCEStun::bindingResponse ||
           type == P2PCEStun::bindingErrorResponse;
}

std::string plainText(const std::optional<std::string>& attribute) { return p2p::unpadded(attribute.value_or("")); }

/// Takes the same time wherever the two differ.
bool sameSecret(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) return false;
    int difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i) difference |= left[i] ^ right[i];
    return difference == 0;
}

}  // namespace

void P2PCEIceChecks::setCandidates(const P2PCEConnectRequest& request) {
    retriesLeft_ = request.timeout == 0s ? defaultRetryCount : static_cast<int>(request.timeout / retryInterval);
    oldRule_ = request.remoteIceVersion == 0;
    inProgress_ = false;
    successReported_ = false;
    candidates_.clear();
    const std::size_t taken = std::min(request.remotes.size(), P2PCEMostRemoteCandidates);
    for (const P2PCEConnInfo& remote : std::span(request.remotes).first(taken))
        populateAddress(candidates_.emplace_back(Candidate{remote}));
    candidatesKnown_ = true;
    answerHeldChecks();
}

// The peer learns our candidates before we learn its own, and checks at once. Left unanswered, its checks would
// come again only after the retry interval, and so would the media. Only a check with our password is held, so that
// nobody who lacks it can push the peer's checks out.
void P2PCEIceChecks::holdCheck(p2p::byte_view message, const P2PCEAddress& source) {
    channel_.log("P2PCEChannelBase::processICERequest")
        .status("holding the check from %s until the peer's candidates are known", endpointText(source).c_str());
    if (held_.size() == heldChecks) held_.pop_front();
    held_.push_back({{message.begin(), message.end()}, source});
}

void P2PCEIceChecks::answerHeldChecks() {
    for (const HeldCheck& check : std::exchange(held_, {})) processICERequest(check.message, check.source);
}

void P2PCEIceChecks::populateAddress(Candidate& candidate) const {
    channel_.log("P2PCEChannelBase::populateRemoteAddressList")
        .status("Populating address %s:%d", candidate.host.c_str(), candidate.port);
    // Never a name: its lookup would hold up the network thread.
    candidate.address = dottedToAddress(candidate.host, candidate.port);
}

bool P2PCEIceChecks::isRemoteAddress(const P2PCEAddress& address) const {
    return std::ranges::any_of(candidates_, [&](const Candidate& candidate) { return candidate.address == address; });
}

std::optional<P2PCEAddress> P2PCEIceChecks::currentRemote() const {
    const std::uint64_t word = currentAddress_;
    if (word == 0) return std::nullopt;
    return P2PCEAddress{static_cast<std::uint32_t>(word >> portBits), static_cast<std::uint16_t>(word)};
}

void P2PCEIceChecks::setCurrent(const Candidate& candidate) {
    current_ = candidate;
    currentAddress_ = std::uint64_t{candidate.address->ip} << portBits | candidate.address->port;
}

bool P2PCEIceChecks::adoptUnchecked(const P2PCEConnInfo& remote) {
    const auto found = std::ranges::find_if(candidates_, [&](const auto& other) { return other.sameEndpoint(remote); });
    // The socket stays unconnected: a peer behind a NAT sends from another address than it gave, and a connected
    // socket would have the kernel refuse all that it sends.
    const bool ok = found != candidates_.end() && found->address;
    if (ok) setCurrent(*found);
    return ok;
}

void P2PCEIceChecks::moveCurrent(const P2PCEAddress& source) {
    Candidate moved{current_};
    moved.host = addressToText(source);
    moved.port = source.port;
    moved.address = source;
    channel_.log("P2PCEChannelBase::moveCurrent")
        .status("following the peer's media from %s:%d to %s", current_.host.c_str(), current_.port,
                endpointText(source).c_str());
    setCurrent(moved);
}

void P2PCEIceChecks::startIceDetection() {
    const auto log = channel_.log("P2PCEChannelBase::startIceDetection");
    for (Candidate& candidate : candidates_) {
        if (!isDirect(candidate.type)) continue;
        log.status("RemoteHost=%s, RemotePort=%d", candidate.host.c_str(), candidate.port);
        inProgress_ = true;
        sendCheck(candidate);
    }
    if (inProgress_) return scheduleRetry();
    log.status("No available channel for ICE detection source=%s:%d Connection Failed!!!", local().host.c_str(),
               local().port);
    channel_.reportConnected(false);
}

void P2PCEIceChecks::scheduleRetry() {
    --retriesLeft_;
    channel_.context().manager.startTimer(retryInterval, *this);
}

void P2PCEIceChecks::on_timer_event() {
    if (!inProgress_) return;
    const auto log = channel_.log("P2PCEChannelBase::on_timer_event");
    if (retriesLeft_ > 0) {
        scheduleRetry();
        log.status("retrycnt=%d", retriesLeft_ + 1);
        for (Candidate& candidate : candidates_) {
            const bool answered = candidate.checkState == SEND_READY || candidate.checkState == SEND_RECV_READY;
            if (isDirect(candidate.type) && !answered && candidate.unanswered < mostUnansweredChecks)
                sendCheck(candidate);
        }
        return;
    }

    inProgress_ = false;
    if (connected()) {
        return log.status("source=%s:%d destination=%s Connection Success.. Notifying OnConnected",
                          local().host.c_str(), local().port, endpointText(current_.host, current_.port).c_str());
    }
    log.status("ICE detection timed out source=%s:%d Connection Failed!!!", local().host.c_str(), local().port);
    channel_.reportConnected(false);
}

void P2PCEIceChecks::sendCheck(Candidate& candidate) {
    ++candidate.unanswered;
    sendIceStunBindingRequest(candidate);
}

void P2PCEIceChecks::sendIceStunBindingRequest(const Candidate& candidate) {
    const auto log = channel_.log("P2PCEChannelBase::sendIceStunBindingRequest");
    const std::string user = p2p::padded(oldRule_ ? candidate.tid : candidate.tid + local().tid);
    const std::string password = p2p::padded(candidate.password);
    const std::string destination = endpointText(candidate.host, candidate.port);
    if (!candidate.address || std::max(user.size(), password.size()) > P2PCEStun::maxTextSize)
        return log.error("cannot check %s: no address, or credentials too long", destination.c_str());

    P2PCEStunMessage request = P2PCEStun::buildBindingRequest(user, false, false, checkTestNumber);
    request.changeRequest.reset();
    if (!password.empty()) request.password = password;
    if (sent_.size() == rememberedChecks) sent_.pop_front();
    sent_.push_back(request.id);

    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const p2p::byte_view encoded = P2PCEStun::encodeMessage(request, buffer);
    log.debug("user=%s, userLen=%zu, passwordLen=%zu, keyLen=0", user.c_str(), user.size(), password.size());
    log.debug("Request Len=%zu, dest=%s", encoded.size(), destination.c_str());
    socket_.sendTo(encoded, *candidate.address);
}

bool P2PCEIceChecks::processMessage(p2p::byte_view datagram, const P2PCEAddress& source) {
    if (datagram.empty() || (datagram[0] & mediaBits) != 0) return false;

    // While our checks run, nothing that could be STUN counts as media. Before and after, only what has the head of a
    // check doesn't, whether or not its length is true.
    p2p::byte_reader reader(datagram);
    const auto header = p2p::read_header(reader);
    if (!header || !isCheckType(header->type)) return inProgress_;
    if (header->length > reader.rest().size()) return true;
    if (datagram.size() <= longestIgnoredDatagram) return true;

    const auto log = channel_.log("P2PCEChannelBase::processMessage");
    const p2p::byte_view message = datagram.first(p2p::header_size + header->length);
    if (header->type == P2PCEStun::bindingRequest) {
        log.status("Calling processIceRequest");
        processICERequest(message, source);
    } else if (header->type == P2PCEStun::bindingResponse) {
        log.status("Calling processIceResponse");
        processICEResponse(message, source);
    } else {
        log.status("Calling processIceError");
    }
    return true;
}

void P2PCEIceChecks::processICERequest(p2p::byte_view message, const P2PCEAddress& source) {
    const auto log = channel_.log("P2PCEChannelBase::processICERequest");
    const std::string sourceText = endpointText(source);
    log.status("RemoteAddress=%s", sourceText.c_str());
    const auto own = dottedToAddress(local().host, local().port);
    const auto request = P2PCEStun::parseMessage(message);
    if (!own || !request) return;

    const std::string user = plainText(request->username);
    log.status("ICE Request with Incoming UserValue=%s", user.c_str());
    if (!sameSecret(plainText(request->password), local().password)) return log.error("wrong password; check dropped");
    if (!candidatesKnown_) return holdCheck(message, source);
    Candidate* candidate = getRemoteConn(user, true);
    if (!candidate) return log.status("****  GetRemoteConnFail Result=%d", 0);
    log.status(" GetRemoteConnSuccess with m_bUdp=%d, remoteConn.Host=%s RemoteAddr=%s", 1, candidate->host.c_str(),
               sourceText.c_str());
    updatePeerDerivedConnection(source, *candidate);
    // Only from where we check it: a check from elsewhere on its host says nothing of whether it is there.
    if (candidate->address == source) candidate->unanswered = 0;

    const auto response = P2PCEStun::processRequest(*request, source, *own);
    log.status("Result=%d", response.has_value());
    if (!response) return;
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const int sent = socket_.sendTo(P2PCEStun::encodeMessage(response->message, buffer), source);
    log.status(" Sent Ice Response msgLen=%d", sent);
    channel_.context().owner.onIceRequest(channel_.context().index);
    setReady(*candidate, RECV_READY);
}

void P2PCEIceChecks::processICEResponse(p2p::byte_view message, const P2PCEAddress& source) {
    const auto log = channel_.log("P2PCEChannelBase::processICEResponse");
    const auto response = P2PCEStun::parseMessage(message);
    const std::string user = response ? plainText(response->username) : "";
    log.status("ICE response with Len=%zu,Incoming UserValue=%s", message.size(), user.c_str());

    const bool asked = response && std::ranges::find(sent_, response->id) != sent_.end();
    Candidate* candidate = asked ? getRemoteConn(user, false) : nullptr;
    if (!candidate) return log.status("**** P2PCEChannelBase::processICEResponse Failure!!! ");
    log.status("Success RemoteAddress=%s, RemoteConnHost=%s", endpointText(source).c_str(), candidate->host.c_str());
    updatePeerDerivedConnection(source, *candidate);
    setReady(*candidate, SEND_READY);
}

P2PCEIceChecks::Candidate* P2PCEIceChecks::getRemoteConn(const std::string& user, bool isRequest) {
    const auto log = channel_.log("P2PCEChannelBase::getRemoteConn");
    const std::string& ownTid = local().tid;
    if (!oldRule_ && !contains(user, ownTid)) {
        log.status("localID=%s not found in RemoteIdPair=%s", ownTid.c_str(), user.c_str());
        return nullptr;
    }

    // Either side may have appended an address to the other's tid, so the pair is not always matched whole.
    Candidate* peerDerived = nullptr;
    for (Candidate& candidate : candidates_) {
        if (candidate.type == PCT_RelayTcp) continue;
        log.status("Checking for ID=%s in RemoteIdPair=%s, ICE Version=%d", candidate.tid.c_str(), user.c_str(),
                   !oldRule_);
        const std::string expected = isRequest ? ownTid + candidate.tid : candidate.tid + ownTid;
        log.status(oldRule_ ? "OLD ICE with Checking for CurTID=%s in RemoteIdPair=%s"
                            : " NEW ICE with Checking for CurTID=%s in RemoteIdPair=%s",
                   expected.c_str(), user.c_str());
        if (contains(expected, user)) return &candidate;

        const auto position = user.find(candidate.tid);
        if (oldRule_ || position == std::string::npos) continue;
        log.status(" NEW ICE with PeerDerivedCheck tidPair=%s tid=%s strSearch=%s", user.c_str(), candidate.tid.c_str(),
                   user.c_str() + position);
        if (isRequest == (position != 0)) peerDerived = &candidate;
    }
    return peerDerived;
}

// A check from another host than the candidate's has come through a NAT; that is where the candidate really is.
void P2PCEIceChecks::updatePeerDerivedConnection(const P2PCEAddress& source, Candidate& candidate) {
    if (oldRule_ || (candidate.address && candidate.address->ip == source.ip)) return;
    const auto log = channel_.log("P2PCEChannelBase::updatePeerDerivedConnection");
    const std::string sourceText = endpointText(source);
    log.status(" trying to update id=%s address=%s:%d to address=%s", candidate.tid.c_str(), candidate.host.c_str(),
               candidate.port, sourceText.c_str());
    log.status(" id=%s, host=%s:%d", candidate.tid.c_str(), candidate.host.c_str(), candidate.port);
    if (candidate.tid.size() + sourceText.size() > P2PCEStun::maxTextSize) return;

    const P2PCEConnInfo before = candidate;
    candidate.tid += sourceText;
    candidate.host = addressToText(source);
    candidate.port = source.port;
    populateAddress(candidate);
    log.status(" updated address=%s:%d to address=%s:%d", before.host.c_str(), before.port, candidate.host.c_str(),
               candidate.port);
    sendIceStunBindingRequest(candidate);
}

void P2PCEIceChecks::setReady(Candidate& candidate, P2PCECheckState gained) {
    if (candidate.checkState == SEND_RECV_READY) return;
    const bool complete = candidate.checkState == (gained == SEND_READY ? RECV_READY : SEND_READY);
    candidate.checkState = complete ? SEND_RECV_READY : gained;

    const bool sending = gained == SEND_READY;
    const char* name = sending ? "SEND_READY" : "RECV_READY";
    channel_.log(sending ? "P2PCEChannelBase::setSendReady" : "P2PCEChannelBase::setRecvReady")
        .status(" Setting %s localaddress=%s:%d, remoteaddress=%s:%d", complete ? "SEND_RECV_READY" : name,
                local().host.c_str(), local().port, candidate.host.c_str(), candidate.port);
    if (complete && candidate.address) updateRemoteConn(candidate);
}

void P2PCEIceChecks::updateRemoteConn(const Candidate& candidate) {
    const auto log = channel_.log("P2PCEChannelBase::updateRemoteConn");
    bool better = false;
    if (connected()) {
        log.status(" Connected=%d check remote address priority", 1);
        const auto rankOf = [this](const P2PCEConnInfo& wanted) {
            return std::ranges::find_if(candidates_, [&](const auto& other) { return other.sameAddress(wanted); }) -
                   candidates_.begin();
        };
        log.status(" new rank=%td, current rank=%td", rankOf(candidate), rankOf(current_));
        better = rankOf(candidate) < rankOf(current_);
    }
    log.status(" Connected=%d, updateConnection=%d", connected(), better);

    // A later connect is waiting for its answer even when the remote that it confirms is the one we had.
    const bool confirmed = !successReported_ && candidate.sameAddress(current_);
    if (connected() && !better && !confirmed) return;
    setCurrent(candidate);
    successReported_ = true;
    channel_.reportConnected(true);
}
