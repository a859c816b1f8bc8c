#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "p2p/connection.h"
#include "records.h"

namespace rm_network {

/// Drives one engine connection for a service. The engine's results become events of the service's machine; channel
/// status and received packets go straight to the service's owner, on the network thread.
///
/// `send` is for any thread and the rest for the machine's.
class connection_handler final : private IP2PCEConnectionCB {
public:
    connection_handler(quib::sf::system& host, rm_network_component_number component, std::uint32_t media_kind,
                       std::string keep_alive_payload);
    ~connection_handler() override { close(); }

    /// Answered by `detect_ok` or `detect_fail`.
    void startDetection(std::vector<P2PCEChannelSpec> channels, milliseconds timeout);
    /// Answered by `connect_ok` or `connect_fail`. Without `ice`, the keep-alive goes out as soon as the peer is
    /// connected, ahead of `connect_ok`, and `media` is what the peer's own packets are known by.
    void connect(const std::vector<P2PCEConnInfo>& remotes, bool ice, milliseconds timeout,
                 const P2PCEPeerMedia& media);

    int send(p2p::byte_view packet);
    void sendKeepAliveNow();
    /// Has the keep-alive go ahead of the next packet.
    void markKeepAliveDue() { keep_alive_due_ = true; }

    /// Nothing is reported or sent afterwards.
    void close();

private:
    struct path {
        host_port local{"127.0.0.1"};
        host_port destination{"127.0.0.1"};
    };

    void onLocalConnectInfo(bool success, const std::vector<P2PCEConnInfo>& candidates) override;
    void onConnect(P2PCEConnectResult result) override;
    void onData(p2p::byte_view data) override;
    void channelStatus(int index, const P2PCEConnInfo& endpoint, bool connected, bool active) override;

    bool stillOpen(scribo::writer log) const;
    path pathOf(P2PCEChannelType type);

    quib::sf::system& system_;
    const rm_network_component_number component_;
    const P2PCEConnectionName content_type_;
    const std::string keep_alive_payload_;
    std::atomic<bool> keep_alive_due_ = false;
    std::atomic<bool> checked_ = true;  ///< whether the last connect runs checks

    std::vector<P2PCEChannelSpec> channels_;
    std::vector<P2PCEConnInfo> locals_;
    std::mutex remotes_mutex_;
    std::vector<P2PCEConnInfo> remotes_;

    /// The connection lives as long as the handler, so a send that races with `close` only fails.
    std::atomic<bool> open_ = false;
    P2PCEConnection connection_;
};

}  // namespace rm_network
