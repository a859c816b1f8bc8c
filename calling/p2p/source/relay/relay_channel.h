#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "channels/channel_base.h"
#include "relay/relay_media.h"

/// The candidate that reaches the peer through a relay: over UDP when its type is `PCT_RelayUdp`, else over TCP. What
/// it does to detect and to connect is told by the `P2PCERelayInfo` of its own endpoint and of the peer's. The relay's
/// word is taken for the path; no connectivity checks are run.
class P2PCERelayChannel final : public P2PCEChannelBase, private IP2PCEGenericCB, private IP2PCERelayMediaCB {
public:
    explicit P2PCERelayChannel(P2PCEChannelContext context);

    void detectConnectionInfo() override;
    void connect(const P2PCEConnectRequest& request) override;
    /// A channel without a session of its own can only join the peer's.
    bool canConnect(const std::vector<P2PCEConnInfo>& remotes) const override;
    /// 0 while the channel is not connected.
    int sendData(p2p::byte_view data) override;
    void close() override;

private:
    enum class State { initial, sessionOpen, openFailed, connectWaiting, inUse, failed };

    void startAllocation();
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;
    void allocateTurn();
    void readAllocateResponse();
    void processTurnAllocateResponse(p2p::byte_view bytes);
    void processConnectFailure();
    void endAllocation();

    void createMedia(P2PCEConnInfo relay);
    void associate(const P2PCEConnInfo& remote);
    void remoteAssociate(const P2PCEConnInfo& remote);
    void useOwnSession();

    void onRelayCode(P2PCERelayCode code) override;
    void processData(p2p::byte_view media) override;
    void handleAllocateSuccess();
    void handleAllocateFailure();
    void handleConnectSuccess();
    void handleConnectFailure();

    bool ownsSession() const;
    bool overUdp() const { return context_.local.type == PCT_RelayUdp; }
    const char* kindName() const { return overUdp() ? "UDP" : "RTSP"; }

    const std::string serverText_;
    std::unique_ptr<P2PCESocketImp_NSPR> allocationConnection_;
    P2PCEAnswerBuffer allocateAnswer_;
    bool allocateAnswered_ = false;

    State state_ = State::initial;
    bool infoReported_ = false;
    bool connectReported_ = false;
    P2PCEConnInfo forwardTo_;

    std::atomic<bool> connected_ = false;
    /// Held by senders, and by the network thread to replace the media.
    std::mutex mediaLock_;
    std::unique_ptr<P2PCERelayMedia> media_;
};
