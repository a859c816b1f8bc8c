#pragma once

#include "sip/message.h"
#include "sip/sdp.h"

namespace sip {

struct body_part {
    std::string type;
    std::string subtype;
    std::string content;

    /// Media types have no case.
    bool is_sdp() const;
};

/// What a message carries.
struct body {
    /// Throws sip::exception when the multipart layout or the SDP is malformed.
    static body parse(const message& carrier);

    bool is_multipart = false;
    std::vector<body_part> parts;     ///< those of a multipart/mixed body, else the body itself, else none
    std::optional<sdp::session> sdp;  ///< from the first part that is one
};

void set_body(message& carrier, body_part content);
/// As multipart/mixed, with a boundary that none of the parts holds.
void set_body(message& carrier, const std::vector<body_part>& parts);

}  // namespace sip
