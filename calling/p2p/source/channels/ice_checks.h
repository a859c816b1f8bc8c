#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_base.h"
#include "wire/stun.h"

/// The peer's candidates as one UDP channel sees them, and the connectivity checks that choose among them.
///
/// A check is a Binding Request whose user name is the receiver's tid followed by the sender's, and whose password is
/// the receiver's. A candidate is usable once checks have been answered in both directions.
class P2PCEIceChecks : private P2PCETimer {
public:
    P2PCEIceChecks(const P2PCEChannelBase& channel, P2PCESocketImp_NSPR& socket) : channel_(channel), socket_(socket) {}

    /// Takes the peer's candidates in place of earlier ones. The current remote stays until another is chosen.
    void setCandidates(const P2PCEConnectRequest& request);
    void startIceDetection();
    /// Makes a candidate the current remote without checking it. False when it has no address.
    bool adoptUnchecked(const P2PCEConnInfo& remote);
    /// Sends to where the peer's media come from, in place of the current remote.
    void moveCurrent(const P2PCEAddress& source);

    /// False when the datagram is media; otherwise it has been dealt with.
    bool processMessage(p2p::byte_view datagram, const P2PCEAddress& source);
    bool isRemoteAddress(const P2PCEAddress& address) const;

    /// Where media goes, once the channel is connected. Any thread may ask.
    std::optional<P2PCEAddress> currentRemote() const;

private:
    struct Candidate : P2PCEConnInfo {
        std::optional<P2PCEAddress> address{};
        int unanswered = 0;  ///< Checks sent since the candidate last checked us.
    };
    /// A check that came before the peer's candidates did.
    struct HeldCheck {
        std::vector<std::uint8_t> message;
        P2PCEAddress source;
    };

    void on_timer_event() override;
    void populateAddress(Candidate& candidate) const;
    void scheduleRetry();
    void sendCheck(Candidate& candidate);
    void sendIceStunBindingRequest(const Candidate& candidate);
    void processICERequest(p2p::byte_view message, const P2PCEAddress& source);
    void holdCheck(p2p::byte_view message, const P2PCEAddress& source);
    void answerHeldChecks();
    void processICEResponse(p2p::byte_view message, const P2PCEAddress& source);
    Candidate* getRemoteConn(const std::string& user, bool isRequest);
    void updatePeerDerivedConnection(const P2PCEAddress& source, Candidate& candidate);
    void setReady(Candidate& candidate, P2PCECheckState gained);
    void updateRemoteConn(const Candidate& candidate);
    void setCurrent(const Candidate& candidate);

    const P2PCEConnInfo& local() const { return channel_.context().local; }
    bool connected() const { return currentRemote().has_value(); }

    const P2PCEChannelBase& channel_;
    P2PCESocketImp_NSPR& socket_;

    std::vector<Candidate> candidates_;
    bool candidatesKnown_ = false;
    std::deque<HeldCheck> held_;
    bool oldRule_ = false;
    bool inProgress_ = false;
    bool successReported_ = false;
    int retriesLeft_ = 0;
    std::deque<p2p::transaction_id> sent_;

    P2PCEConnInfo current_;
    /// Address and port in one word, so that a sender never sees half of a switch. 0 until connected.
    std::atomic<std::uint64_t> currentAddress_ = 0;
};
