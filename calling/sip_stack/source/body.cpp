/*
 * Turns a message's body into typed parts and back. Reading goes through body::parse, which types
 * the whole body from the message's headers, cuts it up if it is multipart/mixed, and hands the
 * first SDP part to the SDP parser. Writing goes through the two set_body functions, which replace
 * Content-Type and body together, so that the header keeps describing the text. Parts hold copies
 * of their content and so outlive the message.
 */
#include "sip/body.h"

#include <algorithm>

#include "quib/sys/system_info.h"
#include "quib/text.h"

namespace sip {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Without a Content-Type the content counts as text/plain. Parameters are dropped:
// "text/plain;charset=x" gives "text" and "plain".
body_part typed_part(const header_list& headers, std::string_view content) {
    const std::string* value = headers.find("Content-Type");
    const std::string media_type = value ? parameterised(*value).word : "text/plain";
    const std::size_t slash = media_type.find('/');
    if (slash == npos) throw exception("malformed Content-Type");
    return {media_type.substr(0, slash), media_type.substr(slash + 1), std::string(content)};
}

// `text` runs from the line end behind one boundary to the line end before the next.
body_part parse_part(std::string_view text) {
    // With "\r\nContent-Type: a/b\r\n\r\nX" the head is [2, 19) and the content starts at 23. A
    // part without headers starts with the blank line itself, so head_end is 0, below head_start,
    // and the head is empty. Without a blank line everything is head and the content is empty.
    const std::size_t head_end = std::min(text.find("\r\n\r\n"), text.size());
    const std::size_t head_start = std::min(text.find("\r\n"), text.size()) + 2;
    const std::string_view head = head_start < head_end ? text.substr(head_start, head_end - head_start) : "";
    return typed_part(header_list::parse(head), text.substr(std::min(head_end + 4, text.size())));
}

std::vector<body_part> split_multipart(const message& carrier) {
    // The header must exist. It does, since the text/plain default of typed_part cannot lead here.
    const parameterised content_type(*carrier.headers.find("Content-Type"));
    const std::string_view boundary = content_type.params.get("boundary").value_or("");
    if (boundary.empty()) throw exception("a multipart body has no boundary");

    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The added line end lets a boundary at the very start of the body match the same delimiter as
    // the later ones.
    const std::string whole = "\r\n" + carrier.body;
    std::vector<body_part> parts;
    // Text before the first delimiter and after the closing one is ignored. Running out of
    // delimiters before one followed by "--" means that the body was cut short.
    for (std::size_t at = whole.find(delimiter); at != npos;) {
        const std::size_t start = at + delimiter.size();
        if (whole.compare(start, 2, "--") == 0) return parts;
        at = whole.find(delimiter, start);
        if (at != npos) parts.push_back(parse_part(std::string_view(whole).substr(start, at - start)));
    }
    throw exception("a multipart body has no end");
}

std::string boundary_absent_from(const std::vector<body_part>& parts) {
    for (;;) {
        std::string boundary = quib::sys::create_uuid();
        const auto holds_it = [&](const body_part& part) { return part.content.find(boundary) != npos; };
        if (std::none_of(parts.begin(), parts.end(), holds_it)) return boundary;
    }
}

}  // namespace

body body::parse(const message& carrier) {
    body parsed;
    if (carrier.body.empty()) return parsed;

    body_part whole = typed_part(carrier.headers, carrier.body);
    parsed.is_multipart =
        quib::equals_ignoring_case(whole.type, "multipart") && quib::equals_ignoring_case(whole.subtype, "mixed");
    // Other multipart kinds stay one uncut part.
    if (parsed.is_multipart)
        parsed.parts = split_multipart(carrier);
    else
        parsed.parts.push_back(std::move(whole));

    const auto description =
        std::find_if(parsed.parts.begin(), parsed.parts.end(), [](const body_part& part) { return part.is_sdp(); });
    if (description != parsed.parts.end()) parsed.sdp = sdp::session::parse(description->content);
    return parsed;
}

bool body_part::is_sdp() const {
    return quib::equals_ignoring_case(type, "application") && quib::equals_ignoring_case(subtype, "sdp");
}

void set_body(message& carrier, body_part content) {
    carrier.headers.set("Content-Type", content.type + '/' + content.subtype);
    carrier.body = std::move(content.content);
}

void set_body(message& carrier, const std::vector<body_part>& parts) {
    const std::string boundary = boundary_absent_from(parts);
    carrier.headers.set("Content-Type", "multipart/mixed;boundary=" + boundary);
    carrier.body.clear();
    for (const body_part& part : parts) {
        carrier.body += "--" + boundary + "\r\nContent-Type: " + part.type + '/' + part.subtype + "\r\n\r\n";
        // This line end belongs to the next delimiter, so split_multipart gives the content back
        // unchanged.
        carrier.body.append(part.content).append("\r\n");
    }
    carrier.body += "--" + boundary + "--\r\n";
}

}  // namespace sip
