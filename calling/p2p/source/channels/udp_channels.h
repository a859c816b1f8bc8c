#pragma once

#include <array>
#include <memory>

#include "channels/channel_base.h"
#include "channels/ice_checks.h"
#include "channels/symmetric_rtp.h"
#include "p2p/stun_client.h"

/// The host candidate: one UDP socket on a local address.
class P2PCELocalUdpChannel : public P2PCEChannelBase, protected IP2PCEGenericCB {
public:
    explicit P2PCELocalUdpChannel(P2PCEChannelContext context);

    void detectConnectionInfo() override;
    void connect(const P2PCEConnectRequest& request) override;
    /// -1 until the channel is connected.
    int sendData(p2p::byte_view data) override;
    void close() override;

protected:
    /// Binds the local endpoint's port, or else another of the same parity, or else any.
    bool bind(scribo::writer detectLog);
    void startReceiving(scribo::writer detectLog);

    P2PCESocketImp_NSPR socket_;

private:
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;
    void processDatagram(p2p::byte_view datagram, const P2PCEAddress& source);
    bool fromPeer(p2p::byte_view datagram, const P2PCEAddress& source);
    void reportReadFailure(int size);
    bool connectWithoutChecks(const std::vector<P2PCEConnInfo>& remotes);

    /// So many datagrams are taken with one system call.
    static constexpr int datagramsPerRead = 8;

    P2PCEIceChecks checks_{*this, socket_};
    /// For a peer that takes no part in checks.
    std::optional<P2PCESymmetricRtp> follower_;
    // Left uninitialised: a burst writes only the buffers that it fills, and only its datagrams' bytes are read.
    std::unique_ptr<std::uint8_t[]> buffers_{new std::uint8_t[datagramsPerRead * p2p::message_buffer_size]};
    std::array<brisk::socket::datagram, datagramsPerRead> datagrams_;
};

/// The server-reflexive candidate: a host channel that reports the address under which a STUN server sees it.
class P2PCEStunChannel final : public P2PCELocalUdpChannel, private IP2PCEStunClientCB {
public:
    using P2PCELocalUdpChannel::P2PCELocalUdpChannel;

    void detectConnectionInfo() override;
    void close() override;

private:
    void onStunResult(P2PCENatType type, const std::string& mappedAddress, bool success) override;

    P2PCEStunClient client_;
};
