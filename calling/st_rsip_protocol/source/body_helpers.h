// Between SIP messages and the services' records: SDP, custom body parts and extension headers.
#pragma once

#include "sip/body.h"
#include "st_protocol/records.h"

namespace st_protocol {

/// A message from the stack, with its body taken apart.
struct received_message : sip::message {
    explicit received_message(sip::message received);

    /// The status to act on: a success whose body cannot be read is none.
    int outcome() const { return unreadable && sip::status::is_success(status) ? sip::status::bad_request : status; }

    sip::body content;
    bool unreadable = false;  ///< the body is malformed, and `content` empty
};

/// The lines whose places a description keeps: the offer's, in an answer to it; the session's, in a later offer.
struct line_places {
    const std::vector<sip::sdp::medium>* lines = nullptr;  ///< none in the first offer
    bool answers = false;
    /// A 2xx's answer, which has a line in the place of each of the offer's though it takes none; a provisional one
    /// without media has no early media, and no description.
    bool final = false;
    /// Where a line at port 0 goes when neither it nor our session names an address, as when our media join the peer's
    /// at the relay: port 0 at no address would read as one of those.
    std::string_view own_address;
};

/// Writes the extension headers, the custom parts and, when there are media, the SDP, with its lines in `places`.
void add_session_params(sip::message& message, const session_params& params, const line_places& places = {});
void add_custom_params(sip::message& message, const rmp::custom_params& custom);
/// Logs each under `function`.
void remove_extension_headers(sip::message& message, const char* function);

/// The description that a request carries, when it has one that can be read.
std::optional<sip::sdp::session> offer_in(const sip::message& request);
/// The media lines of the description that a message carries; none when it has none that can be read.
std::vector<sip::sdp::medium> lines_in(const sip::message& message);
session_description extract_sdp_params(const received_message& received);
rmp::custom_params extract_custom_params(const received_message& received);
/// The number that a header starts with; nothing when the header is absent, and 0 when it is no number.
std::optional<std::int32_t> seconds_in(const sip::message& message, std::string_view header);
/// The message's digest challenge, if it has a sound one.
std::optional<sip::challenge> challenge_in(const sip::message& message);

}  // namespace st_protocol
