/*
 * Takes the sequence number, timestamp and source from bytes 2, 4 and 8, after one length check
 * that covers them all.
 */
#include "test_media/rtp.h"

#include <stdexcept>

namespace test_media {
namespace {

constexpr std::size_t fixed_header_size = 12;

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    // Without the cast, a signed char from 0x80 up would set all the higher bits.
    for (const char byte : bytes) value = value << 8 | static_cast<std::uint8_t>(byte);
    return value;
}

}  // namespace

rtp_header read_rtp_header(std::string_view packet) {
    if (packet.size() < fixed_header_size) throw std::out_of_range("shorter than an RTP header");
    return {static_cast<std::uint16_t>(big_endian(packet.substr(2, 2))), big_endian(packet.substr(4, 4)),
            big_endian(packet.substr(8, 4))};
}

}  // namespace test_media
