#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "p2p/connection.h"
#include "quib/sf/event_queue.h"
#include "records.h"

namespace rm_network {

/// What a stream's two services share: it allocates the relay, if this end is to have one, and gives each service the
/// list of channels to gather (`build_channel_ok`) or the failure (`build_channel_fail`). Any thread may call it.
class rtp_helper final : private IP2PCEConnectionCB {
public:
    /// The queues must live until `close`. It may block to look up the relay.
    rtp_helper(quib::sf::event_queue& rtp_service, quib::sf::event_queue& rtcp_service, connection_params params);
    ~rtp_helper() override { close(); }

    void buildRtp(milliseconds timeout, bool remote_ice);
    /// Answered once the RTP service's request has been.
    void buildRtcp(milliseconds timeout);
    /// Gives the allocation up. Neither service is told anything afterwards.
    void close();

private:
    struct component_state {
        const char* name;
        quib::sf::event_queue* service;
        bool waiting = false;
        host_port tcp_relay;
        host_port udp_relay;
        std::vector<P2PCEChannelSpec> channels;
    };

    void onLocalConnectInfo(bool success, const std::vector<P2PCEConnInfo>& candidates) override;
    void onConnect(P2PCEConnectResult) override {}
    void onData(p2p::byte_view) override {}

    bool startAllocation(milliseconds timeout);
    void onAllocated(const P2PCEConnInfo& allocation);
    void onAllocationFailed();

    void buildChannelLists(bool relay_allowed);
    std::vector<P2PCEChannelSpec> buildICE(bool relay_allowed) const;
    std::vector<P2PCEChannelSpec> buildNonICE(bool relay_allowed) const;
    void processResult();

    std::mutex mutex_;
    connection_params params_;
    bool allocate_relay_;
    component_state rtp_;
    component_state rtcp_;
    bool detected_ = false;
    bool allocation_failed_ = false;
    std::unique_ptr<P2PCEConnection> allocation_;
};

}  // namespace rm_network
