#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rmp/proxy_info.h"

enum P2PCEChannelType : std::int32_t {
    PCT_localUdp = 0,
    PCT_Tcp = 1,
    PCT_Stun = 2,
    PCT_TurnUdp = 3,
    PCT_TurnTcp = 4,
    PCT_RelayTcp = 5,
    PCT_RelayUdp = 6,
};

/// Which flow a connection carries. The relay is told, and the log shows it.
enum class P2PCEConnectionName : std::int32_t {
    unknown = 0,
    audio_rtp = 1,
    audio_rtcp = 2,
    video_rtp = 3,
    video_rtcp = 4
};

enum class P2PCECheckState : std::int32_t {
    NOT_READY = 0,
    SEND_READY = 1,  ///< The endpoint has answered a check of ours.
    RECV_READY = 2,  ///< We have answered a check of the endpoint's.
    SEND_RECV_READY = 3,
    FAILED = 4,  ///< The relay could not be reached.
};

/// What a relay channel does with an endpoint.
enum class P2PCERelayInfo : std::int32_t {
    none = 0,               ///< Own endpoint: no relay work, and no candidate. The channel can still join the peer.
    allocate = 1,           ///< Own endpoint: obtain an allocation and report its address.
    allocate_and_open = 2,  ///< Own endpoint: obtain an allocation and open a session there.
    open = 3,               ///< Own endpoint: open a session on an allocation that exists.
    associate = 4,          ///< The peer's endpoint: its relay session, to be joined.
    remote_associate = 5,   ///< The peer's endpoint: a plain address, to which our relay is to forward.
};

/// One endpoint: a channel's own as detected, or a candidate of the peer.
struct P2PCEConnInfo {
    P2PCEChannelType type = PCT_localUdp;
    P2PCECheckState checkState = P2PCECheckState::NOT_READY;
    std::string host{};
    std::uint16_t port = 0;
    std::string tid{};       ///< The ICE user id of the party that owns the endpoint.
    std::string password{};  ///< That party's ICE password.
    std::string sessionID{};
    P2PCERelayInfo relayInfo = P2PCERelayInfo::none;

    bool sameAddress(const P2PCEConnInfo& other) const { return port == other.port && host == other.host; }
    bool sameEndpoint(const P2PCEConnInfo& other) const {
        return type == other.type && sameAddress(other) && tid == other.tid;
    }
};

/// The description from which a channel is built.
struct P2PCEChannelSpec {
    P2PCEChannelType type = PCT_localUdp;
    std::string serverHost{};  ///< The STUN server of a STUN channel, the relay server of a relay channel.
    std::uint16_t serverPort = 0;
    proxy_info proxy{};
    std::string tid{};
    std::string password{};
    std::string relayToken{};
    P2PCERelayInfo relayInfo = P2PCERelayInfo::allocate;
    std::uint16_t localPort = 0;  ///< 0 takes the engine's next port. For a relay session, the allocated port.
    std::string localHost{};      ///< Empty takes the machine's address.
    std::int32_t sendBufferSize = 4096;
    std::int32_t recvBufferSize = 4096;
};

/// What a peer that takes no part in checks sends, by which its media are known when they come from another address
/// than the one it gave, as they do from behind a NAT that it knows nothing of.
struct P2PCEPeerMedia {
    bool rtcp = false;                       ///< RTCP reports, not RTP packets
    std::vector<std::uint8_t> payloadTypes;  ///< those that its RTP may carry; with none, any
};

constexpr bool isDirect(P2PCEChannelType type) { return type == PCT_localUdp || type == PCT_Stun; }

constexpr bool isRelay(P2PCEChannelType type) { return type == PCT_RelayTcp || type == PCT_RelayUdp; }
