#pragma once

#include "sip/fields.h"

namespace sip {

enum class method {
    unknown,
    ack,
    bye,
    cancel,
    invite,
    notify,
    options,
    refer,
    registration,
    subscribe,
    message,
    info,
    update
};

std::string_view name_of(method known);

namespace status {
enum : int {
    trying = 100,
    ringing = 180,
    forwarded = 181,
    session_progress = 183,
    ok = 200,
    multiple_choices = 300,
    bad_request = 400,
    unauthorized = 401,
    forbidden = 403,
    method_not_allowed = 405,
    request_timeout = 408,
    unsupported_media_type = 415,
    interval_too_small = 422,
    temporarily_unavailable = 480,
    call_does_not_exist = 481,
    loop_detected = 482,
    busy_here = 486,
    request_terminated = 487,
    not_acceptable_here = 488,
    request_pending = 491,
    server_internal_error = 500,
    not_implemented = 501,
    service_unavailable = 503,
    server_timeout = 504,
    busy_everywhere = 600,
    decline = 603,
    highest = 699
};

constexpr bool is_provisional(int code) { return code < ok; }
constexpr bool is_success(int code) { return code >= ok && code < multiple_choices; }
}  // namespace status

struct header {
    std::string name;
    std::string value;

    /// Whether no SIP standard that the stack knows defines it.
    bool is_extension() const;
};

/// Headers in the order of the wire. Names are looked up without case and keep their spelling.
class header_list : public std::vector<header> {
public:
    using vector::vector;

    /// Reads lines up to the end of the text; folded lines are joined and compact names spelt out. A value may hold
    /// a zero byte only as a quoted-pair. Throws sip::exception at a malformed line.
    static header_list parse(std::string_view text);

    /// The first value of that name, or null.
    const std::string* find(std::string_view name) const;
    void add(std::string_view name, std::string_view value) { push_back({std::string(name), std::string(value)}); }
    /// Replaces every value of that name.
    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    void copy(const header_list& source, std::string_view name);
};

/// A request or a response. The headers that every message has are fields; Content-Length is the body's size.
struct message {
    /// Throws sip::exception unless the start line and those headers are sound.
    static message parse(std::string_view start_line, header_list headers, std::string body);

    /// Throws sip::exception when a header would hold a line break or a zero byte.
    std::string encode() const;

    bool is_request() const { return status == 0; }
    /// The request's method; for a response, that of its CSeq.
    sip::method method() const;
    std::string_view branch() const { return vias.front().branch(); }

    std::string method_name;
    uri request_uri;
    int status = 0;
    std::string reason;
    std::vector<via> vias;  ///< never empty
    name_addr to;
    name_addr from;
    std::string call_id;
    std::uint32_t cseq = 0;
    header_list headers;
    std::string body;
};

/// Cuts a byte stream into messages by their Content-Length, and nothing else: a message whose other headers are
/// malformed still has its bounds, and fails alone.
class framer {
public:
    static constexpr std::size_t largest_message = 1 << 20;

    struct frame {
        std::string start_line;
        header_list headers;     ///< as header_list::parse reads them, but for the Content-Length and what it left out
        std::string_view fault;  ///< why a header line was left out; empty when none was
        std::string body;

        /// Throws sip::exception unless the start line and the headers are sound.
        message parse() const;
        /// The 400 that answers a request which cannot be parsed, as text: for any but an ACK whose Via, Call-ID and
        /// CSeq can be read, and whose To and From can at least be repeated as they came.
        std::optional<std::string> bad_request() const;
    };

    void append(std::string_view bytes);
    /// The next complete message. Throws sip::exception when the stream cannot be followed any further: a message
    /// is too large, or it has no Content-Length, more than one or one that is no number.
    std::optional<frame> next();

private:
    bool read_head();

    std::string buffer_;
    std::size_t consumed_ = 0;
    std::size_t searched_ = 0;  // how much of the unconsumed bytes is known to hold no end of the head
    std::optional<frame> head_;
    std::size_t body_length_ = 0;
};

}  // namespace sip
