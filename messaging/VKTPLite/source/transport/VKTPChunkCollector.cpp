#include "transport/VKTPChunkCollector.h"

#include <limits>

namespace {

/// Charged for each series, so that empty chunks under ever new keys run into the capacity too.
constexpr std::size_t seriesOverhead = 128;

const char* describeChunk(bool first, bool last) {
    if (first) return last ? "Single chunk received:" : "First chunk received:";
    return last ? "Last chunk received:" : "Next chunk received:";
}

}  // namespace

std::optional<std::string_view> VKTPChunkCollector::collect(VKTPMessageHeader& header, std::string_view data,
                                                            const VKTPTransport& transport) {
    const std::pair key(header.command, header.vendorId);
    const bool first = !unfinished_.contains(key);
    const bool last = header.status != OES_STATUS_CHUNKING;
    // A chunk may begin in the middle of a secret, where masking cannot find it; so the line has no body.
    transport.logMessage(describeChunk(first, last), header, {});

    if (!first || !last) {
        held_ += data.size() + (first ? seriesOverhead : 0);
        if (overflowed()) return std::nullopt;
        unfinished_[key] += data;
        if (!last) return std::nullopt;

        finished_ = std::move(unfinished_.extract(key).mapped());
        held_ -= finished_.size() + seriesOverhead;
        data = finished_;
    }
    const bool fits = data.size() <= std::numeric_limits<std::uint16_t>::max();
    header.length = fits ? static_cast<std::uint16_t>(data.size()) : 0;
    return data;
}
