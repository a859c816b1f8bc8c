#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "channels/channel_base.h"
#include "p2p/connection.h"

/// The channels of one connection: it builds them, gathers their endpoints, connects them and picks the active one.
/// Any thread may call the public operations; the work is done on the manager's own network thread.
class P2PCEChannelMgr final : private IP2PCEChannelCBBase {
public:
    P2PCEChannelMgr(IP2PCEConnectionCB* callback, std::vector<P2PCEChannelSpec> specs);
    ~P2PCEChannelMgr() override;

    void setCallback(IP2PCEConnectionCB* callback) { callback_ = callback; }
    void setConnectionName(P2PCEConnectionName name);

    void startLocalConnectInfo(std::chrono::seconds timeout);
    void connect(P2PCEConnectRequest request);
    int sendData(p2p::byte_view data);
    void sendKeepAlive(p2p::byte_view data);
    void close();

private:
    enum class Status { unreported, notAvailable, available };

    /// An entry's position is its channel's index; a lower one is preferred.
    struct Entry {
        std::unique_ptr<P2PCEChannelBase> channel;
        P2PCEConnInfo endpoint;
        Status status = Status::unreported;
    };

    struct Timer final : P2PCETimer {
        explicit Timer(std::function<void()> action) : expire(std::move(action)) {}
        void on_timer_event() override { expire(); }
        std::function<void()> expire;
    };

    static constexpr int noChannel = -1;

    void serveRequests();
    void setDeadline(std::chrono::seconds timeout);
    void onDeadline();

    void gather(std::chrono::seconds timeout);
    void addChannels(const P2PCEChannelSpec& spec, const std::string& defaultHost);
    void addChannel(P2PCEChannelSpec spec, P2PCEConnInfo endpoint, P2PCEChannelType type, const char* label);
    void finishGathering();

    void connectChannels(const P2PCEConnectRequest& request);
    Entry* preferredWithoutIce(const std::vector<P2PCEConnInfo>& remotes);
    void activate(int index);

    void onConnected(int index, bool success) override;
    void onIceRequest(int) override {}
    void onData(int index, p2p::byte_view data) override;
    void onInfoDetected(int index, const P2PCEConnInfo* endpoint, bool success) override;
    void reportStatus(int index, bool connected);

    const char* name() const { return p2p::name_of(name_); }

    P2PCENetManager netManager_;
    std::atomic<IP2PCEConnectionCB*> callback_;
    std::atomic<P2PCEConnectionName> name_ = P2PCEConnectionName::unknown;
    const std::vector<P2PCEChannelSpec> specs_;

    /// Guards the requests and, against other threads, the list of entries and their status.
    std::mutex lock_;
    std::optional<std::chrono::seconds> gatherRequest_;
    std::optional<P2PCEConnectRequest> connectRequest_;
    std::vector<Entry> entries_;
    /// Channels are never removed, so a sender can use this one without a lock.
    std::atomic<P2PCEChannelBase*> activeChannel_ = nullptr;

    int activeIndex_ = noChannel;
    std::vector<P2PCEConnInfo> availableEndpoints_;
    bool gathering_ = false;
    bool connecting_ = false;
    Timer requestTimer_{[this] { serveRequests(); }};
    Timer deadline_{[this] { onDeadline(); }};
};
