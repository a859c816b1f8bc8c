// RTP and RTCP (RFC 3550) for a stream with one sender at each end.
#pragma once

#include "medra/events.h"
#include "medra_core/wire.h"

#include <array>
#include <chrono>
#include <optional>

namespace medra {

struct rtp_packet {
    bool marker = false;
    std::uint8_t payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    bytes payload;
};

inline constexpr int highest_payload_type = 127;

/// Nothing for whatever is not a whole RTP packet with a payload; that covers keep-alives and STUN.
std::optional<rtp_packet> parse_rtp(bytes data);

struct rtp_counters {
    std::uint32_t packets = 0;
    std::uint32_t octets = 0;
};

class rtp_session {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds report_interval{5000};

    enum class origin { stranger, peer, new_peer };

    rtp_session();

    /// Wraps a payload, given as two pieces. `timestamp` counts from any start. Valid until the next packet is built.
    bytes build_packet(std::uint8_t payload_type, bool marker, std::uint32_t timestamp, int clock_rate, bytes head,
                       bytes tail = {});

    /// The sending side's timeline outlives each sender, so that one source's timestamps go on through a new codec, a
    /// stopped pin or a new sender and never go back, or the peer would drop what follows as late (RFC 3550, 5.1). A
    /// sender notes after each frame, sent or not, the timestamp of the next one and the frame's number on the
    /// channel's clock.
    void sampled_until(std::uint32_t next_timestamp, std::uint64_t frame);
    /// Where frame number `frame` begins, counted as `build_packet` counts timestamps: at 0 before anything was
    /// sampled; where the frame noted began, should another sender take that frame too; else where the frame last
    /// noted left off, moved on by `frame_size` for each frame of the clock that no sender took since.
    std::uint32_t resume_timestamp(std::uint64_t frame, std::uint32_t frame_size) const;

    /// Counts a received packet. A new source takes the peer's place with its second packet, so that a stray packet
    /// cannot interrupt the stream.
    origin on_packet(const rtp_packet& packet, clock::time_point arrival, int clock_rate);

    /// Ends a report interval and says how reception went; nothing before the first packet.
    std::optional<medra_rtcp_report> close_interval();

    /// A compound RTCP packet about the interval last closed. Valid until the next packet is built.
    bytes build_report();

    /// Reads a compound RTCP packet and returns what it says about our stream, if anything.
    std::optional<medra_rtcp_report> on_report(bytes data, clock::time_point arrival);

    const rtp_counters& sent() const { return sent_; }
    const rtp_counters& received() const { return received_; }
    const std::optional<medra_rtcp_report>& local_report() const { return local_report_; }
    const std::optional<medra_rtcp_report>& remote_report() const { return remote_report_; }

private:
    struct source {
        std::uint32_t ssrc = 0;
        int clock_rate = 0;
        std::uint32_t first_sequence = 0;
        std::uint32_t highest_sequence = 0;  ///< Extended by the count of wrap-arounds.
        std::uint32_t packets = 0;
        std::uint32_t expected_before = 0;
        std::uint32_t packets_before = 0;
        std::optional<std::uint32_t> transit{};
        double jitter = 0;
    };

    struct sampled {
        std::uint32_t next_timestamp;
        std::uint64_t frame;
    };

    void write_sender_info(wire_writer& out) const;
    void write_report_block(wire_writer& out) const;
    void write_source_description(wire_writer& out) const;
    std::optional<medra_rtcp_report> read_report_block(wire_reader& in, clock::time_point arrival) const;
    std::uint64_t ntp_time(clock::time_point time) const;

    std::uint32_t ssrc_;
    std::uint16_t next_sequence_;
    std::uint32_t timestamp_offset_;
    std::uint32_t last_timestamp_ = 0;
    int send_clock_rate_ = 0;
    clock::time_point last_sent_;
    std::optional<sampled> sampled_;
    clock::duration ntp_offset_;
    rtp_counters sent_;
    rtp_counters received_;

    std::optional<source> peer_;
    std::optional<std::uint32_t> candidate_;
    std::uint32_t last_sender_report_ = 0;
    clock::time_point last_sender_report_arrival_;
    std::optional<medra_rtcp_report> local_report_;
    std::optional<medra_rtcp_report> remote_report_;

    std::array<std::uint8_t, 1500> buffer_{};
};

}  // namespace medra
