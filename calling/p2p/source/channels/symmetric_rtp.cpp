#include "channels/symmetric_rtp.h"

#include <algorithm>

namespace {

constexpr std::uint8_t versionBits = 0xC0;
constexpr std::uint8_t version2 = 0x80;
constexpr std::uint8_t payloadTypeBits = 0x7F;
/// Sender report, receiver report, source description, goodbye, application: what a compound report begins with.
constexpr std::uint8_t firstReport = 200;
constexpr std::uint8_t lastReport = 204;
/// The same numbers with the marker bit cleared; a packet of RTP never carries them.
constexpr std::uint8_t firstReportAsPayload = firstReport & payloadTypeBits;
constexpr std::uint8_t lastReportAsPayload = lastReport & payloadTypeBits;
/// Sequence number and time stamp stand between the second byte and the SSRC of RTP.
constexpr std::size_t rtpFieldsBeforeSsrc = 6;
/// The length stands there in a report.
constexpr std::size_t reportFieldsBeforeSsrc = 2;

}  // namespace

void P2PCESymmetricRtp::heardFromPeer(p2p::byte_view datagram) {
    if (senderOf(datagram)) kept_ = true;
}

bool P2PCESymmetricRtp::follows(p2p::byte_view datagram, const P2PCEAddress& source) {
    const auto ssrc = senderOf(datagram);
    if (!ssrc) return false;
    if (source == given_) return kept_ = true;
    if (kept_) return false;
    if (run_ == 0 || source != candidate_ || *ssrc != ssrc_) {
        candidate_ = source;
        ssrc_ = *ssrc;
        run_ = 0;
    }
    kept_ = ++run_ == packetsToFollow;
    return kept_;
}

std::optional<std::uint32_t> P2PCESymmetricRtp::senderOf(p2p::byte_view datagram) const {
    p2p::byte_reader reader(datagram);
    const std::uint8_t first = reader.u8();
    const std::uint8_t second = reader.u8();
    if ((first & versionBits) != version2) return std::nullopt;
    if (media_.rtcp) {
        if (second < firstReport || second > lastReport) return std::nullopt;
        reader.take(reportFieldsBeforeSsrc);
    } else {
        const std::uint8_t type = second & payloadTypeBits;
        const bool report = type >= firstReportAsPayload && type <= lastReportAsPayload;
        const bool listed =
            media_.payloadTypes.empty() || std::ranges::find(media_.payloadTypes, type) != media_.payloadTypes.end();
        if (report || !listed) return std::nullopt;
        reader.take(rtpFieldsBeforeSsrc);
    }
    const std::uint32_t ssrc = reader.u32();
    return reader.ok() ? std::optional(ssrc) : std::nullopt;
}
