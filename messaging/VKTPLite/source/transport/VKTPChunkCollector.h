#pragma once

#include <map>
#include <optional>

#include "vktp/VKTPTransport.h"

/// Joins the packets of long messages. Each packet but the last has the chunking status; series that differ in their
/// command or vendor id may interleave. One collector serves one session.
class VKTPChunkCollector {
public:
    /// What all unfinished messages together may hold.
    static constexpr std::size_t capacity = 16 << 20;

    /// The whole body once the packet completes a message, valid until the next call and as long as `data`.
    /// The header's length is then that of the body, or 0 when it is too long for it. The transport only logs.
    std::optional<std::string_view> collect(VKTPMessageHeader& header, std::string_view data,
                                            const VKTPTransport& transport);

    /// The peer has exceeded the capacity: nothing is collected any more, and the session must fail.
    bool overflowed() const { return held_ > capacity; }

private:
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> unfinished_;
    std::string finished_;
    std::size_t held_ = 0;
};
