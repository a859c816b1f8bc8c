// H.264 over RTP (RFC 6184), in the non-interleaved mode.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "medra_core/rtp_session.h"

namespace medra::video_engine {

inline constexpr int video_clock_rate = 90000;

/// Calls `emit(head, tail, is_last)` for each packet of one picture. Long NAL units are split (FU-A).
void packetise(std::span<const bytes> units, const std::function<void(bytes head, bytes tail, bool is_last)>& emit);

/// Whether a payload is a whole NAL unit, an aggregate (STAP-A) or a fragment (FU-A) of sound structure.
bool is_h264_payload(bytes payload);

/// Puts one source's packets in order and joins them to access units. After a loss it gives nothing until the next key
/// frame, since the pictures between would be built on a wrong one.
class depacketiser {
public:
    using clock = std::chrono::steady_clock;

    /// The payload must have passed `is_h264_payload`.
    void put(const rtp_packet& packet, clock::time_point arrival);

    /// The next access unit whose packets all arrived before `cut_off`, valid until the next call; else empty.
    bytes take(clock::time_point cut_off);
    /// The cut-off from which `take` gets on with the packets that are held; nothing when there are none.
    std::optional<clock::time_point> next_cut_off() const;

private:
    struct held_packet {
        clock::time_point arrival;
        std::uint32_t timestamp;
        bool marker;
        std::vector<std::uint8_t> payload;
    };

    void append(const held_packet& packet);
    void append_fragment(wire_reader in, std::uint8_t indicator);
    void append_unit(std::uint8_t header, bytes body);
    bytes finish_unit();

    std::map<std::int64_t, held_packet> held_;
    std::optional<std::int64_t> next_sequence_;
    int strays_in_a_row_ = 0;

    std::vector<std::uint8_t> unit_;
    std::vector<std::uint8_t> finished_;
    std::uint32_t unit_timestamp_ = 0;
    bool in_fragment_ = false;
    bool unit_damaged_ = false;
    bool unit_has_key_frame_ = false;
    bool awaiting_key_frame_ = true;
};

}  // namespace medra::video_engine
