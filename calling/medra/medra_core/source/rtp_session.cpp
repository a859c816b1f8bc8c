/*
 * Builds and parses RTP packets and keeps the statistics that RTCP reports carry. `on_packet`
 * gathers figures about the peer, `close_interval` condenses them into the local report, and
 * `build_report` sends that; `on_report` reads what the peer says of our stream. Both builders
 * write into the same buffer, so each result overwrites the one before. Nothing here locks, so the
 * owner must keep calls from overlapping.
 */
#include "medra_core/rtp_session.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

namespace medra {
namespace {

using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

constexpr uint8_t version_mask = 0xC0;
constexpr uint8_t version_2 = 0x80;
constexpr uint8_t padding_bit = 0x20;
constexpr uint8_t extension_bit = 0x10;
constexpr uint8_t csrc_count_mask = 0x0F;
constexpr uint8_t marker_bit = 0x80;
constexpr uint8_t item_count_mask = 0x1F;
constexpr std::size_t word = 4;

constexpr uint8_t sender_report = 200;
constexpr uint8_t receiver_report = 201;
constexpr uint8_t source_description = 202;
constexpr uint8_t canonical_name = 1;
constexpr int sender_info_words = 5;
constexpr int report_block_words = 6;
// The largest value that fits the signed 24-bit field for lost packets.
constexpr std::int32_t most_lost = 0x7FFFFF;

/// A sequence number further ahead than this is damage, not loss.
constexpr int longest_dropout = 3000;
// In 256ths, as the wire has it: 25, so that 26 lost of 256 is the first value to count as bad.
constexpr int bad_fraction_lost = 256 / 10;
constexpr int bad_jitter_ms = 100;
constexpr std::chrono::seconds ntp_era_to_1970{2'208'988'800};

uint32_t random_word() { return std::random_device()(); }

/// A duration in units of 1/rate seconds, wrapping as the wire's fields do.
uint32_t in_units(rtp_session::clock::duration time, int rate) {
    // Whole seconds are converted apart from the rest, since microseconds since the clock's start
    // times the rate could overflow. At 8000, 2.5 s gives 16000 + 4000 = 20000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    const auto rest = std::chrono::duration_cast<std::chrono::microseconds>(time - seconds);
    return static_cast<uint32_t>(seconds.count() * rate + rest.count() * rate / 1'000'000);
}

std::int32_t to_ms(double units, int rate) {
    // The rate is 0 until a first packet has set it. 160 units at 8000 make 20 ms.
    return rate > 0 ? static_cast<std::int32_t>(std::min<double>(units * 1000 / rate, INT32_MAX)) : 0;
}

/// Reports quote times in 65536ths of a second: the middle of an NTP time.
constexpr int short_time_rate = 1 << 16;
// Keeps the low 16 bits of the seconds and the high 16 bits of the fraction.
uint32_t short_time(std::uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

medra_rtcp_report rated(medra_rtcp_report report) {
    report.quality = report.fraction_lost > bad_fraction_lost || report.jitter_ms > bad_jitter_ms ? 1 : 0;
    return report;
}

// The number of items shares the first byte with the version, so it must stay below 32.
void write_rtcp_header(wire_writer& out, uint8_t type, int items, int words_after_header) {
    out.write<uint8_t>(version_2 | items);
    out.write<uint8_t>(type);
    out.write<uint16_t>(words_after_header);
}

}  // namespace

std::optional<rtp_packet> parse_rtp(bytes data) {
    wire_reader in(data);
    const auto flags = in.read<uint8_t>();
    const auto type = in.read<uint8_t>();
    rtp_packet packet;
    packet.marker = (type & marker_bit) != 0;
    packet.payload_type = type & highest_payload_type;
    packet.sequence = in.read<uint16_t>();
    packet.timestamp = in.read<uint32_t>();
    packet.ssrc = in.read<uint32_t>();
    in.take((flags & csrc_count_mask) * word);
    if ((flags & extension_bit) != 0) {
        in.read<uint16_t>();
        // The extension's length counts words after its own four-byte header, so a length of 2
        // skips 8 bytes.
        in.take(in.read<uint16_t>() * word);
    }
    // A read past the end empties the rest, so this test also catches a header that was cut short.
    if ((flags & version_mask) != version_2 || in.rest().empty()) return std::nullopt;

    // The last byte tells how much padding there is, itself included: 10 bytes that end in a 4
    // leave a payload of 6.
    const std::size_t padding = (flags & padding_bit) != 0 ? in.rest().back() : 0;
    if (padding >= in.rest().size()) return std::nullopt;
    packet.payload = in.rest().first(in.rest().size() - padding);
    return packet;
}

// The offset from the steady clock to NTP time is taken once, so that a later change of the
// system's time cannot make the times in reports jump.
rtp_session::rtp_session()
    : ssrc_(random_word()),
      next_sequence_(static_cast<uint16_t>(random_word())),
      timestamp_offset_(random_word()),
      ntp_offset_(std::chrono::system_clock::now().time_since_epoch() + ntp_era_to_1970 -
                  clock::now().time_since_epoch()) {}

bytes rtp_session::build_packet(uint8_t payload_type, bool marker, uint32_t timestamp, int clock_rate, bytes head,
                                bytes tail) {
    // Kept together with the time of sending, from which `write_sender_info` works out the
    // timestamp of a later moment.
    last_timestamp_ = timestamp + timestamp_offset_;
    last_sent_ = clock::now();
    send_clock_rate_ = clock_rate;
    ++sent_.packets;
    sent_.octets += static_cast<uint32_t>(head.size() + tail.size());

    // The header takes 12 of the buffer's 1500 bytes, so head and tail together must not exceed
    // 1488, or the end is cut off.
    wire_writer out(buffer_);
    out.write<uint8_t>(version_2);
    out.write<uint8_t>(payload_type | (marker ? marker_bit : 0));
    out.write<uint16_t>(next_sequence_++);
    out.write<uint32_t>(last_timestamp_);
    out.write<uint32_t>(ssrc_);
    out.append(head);
    out.append(tail);
    return out.written();
}

void rtp_session::sampled_until(uint32_t next_timestamp, std::uint64_t frame) {
    sampled_ = sampled{next_timestamp, frame};
}

uint32_t rtp_session::resume_timestamp(std::uint64_t frame, uint32_t frame_size) const {
    if (!sampled_) return 0;
    // Another output pin of the channel sends the frame noted already.
    if (frame == sampled_->frame) return sampled_->next_timestamp - frame_size;
    // With 960 noted as next after frame 5 and a frame size of 160, frame 6 resumes at 960 and
    // frame 8, two frames having been skipped, at 1280. A frame before the one noted skips
    // nothing, so time does not go back.
    const std::uint64_t skipped = frame > sampled_->frame ? frame - sampled_->frame - 1 : 0;
    return sampled_->next_timestamp + static_cast<uint32_t>(skipped * frame_size);
}

rtp_session::origin rtp_session::on_packet(const rtp_packet& packet, clock::time_point arrival, int clock_rate) {
    const bool is_new = !peer_ || peer_->ssrc != packet.ssrc;
    if (is_new) {
        // The very first source is accepted at once. Later, a stranger's first packet only makes
        // it the candidate and is not counted; packets of the peer in between leave the candidate
        // in place, but another stranger replaces it.
        if (peer_ && candidate_ != packet.ssrc) {
            candidate_ = packet.ssrc;
            return origin::stranger;
        }
        peer_ = source{packet.ssrc, clock_rate, packet.sequence, packet.sequence};
        candidate_.reset();
        // The time noted came from the former peer and must not be quoted to the new one.
        last_sender_report_ = 0;
    }
    ++peer_->packets;
    ++received_.packets;
    received_.octets += static_cast<uint32_t>(packet.payload.size());

    // The 16-bit difference carries over a wrap-around: after 65535, sequence 2 is 3 ahead and
    // gives 65538. A late packet comes out as a huge step, say 65535 for one behind, and leaves
    // the highest as it is.
    const auto ahead = static_cast<uint16_t>(packet.sequence - peer_->highest_sequence);
    if (ahead < longest_dropout) peer_->highest_sequence += ahead;

    // The two clocks have unrelated starts, so the value means nothing alone; only its change from
    // packet to packet does.
    const uint32_t transit = in_units(arrival.time_since_epoch(), clock_rate) - packet.timestamp;
    // Transits at different clock rates are in different units, so after a change of rate this
    // packet only sets a new base.
    if (peer_->transit && peer_->clock_rate == clock_rate) {
        // The signed cast keeps a small change small even where the 32-bit values wrap.
        const double change = std::abs(static_cast<double>(static_cast<std::int32_t>(transit - *peer_->transit)));
        // A running average: from 0, a change of 160 units raises the jitter to 10.
        peer_->jitter += (change - peer_->jitter) / 16;
    }
    peer_->transit = transit;
    peer_->clock_rate = clock_rate;
    return is_new ? origin::new_peer : origin::peer;
}

std::optional<medra_rtcp_report> rtp_session::close_interval() {
    if (!peer_) return std::nullopt;
    const uint32_t expected = peer_->highest_sequence - peer_->first_sequence + 1;
    // Storing the totals while reading the old ones starts the next interval, so each call must
    // stand for one interval.
    const std::int64_t expected_now = expected - std::exchange(peer_->expected_before, expected);
    const std::int64_t lost_now =
        expected_now - (peer_->packets - std::exchange(peer_->packets_before, peer_->packets));

    medra_rtcp_report report;
    // 50 expected and 45 received give 5 * 256 / 50 = 25. Duplicates can make the loss negative,
    // which counts as 0. Total loss would give 256, one more than the byte holds. A loss above 0
    // implies that packets were expected, so the division is never by zero.
    report.fraction_lost =
        lost_now > 0 ? static_cast<int>(std::min<std::int64_t>(lost_now * 256 / expected_now, 255)) : 0;
    // `write_report_block` relies on this range: a negative or larger count would spill into the
    // byte of the fraction.
    report.packets_lost = std::clamp(static_cast<std::int32_t>(expected - peer_->packets), 0, most_lost);
    report.highest_sequence = peer_->highest_sequence;
    report.jitter_ms = to_ms(peer_->jitter, peer_->clock_rate);
    return local_report_ = rated(report);
}

bytes rtp_session::build_report() {
    const bool has_sent = sent_.packets > 0;
    const int blocks = local_report_ ? 1 : 0;
    wire_writer out(buffer_);
    // The length leaves out the header's own word: source number, sender info and one block make 1
    // + 5 + 6 = 12.
    write_rtcp_header(out, has_sent ? sender_report : receiver_report, blocks,
                      1 + (has_sent ? sender_info_words : 0) + blocks * report_block_words);
    out.write<uint32_t>(ssrc_);
    if (has_sent) write_sender_info(out);
    // `local_report_` is set only once there is a peer, and the peer is never reset to nothing, so
    // the block may use `peer_` unchecked.
    if (local_report_) write_report_block(out);
    write_source_description(out);
    return out.written();
}

void rtp_session::write_sender_info(wire_writer& out) const {
    const auto now = clock::now();
    out.write<std::uint64_t>(ntp_time(now));
    // Both times must name the same instant, so the last timestamp is moved on to now: 20 ms after
    // a packet at 8000 adds 160.
    out.write<uint32_t>(last_timestamp_ + in_units(now - last_sent_, send_clock_rate_));
    out.write<uint32_t>(sent_.packets);
    out.write<uint32_t>(sent_.octets);
}

void rtp_session::write_report_block(wire_writer& out) const {
    const auto waited = clock::now() - last_sender_report_arrival_;
    out.write<uint32_t>(peer_->ssrc);
    out.write<uint32_t>(static_cast<uint32_t>(local_report_->fraction_lost) << 24 |
                        static_cast<uint32_t>(local_report_->packets_lost));
    out.write<uint32_t>(peer_->highest_sequence);
    // Goes out in timestamp units, not milliseconds; the receiver of the report knows the rate.
    out.write<uint32_t>(static_cast<uint32_t>(peer_->jitter));
    out.write<uint32_t>(last_sender_report_);
    out.write<uint32_t>(last_sender_report_ != 0 ? in_units(waited, short_time_rate) : 0);
}

void rtp_session::write_source_description(wire_writer& out) const {
    // The name is made of the random source number, so that it gives away neither user nor host (RFC 7022).
    constexpr int name_length = 9;
    std::array<char, name_length + 1> name{};
    std::snprintf(name.data(), name.size(), "m%08x", ssrc_);
    // Type, length and the ten bytes of the name fill exactly three words, which is why no padding
    // is written. Another name length must keep that sum a multiple of four.
    write_rtcp_header(out, source_description, 1, 1 + (2 + name.size()) / word);
    out.write<uint32_t>(ssrc_);
    out.write<uint8_t>(canonical_name);
    out.write<uint8_t>(name_length);
    for (const char letter : name) out.write<uint8_t>(letter);  // The terminator ends the list of items.
}

std::optional<medra_rtcp_report> rtp_session::on_report(bytes data, clock::time_point arrival) {
    std::optional<medra_rtcp_report> about_us;
    for (wire_reader compound(data); !compound.rest().empty();) {
        const auto flags = compound.read<uint8_t>();
        const auto type = compound.read<uint8_t>();
        // Each part is read through a reader of its own, so a wrong item count cannot run on into
        // the next part.
        wire_reader in(compound.take(compound.read<uint16_t>() * word));
        if (!compound.ok() || (flags & version_mask) != version_2) return std::nullopt;
        if (type != sender_report && type != receiver_report) continue;

        const auto reporter = in.read<uint32_t>();
        if (type == sender_report) {
            const auto sent_at = wire_reader(in.take(sender_info_words * word)).read<std::uint64_t>();
            // A sender info that was cut short reads as zeros, hence the check before its time is
            // kept.
            if (in.ok() && peer_ && peer_->ssrc == reporter) {
                last_sender_report_ = short_time(sent_at);
                last_sender_report_arrival_ = arrival;
            }
        }
        for (int block = 0; block < (flags & item_count_mask); ++block) {
            // Should several blocks be about us, the last one counts.
            if (const auto report = read_report_block(in, arrival)) about_us = report;
        }
    }
    if (about_us) remote_report_ = about_us;
    return about_us;
}

std::optional<medra_rtcp_report> rtp_session::read_report_block(wire_reader& in, clock::time_point arrival) const {
    const auto subject = in.read<uint32_t>();
    const auto loss = in.read<uint32_t>();
    medra_rtcp_report report;
    report.fraction_lost = static_cast<std::int32_t>(loss >> 24);
    report.packets_lost = static_cast<std::int32_t>(loss << 8) >> 8;  // A signed 24-bit field.
    report.highest_sequence = in.read<uint32_t>();
    // The peer measures jitter in the units of our stream, so our own sending rate converts it.
    report.jitter_ms = to_ms(in.read<uint32_t>(), send_clock_rate_);
    const auto our_last_report = in.read<uint32_t>();
    const auto held_for = in.read<uint32_t>();
    // Checked only after the whole block is read, so that the reader stands at the next block even
    // when this one is about another source.
    if (!in.ok() || subject != ssrc_) return std::nullopt;

    if (our_last_report != 0) {
        // Arrival less our report's time less the peer's delay, all in 65536ths: 65536 since our
        // report and 49152 held leave 16384, or 250 ms. Rounding can push a tiny result below
        // zero, which then counts as 0.
        const auto round_trip = static_cast<std::int32_t>(short_time(ntp_time(arrival)) - our_last_report - held_for);
        report.round_trip_ms = to_ms(std::max(round_trip, 0), short_time_rate);
    }
    return rated(report);
}

std::uint64_t rtp_session::ntp_time(clock::time_point time) const {
    const std::chrono::nanoseconds since_era = time.time_since_epoch() + ntp_offset_;
    const auto nanoseconds = static_cast<std::uint64_t>(since_era.count());
    // Seconds fill the upper half and the fraction the lower: half a second becomes 2^31. The
    // remainder is below 2^30, so shifting it by 32 still fits.
    return (nanoseconds / std::nano::den) << 32 | ((nanoseconds % std::nano::den) << 32) / std::nano::den;
}

}  // namespace medra
