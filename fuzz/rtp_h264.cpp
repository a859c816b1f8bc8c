// The peer's video packets, RTP with H264 and RTCP, in any order and shape. Each packet of the input follows a byte
// with its length; every access unit that the packets complete goes through the decoder.

#include <chrono>

#include "fuzz.h"
#include "h264.h"
#include "h264_rtp.h"

void fuzz(std::string_view input) {
    using namespace medra;
    using namespace std::chrono_literals;
    constexpr auto packet_spacing = 5ms;

    rtp_session session;
    video_engine::depacketiser depacketiser;
    video_engine::h264_decoder decoder;
    video_engine::picture picture;
    const auto decode_due = [&](rtp_session::clock::time_point cut_off) {
        for (bytes unit = depacketiser.take(cut_off); !unit.empty(); unit = depacketiser.take(cut_off)) {
            decoder.decode(unit, picture);
        }
    };

    rtp_session::clock::time_point now{};
    bytes rest(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    while (!rest.empty()) {
        const std::size_t size = std::min<std::size_t>(rest.front(), rest.size() - 1);
        const bytes packet = rest.subspan(1, size);
        rest = rest.subspan(1 + size);
        now += packet_spacing;
        if (const auto rtp = parse_rtp(packet)) {
            session.on_packet(*rtp, now, video_engine::video_clock_rate);
            if (video_engine::is_h264_payload(rtp->payload)) depacketiser.put(*rtp, now);
        } else {
            session.on_report(packet, now);
        }
        decode_due(now);
    }
    if (const auto cut_off = depacketiser.next_cut_off()) decode_due(*cut_off);
    session.close_interval();
    session.build_report();
}
