// Reading RTP headers as a peer does, with a codec of its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace test_media {

struct rtp_header {
    std::uint16_t sequence;
    std::uint32_t timestamp;
    std::uint32_t source;
};

/// The fixed header's numbers. Throws std::out_of_range for a packet shorter than the header.
rtp_header read_rtp_header(std::string_view packet);

/// How far `later` lies after `earlier` on a 32-bit timeline that wraps; negative when it lies before.
inline std::int32_t timestamps_apart(std::uint32_t earlier, std::uint32_t later) {
    return static_cast<std::int32_t>(later - earlier);
}

}  // namespace test_media
