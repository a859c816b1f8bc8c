#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "p2p/bytes.h"
#include "p2p/channel_records.h"

class P2PCEChannelMgr;

enum class P2PCEConnectResult { connected = 1, timeout = -2 };

/// The most of the peer's candidates that a connection takes; the rest are left out. Each is checked by every
/// channel, so this is also what one description can turn towards a single address.
inline constexpr std::size_t P2PCEMostRemoteCandidates = 10;

/// Called on the connection's network thread. What is passed lives only during the call.
class IP2PCEConnectionCB {
public:
    virtual ~IP2PCEConnectionCB() = default;

    /// Once. It is a success when any channel can be used, even if that gives the peer no candidate.
    virtual void onLocalConnectInfo(bool success, const std::vector<P2PCEConnInfo>& candidates) = 0;
    /// Once for each `connect`.
    virtual void onConnect(P2PCEConnectResult result) = 0;
    virtual void onData(p2p::byte_view data) = 0;
    /// A channel's own outcome. Media is sent on the active channel; a lower index takes over when it connects.
    virtual void channelStatus(int /*index*/, const P2PCEConnInfo& /*endpoint*/, bool /*connected*/, bool /*active*/) {}
};

/// Carries one media flow to one peer over the best of several channels, with a network thread of its own.
///
/// The operations belong to the owner's thread, in the order given, except that any thread may send once the
/// connection is initialised. Those with `ok` do nothing when it is false and clear it on failure. A time-out of
/// 0 means none.
class P2PCEConnection {
public:
    P2PCEConnection();
    /// Closes.
    ~P2PCEConnection();

    /// `callback` is not owned and may be null.
    void setCallback(IP2PCEConnectionCB* callback);
    void initialize(const std::vector<P2PCEChannelSpec>& specs, bool& ok);
    void setConnectionName(P2PCEConnectionName name);

    /// Builds the channels and has each find its own endpoint; `onLocalConnectInfo` answers.
    void startLocalConnectInfo(std::chrono::seconds timeout, bool& ok);
    /// With `ice` every channel tries the peer's candidates, best first. Without, one is taken on trust, and the
    /// channel follows the peer to the address that `media` of its own come from, once a few have come from there.
    void connect(const std::vector<P2PCEConnInfo>& candidates, std::chrono::seconds timeout, bool ice, bool& ok,
                 const P2PCEPeerMedia& media = {});

    /// The bytes sent on the active channel; 0 while there is none, negative on failure or before `initialize`.
    int sendData(p2p::byte_view data);
    /// Sends on every usable channel.
    void sendKeepAlive(p2p::byte_view data);

    /// Waits for the network thread, unless called from a callback. Nothing is reported afterwards.
    void close();

private:
    IP2PCEConnectionCB* callback_ = nullptr;
    P2PCEConnectionName name_ = P2PCEConnectionName::unknown;
    std::unique_ptr<P2PCEChannelMgr> manager_;
};
