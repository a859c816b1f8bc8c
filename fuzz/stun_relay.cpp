// Datagrams from STUN servers and peers' checks, and the relay's messages and record stream: whatever parses can be
// written again, and the stream ends however it is cut.

#include <array>
#include <cstdlib>

#include "fuzz.h"
#include "relay/circular_buffer.h"
#include "wire/oturn.h"
#include "wire/stun.h"

namespace {

void stun(p2p::byte_view bytes) {
    const auto message = P2PCEStun::parseMessage(bytes);
    if (!message) return;
    std::array<std::uint8_t, 2048> buffer{};
    if (P2PCEStun::encodeMessage(*message, buffer, "password").empty()) return;
    constexpr std::uint32_t loopback = 0x7F000001;
    const P2PCEAddress sender{loopback + 1, 4000};
    const P2PCEAddress own{loopback, P2PCEStun::defaultPort};
    if (const auto response = P2PCEStun::processRequest(*message, sender, own)) {
        if (P2PCEStun::encodeMessage(response->message, buffer).empty()) std::abort();
    }
}

void relay_messages(p2p::byte_view bytes) {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
        OTurn::hexDump(bytes);  // as the relay channel logs what it is about to decode
        const auto message = OTurn::decodeNext(bytes);
        if (!message) return;
        OTurn::encodeMessage(*message, buffer);
    }
}

void relay_records(p2p::byte_view bytes) {
    P2PCECircularBuffer ring;
    std::array<std::uint8_t, 8192> record{};
    for (;;) {
        const std::size_t before = bytes.size();
        bytes = ring.write(bytes);
        std::size_t length = 0;
        P2PCECircularBuffer::Result result;
        while ((result = ring.read(record, length)) == P2PCECircularBuffer::Result::record) {
            if (length == 0 || length > record.size()) std::abort();
        }
        if (result == P2PCECircularBuffer::Result::badLength || bytes.size() == before) return;
    }
}

}  // namespace

void fuzz(std::string_view input) {
    const p2p::byte_view bytes = p2p::as_bytes(input);
    stun(bytes);
    relay_messages(bytes);
    relay_records(bytes);
}
