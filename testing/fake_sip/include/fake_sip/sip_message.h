#pragma once

#include <optional>
#include <string>
#include <vector>

#include "test_support/sockets.h"

namespace fake {

/// A SIP message as plain text lines. It checks nothing that a test writes, so that tests can say what no real peer
/// would, and fails the running test on every deviation in what it reads.
struct sip_message {
    /// Nothing at the end of the stream. What does not have the form that RFC 3261 gives a message over TCP, as the
    /// library's writer spells it, is a failure of the running test.
    static std::optional<sip_message> read(const test_support::tcp_stream& stream, std::string& unread);

    /// With its Content-Length.
    std::string text() const;

    /// 0 for a request.
    int status() const;
    /// Of a request, or of a response's CSeq.
    std::string method() const;
    /// "INVITE" for a request, "200 INVITE" for its answer.
    std::string kind() const;
    int cseq() const;

    /// The first value of exactly that name, or the empty text.
    std::string operator[](std::string_view name) const;
    bool has(std::string_view name) const;
    /// The user in the URI of "To" or "From".
    std::string user_in(std::string_view name) const;

    /// These give changed copies, so that they can be chained.
    sip_message with(const std::string& name, const std::string& value) const;
    sip_message without(std::string_view name) const;
    sip_message with_body(const std::string& content_type, const std::string& content) const;
    /// The response to this request.
    sip_message answer(int code) const;

    std::string start_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

/// A request with a new branch. `from` and `to` are whole header values.
sip_message sip_request(const std::string& method, const std::string& from, const std::string& to,
                        const std::string& call_id, int cseq = 1);

}  // namespace fake
