// Session descriptions (RFC 4566), as far as audio and video calls over IPv4 need them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sip::sdp {

struct codec {
    int payload_type = 0;
    std::string name;
    int clock_rate = 0;
    std::string format_params;
};

struct attribute {
    std::string name;
    std::string value;
};

/// What the session and each of its media can both have.
struct section {
    std::string address;          ///< of the first "c=" line
    std::vector<int> bandwidths;  ///< kbit/s
    std::vector<attribute> attributes;
};

struct medium : section {
    std::string name;
    std::uint16_t port = 0;
    /// From the format list with its "rtpmap" and "fmtp" lines, which are not among the attributes.
    /// A format that is neither mapped nor a static payload type is left out.
    std::vector<codec> codecs;
};

struct session : section {
    /// Throws sip::exception. A medium without an address gets the session's.
    static session parse(std::string_view text);

    /// An attribute or codec line that would hold a line break or a zero byte is left out. Throws sip::exception
    /// when an address would: without its origin or connection the description is no use to a peer.
    std::string encode() const;

    /// The medium's values of that attribute or, when it has none, the session's.
    std::vector<std::string_view> values(const medium& of, std::string_view attribute_name) const;

    std::uint64_t id = 0;  ///< written as the origin's id and version; not read
    std::string name;
    std::vector<medium> media;
};

}  // namespace sip::sdp
