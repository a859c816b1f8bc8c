/*
 * Carries H.264 over RTP: splits NAL units into payloads, checks payloads, and puts received ones
 * together into access units. Received packets are first held in order of sequence; those that are
 * due are then appended until a marker or a change of timestamp ends the unit. After a loss or
 * damage nothing is handed out until an undamaged unit with a key frame slice arrives.
 */
#include "h264_rtp.h"

#include <array>
#include <utility>

namespace medra::video_engine {
namespace {

using std::uint8_t;

constexpr uint8_t forbidden_bit = 0x80;
constexpr uint8_t importance_mask = 0x60;
constexpr uint8_t type_mask = 0x1F;
constexpr uint8_t key_frame_slice = 5;
constexpr uint8_t last_plain_type = 23;
constexpr uint8_t aggregate = 24;
constexpr uint8_t fragment = 28;
constexpr uint8_t first_fragment_bit = 0x80;
constexpr uint8_t last_fragment_bit = 0x40;
constexpr std::array<uint8_t, 4> start_code{0, 0, 0, 1};

/// Leaves room for the headers of RTP, a relay and a tunnel within one Ethernet frame.
constexpr std::size_t longest_payload = 1188;
constexpr std::size_t longest_access_unit = 1 << 20;
/// How far ahead of the next packet others are held; this also caps their number.
constexpr int reorder_window = 1024;
constexpr std::chrono::milliseconds wait_for_missing{60};
/// So many packets outside the window mean that the sender's numbering has jumped.
constexpr int strays_before_restart = 50;

bool is_plain(uint8_t header) {
    const uint8_t type = header & type_mask;
    return (header & forbidden_bit) == 0 && type >= 1 && type <= last_plain_type;
}

/// Calls `visit` for the NAL units of an aggregate's body. False when it is malformed.
template <class Visitor>
bool for_each_aggregated(wire_reader in, Visitor visit) {
    do {
        const bytes unit = in.take(in.read<std::uint16_t>());
        if (unit.empty() || !is_plain(unit.front())) return false;
        visit(unit);
    } while (!in.rest().empty());
    return true;
}

}  // namespace

void packetise(std::span<const bytes> units, const std::function<void(bytes, bytes, bool)>& emit) {
    for (const bytes& unit : units) {
        const bool is_last = &unit == &units.back();
        if (unit.size() <= longest_payload) {
            emit(unit, {}, is_last);
            continue;
        }
        // The unit's first byte is not sent as it is but spread over these two: 0x65 gives 0x7C
        // and 0x85. In the second byte, later pieces carry 0x05 and the last one 0x45.
        std::array<uint8_t, 2> head{static_cast<uint8_t>((unit.front() & importance_mask) | fragment),
                                    static_cast<uint8_t>((unit.front() & type_mask) | first_fragment_bit)};
        for (wire_reader body(unit.subspan(1)); !body.rest().empty(); head[1] &= type_mask) {
            // With two bytes for the head, 1186 remain, so a unit of 3000 bytes goes out as 1186,
            // 1186 and 627. A unit that gets here needs at least two pieces, so none is both first
            // and last.
            const bytes piece = body.take(std::min(body.rest().size(), longest_payload - head.size()));
            if (body.rest().empty()) head[1] |= last_fragment_bit;
            emit(head, piece, is_last && body.rest().empty());
        }
    }
}

bool is_h264_payload(bytes payload) {
    wire_reader in(payload);
    const auto header = in.read<uint8_t>();
    // The forbidden bit stays in the tested value, so a header that has it set matches neither
    // case and fails in is_plain.
    switch (header & (forbidden_bit | type_mask)) {
        case aggregate: return for_each_aggregated(in, [](bytes) {});
        case fragment: return is_plain(in.read<uint8_t>() & type_mask) && !in.rest().empty();
        default: return is_plain(header);
    }
}

void depacketiser::put(const rtp_packet& packet, clock::time_point arrival) {
    if (!next_sequence_) next_sequence_ = packet.sequence;
    // The cast to 16 bits takes care of the wrap: if 65535 is next, packet 2 is 3 ahead. A
    // negative result is a packet that comes too late.
    const auto ahead = static_cast<std::int16_t>(packet.sequence - *next_sequence_);
    if (ahead < 0 || ahead >= reorder_window) {
        // The fiftieth stray clears everything and is dropped too; the packet after it sets the
        // new numbering.
        if (++strays_in_a_row_ == strays_before_restart) *this = {};
        return;
    }
    strays_in_a_row_ = 0;
    // A second copy of a held packet changes nothing, as try_emplace keeps the first.
    held_.try_emplace(
        *next_sequence_ + ahead,
        held_packet{arrival, packet.timestamp, packet.marker, {packet.payload.begin(), packet.payload.end()}});
}

std::optional<depacketiser::clock::time_point> depacketiser::next_cut_off() const {
    if (held_.empty()) return std::nullopt;
    const auto& [sequence, packet] = *held_.begin();
    // The next packet in order is due on arrival; one behind a gap waits 60 ms for what is
    // missing.
    return sequence == *next_sequence_ ? packet.arrival : packet.arrival + wait_for_missing;
}

bytes depacketiser::take(clock::time_point cut_off) {
    while (!held_.empty() && next_cut_off() <= cut_off) {
        const auto& [sequence, packet] = *held_.begin();
        if (sequence != *next_sequence_) {
            // The gap is given up. Packets lost within a unit spoil it, and later pictures may
            // build on what was lost.
            unit_damaged_ = !unit_.empty();
            awaiting_key_frame_ = true;
            next_sequence_ = sequence;
        }
        // The marker is the quick way to know a picture's end, but only the timestamp is the sure one.
        bool ends_unit = packet.timestamp != unit_timestamp_ && (!unit_.empty() || unit_damaged_);
        // On a new timestamp the packet stays held, and the next round makes it the start of the
        // following unit.
        if (!ends_unit) {
            append(packet);
            ends_unit = packet.marker;
            ++*next_sequence_;
            held_.erase(held_.begin());
        }
        if (!ends_unit) continue;
        if (const bytes whole = finish_unit(); !whole.empty()) return whole;
    }
    return {};
}

void depacketiser::append(const held_packet& packet) {
    unit_timestamp_ = packet.timestamp;
    if (unit_.size() > longest_access_unit) unit_damaged_ = true;
    if (unit_damaged_) return;

    wire_reader in(packet.payload);
    const auto header = in.read<uint8_t>();
    if ((header & type_mask) == fragment) return append_fragment(in, header);
    unit_damaged_ = in_fragment_;
    if ((header & type_mask) != aggregate) return append_unit(header, in.rest());
    for_each_aggregated(in, [this](bytes unit) { append_unit(unit.front(), unit.subspan(1)); });
}

void depacketiser::append_fragment(wire_reader in, uint8_t indicator) {
    const auto header = in.read<uint8_t>();
    const bool is_first = (header & first_fragment_bit) != 0;
    // Damaged when a unit starts within another or a later fragment comes without a first one.
    unit_damaged_ = is_first == in_fragment_;
    in_fragment_ = (header & last_fragment_bit) == 0;
    // Rebuilds the header that was split: 0x7C and 0x85 give 0x65 again.
    if (is_first) append_unit((indicator & importance_mask) | (header & type_mask), {});
    unit_.insert(unit_.end(), in.rest().begin(), in.rest().end());
}

void depacketiser::append_unit(uint8_t header, bytes body) {
    unit_has_key_frame_ |= (header & type_mask) == key_frame_slice;
    unit_.insert(unit_.end(), start_code.begin(), start_code.end());
    unit_.push_back(header);
    unit_.insert(unit_.end(), body.begin(), body.end());
}

bytes depacketiser::finish_unit() {
    const bool damaged = unit_damaged_ || in_fragment_;
    awaiting_key_frame_ = damaged || (awaiting_key_frame_ && !unit_has_key_frame_);
    // The result points into `finished_`, so it holds until the next unit is finished.
    finished_.swap(unit_);
    unit_.clear();
    in_fragment_ = unit_damaged_ = unit_has_key_frame_ = false;
    return awaiting_key_frame_ ? bytes() : bytes(finished_);
}

}  // namespace medra::video_engine
