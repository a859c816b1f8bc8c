#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "p2p/bytes.h"
#include "p2p/channel_records.h"
#include "p2p/socket.h"

/// Follows a peer that takes no part in checks to where its media really come from (symmetric RTP, RFC 4961). A phone
/// behind a NAT gives its own address, and its packets come from the NAT's. Another source is taken once it has sent
/// a few packets in a row of the peer's stream, from one SSRC; from then on the peer is kept where it is. The address
/// that the peer gave is its own whatever came before: its first packet of the stream takes the peer back there, for a
/// stranger that sent the stream first would otherwise hold the call for good. Everything runs on the channel's
/// network thread.
class P2PCESymmetricRtp {
public:
    /// So many packets in a row make a source the peer's: more than a stray or forged one, at the cost of the 40 ms of
    /// sound in the packets before the last.
    static constexpr int packetsToFollow = 3;

    P2PCESymmetricRtp(P2PCEPeerMedia media, const P2PCEAddress& given) : media_(std::move(media)), given_(given) {}

    /// A datagram from where the peer is now.
    void heardFromPeer(p2p::byte_view datagram);
    /// Whether a datagram from elsewhere moves the peer to its source.
    bool follows(p2p::byte_view datagram, const P2PCEAddress& source);

private:
    /// The SSRC of a packet of the peer's stream; none for anything else.
    std::optional<std::uint32_t> senderOf(p2p::byte_view datagram) const;

    const P2PCEPeerMedia media_;
    const P2PCEAddress given_;
    bool kept_ = false;
    P2PCEAddress candidate_{};
    std::uint32_t ssrc_ = 0;
    int run_ = 0;
};
