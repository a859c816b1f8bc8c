#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "common.h"
#include "p2p/bytes.h"
#include "p2p/net_manager.h"

/// How a channel reports to its owner, on the network thread.
class IP2PCEChannelCBBase {
public:
    virtual ~IP2PCEChannelCBBase() = default;
    /// Success is reported again whenever the channel moves to a better candidate.
    virtual void onConnected(int index, bool success) = 0;
    virtual void onIceRequest(int index) = 0;
    virtual void onData(int index, p2p::byte_view data) = 0;
    /// `endpoint` may be null on failure.
    virtual void onInfoDetected(int index, const P2PCEConnInfo* endpoint, bool success) = 0;
};

struct P2PCEConnectRequest {
    std::vector<P2PCEConnInfo> remotes;  ///< The peer's candidates, best first.
    bool ice;
    int remoteIceVersion;  ///< 0 selects the old form of user names in checks.
    std::chrono::seconds timeout;
    P2PCEPeerMedia peerMedia{};  ///< Without checks, what the peer's media are known by.
};

/// What a channel is built with, and shares with its parts.
struct P2PCEChannelContext {
    P2PCEChannelSpec spec;
    P2PCEConnInfo local;  ///< Completed by detection.
    int index;
    IP2PCEChannelCBBase& owner;
    P2PCENetManager& manager;
};

/// One way of reaching the peer. It lives on its manager's thread, except that any thread may call `sendData`, and is
/// destroyed after that thread has ended.
class P2PCEChannelBase {
public:
    explicit P2PCEChannelBase(P2PCEChannelContext context);
    virtual ~P2PCEChannelBase() = default;

    /// Finds the channel's own endpoint and reports it through `onInfoDetected`.
    virtual void detectConnectionInfo() = 0;
    virtual void connect(const P2PCEConnectRequest& request) = 0;
    /// Whether `connect` with these candidates can come to anything without checks.
    virtual bool canConnect(const std::vector<P2PCEConnInfo>&) const { return true; }
    virtual int sendData(p2p::byte_view data) = 0;
    virtual void close() = 0;

    void setConnectionName(P2PCEConnectionName name) { name_ = name; }
    const P2PCEChannelContext& context() const { return context_; }
    scribo::writer log(const char* function) const {
        return {p2p::channel_log_name(name_, context_.local.type), function};
    }

    void reportConnected(bool success) const { context_.owner.onConnected(context_.index, success); }

protected:
    void reportDetected(const P2PCEConnInfo* endpoint, bool success) const {
        context_.owner.onInfoDetected(context_.index, endpoint, success);
    }

    P2PCEChannelContext context_;
    std::atomic<P2PCEConnectionName> name_ = P2PCEConnectionName::unknown;
};
