/*
 * Cuts a stream of octets into SIP messages, reads them into fields and writes them as text again.
 * Octets enter through framer::append, and framer::next gives out a frame once its head and the
 * announced body are there. A frame keeps the first fault of its headers: frame::parse throws it,
 * while frame::bad_request makes an answer from what could still be read. message::parse takes the
 * headers that have fields of their own out of the list and keeps the rest there. Start and header
 * lines are written through write_line, which throws on text that would break them.
 */
#include "sip/message.h"

#include <algorithm>
#include <charconv>

#include "lines.h"
#include "quib/text.h"
#include "sip/builders.h"

namespace sip {
namespace {

using quib::equals_ignoring_case;
using quib::trim;

constexpr std::string_view version = "SIP/2.0";
constexpr std::string_view line_end = "\r\n";
constexpr std::string_view head_end = "\r\n\r\n";
constexpr std::size_t npos = std::string_view::npos;

// In the order of sip::method.
constexpr std::string_view method_names[] = {"UNKNOWN", "ACK",     "BYE",   "CANCEL",   "INVITE",
                                             "NOTIFY",  "OPTIONS", "REFER", "REGISTER", "SUBSCRIBE",
                                             "MESSAGE", "INFO",    "UPDATE"};

constexpr std::pair<std::string_view, std::string_view> compact_names[] = {
    {"c", "Content-Type"},   {"e", "Content-Encoding"},
    {"f", "From"},           {"i", "Call-ID"},
    {"k", "Supported"},      {"l", "Content-Length"},
    {"m", "Contact"},        {"o", "Event"},
    {"s", "Subject"},        {"t", "To"},
    {"u", "Allow-Events"},   {"v", "Via"},
    {"x", "Session-Expires"}};

// Those of RFC 3261, 3265 and 4028 that are not fields of a message.
constexpr std::string_view standard_headers[] = {"Accept",
                                                 "Accept-Encoding",
                                                 "Accept-Language",
                                                 "Alert-Info",
                                                 "Allow",
                                                 "Allow-Events",
                                                 "Authentication-Info",
                                                 "Authorization",
                                                 "Call-Info",
                                                 "Contact",
                                                 "Content-Disposition",
                                                 "Content-Encoding",
                                                 "Content-Language",
                                                 "Content-Type",
                                                 "Date",
                                                 "Error-Info",
                                                 "Event",
                                                 "Expires",
                                                 "In-Reply-To",
                                                 "Max-Forwards",
                                                 "MIME-Version",
                                                 "Min-Expires",
                                                 "Min-SE",
                                                 "Organization",
                                                 "Priority",
                                                 "Proxy-Authenticate",
                                                 "Proxy-Authorization",
                                                 "Proxy-Require",
                                                 "Record-Route",
                                                 "Reply-To",
                                                 "Require",
                                                 "Retry-After",
                                                 "Route",
                                                 "Server",
                                                 "Session-Expires",
                                                 "Subject",
                                                 "Subscription-State",
                                                 "Supported",
                                                 "Timestamp",
                                                 "Unsupported",
                                                 "User-Agent",
                                                 "Warning",
                                                 "WWW-Authenticate"};

std::string_view spelt_out(std::string_view name) {
    if (name.size() == 1) {
        for (const auto& [compact, full] : compact_names)
            if (equals_ignoring_case(name, compact)) return full;
    }
    return name;
}

// The whole text must be digits: from_chars stops at the first other character, so "180x" fails by
// its end, while an empty text or 4294967296 fails by its error.
std::uint32_t to_number(std::string_view digits, std::uint32_t lowest, std::uint32_t highest, const char* complaint) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), number);
    if (error != std::errc() || end != digits.end() || number < lowest || number > highest) throw exception(complaint);
    return number;
}

void read_start_line(message& parsed, std::string_view line) {
    if (breaks_line(line)) throw exception("malformed start line");
    // "SIP/2.0 180 Ringing" leaves "Ringing" in line, "INVITE sip:a@b SIP/2.0" leaves the version
    // there. With two blanks in a row, or one within the URI, what is left is not the version, and
    // the request is refused.
    const std::string_view first = take_until(line, " "), second = take_until(line, " ");
    if (equals_ignoring_case(first, version)) {
        parsed.status = static_cast<int>(to_number(second, status::trying, status::highest, "malformed status"));
        parsed.reason = line;
    } else if (is_token(first) && equals_ignoring_case(line, version)) {
        parsed.method_name = first;
        parsed.request_uri = uri::parse(second);
    } else {
        throw exception("malformed start line");
    }
}

// RFC 3261 lets a quoted-pair escape any octet but CR and LF, a zero byte included; nothing else may hold one.
bool is_sound_value(std::string_view value) {
    // Runs on the whole value, after folding, since a quoted string may go on over folded lines. A
    // value that ends right after a backslash within quotes is unsound too.
    return walk_quoted(value, [&](std::size_t at, bool escaped) {
        const char c = value[at];
        return c != '\r' && c != '\n' && (escaped || c != '\0');
    });
}

// Takes one line of the head; false when it is malformed.
bool read_header_line(header_list& parsed, std::string_view line) {
    if (line.starts_with(' ') || line.starts_with('\t')) {
        // A folded line belongs to the header before it: "Subject: one" and "  two" give "one
        // two". With no header before it there is nothing to add to.
        if (parsed.empty()) return false;
        std::string& value = parsed.back().value;
        value.append(value.empty() ? "" : " ").append(trim(line));
        return true;
    }
    const bool has_colon = line.find(':') != npos;
    const std::string_view name = trim(take_until(line, ":"));
    if (!has_colon || !is_token(name)) return false;
    parsed.add(spelt_out(name), trim(line));
    return true;
}

// The header lines of a head, with their values as they came; a line that cannot be read is left out with its
// folded lines, and `fault` says so.
header_list read_header_lines(std::string_view text, std::string_view& fault) {
    header_list parsed;
    bool leaving_out = false;  // the folded lines of one that was left out
    while (!text.empty()) {
        const std::string_view line = take_until(text, line_end);
        // Without this, the folded lines of an unreadable header would be added to the value of
        // the last one that was read.
        if (leaving_out && (line.starts_with(' ') || line.starts_with('\t'))) continue;
        leaving_out = !read_header_line(parsed, line);
        if (leaving_out && fault.empty()) fault = "malformed header line";
    }
    return parsed;
}

// Leaves out the headers whose values may not stand in a message; `fault` says so unless it says something already.
void drop_unsound(header_list& headers, std::string_view& fault) {
    const std::size_t read = headers.size();
    std::erase_if(headers, [](const header& each) { return !is_sound_value(each.value); });
    if (headers.size() != read && fault.empty()) fault = "a header holds a line break or a zero byte";
}

// "7 INVITE" gives 7 and INVITE. A response has no method in its start line and gets it here; in a
// request both must agree, case included. The method of the start line must therefore be read
// first.
void read_cseq(message& parsed, std::string_view value) {
    const std::size_t blank = std::min(value.find_first_of(" \t"), value.size());
    const std::string_view method_name = trim(value.substr(blank));
    parsed.cseq = to_number(value.substr(0, blank), 0, INT32_MAX, "malformed CSeq");
    if (!is_token(method_name) || (parsed.is_request() && method_name != parsed.method_name))
        throw exception("CSeq names another method");
    parsed.method_name = method_name;
}

// Moves the one header of that name out of the list.
std::string take_single(header_list& headers, std::string_view name) {
    const std::string* found = headers.find(name);
    std::string value = found ? *found : std::string();
    const std::size_t before = headers.size();
    headers.remove(name);
    // A missing header gives an empty value and is refused like an empty one. Two of them shrink
    // the list by two, so the sizes no longer differ by one.
    if (value.empty() || headers.size() + 1 != before) throw exception("not exactly one " + std::string(name));
    return value;
}

// A quoted-pair may put a zero byte into a Call-ID, which every answer would then have to repeat.
void read_call_id(message& parsed, header_list& headers) {
    parsed.call_id = take_single(headers, "Call-ID");
    if (breaks_line(parsed.call_id)) throw exception("malformed Call-ID");
}

// Keeps the hops in the order they came, whether they share a header or not: "Via: a, b" and then
// "Via: c" give a, b, c.
void read_vias(message& parsed, header_list& headers) {
    for (const header& each : headers) {
        if (!equals_ignoring_case(each.name, "Via")) continue;
        for (const std::string_view hop : split_list(each.value, ',')) parsed.vias.push_back(via::parse(hop));
    }
    if (parsed.vias.empty()) throw exception("no Via");
    headers.remove("Via");
}

// The one Content-Length of the head, taken out of its lines. Read before their values are checked, since the peer
// may have framed its message by one that cannot stand.
std::size_t take_content_length(header_list& headers, std::size_t largest) {
    const auto count = std::count_if(headers.begin(), headers.end(), [](const header& each) {
        return equals_ignoring_case(each.name, "Content-Length");
    });
    if (count > 1) throw exception("more than one Content-Length");
    if (count == 0) throw exception("no Content-Length");
    const std::size_t length =
        to_number(*headers.find("Content-Length"), 0, largest, "the Content-Length is malformed or too large");
    // Goes out of the list because encoding writes the length of the body by itself, and the
    // header would stand twice.
    headers.remove("Content-Length");
    return length;
}

// Checks each piece before adding it, so no field can start a header line of its own. Strings made
// by std::to_string in a call live until that call's full expression ends, so the views in pieces
// stay valid.
void write_line(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
        if (breaks_line(piece)) throw exception("a header holds a line break or a zero byte");
        text += piece;
    }
    text += line_end;
}

// The message as text, with these for its parties.
std::string encoded(const message& written, std::string_view to, std::string_view from) {
    constexpr std::size_t usual_head_size = 1024;
    std::string text;
    text.reserve(usual_head_size + written.body.size());
    if (written.is_request())
        write_line(text, {written.method_name, " ", written.request_uri.text(), " ", version});
    else
        write_line(text, {version, " ", std::to_string(written.status), " ", written.reason});
    for (const via& hop : written.vias) write_line(text, {"Via: ", hop.text()});
    write_line(text, {"To: ", to});
    write_line(text, {"From: ", from});
    write_line(text, {"Call-ID: ", written.call_id});
    write_line(text, {"CSeq: ", std::to_string(written.cseq), " ", written.method_name});
    for (const header& each : written.headers) write_line(text, {each.name, ": ", each.value});
    write_line(text, {"Content-Length: ", std::to_string(written.body.size())});
    text.append(line_end).append(written.body);
    return text;
}

// Reads a party of a request that cannot be parsed; false when it can only be repeated as it came.
bool read_party(name_addr& party, std::string_view value) {
    try {
        party = name_addr::parse(value);
        return true;
    } catch (const exception&) {
        return false;
    }
}

}  // namespace

std::string_view name_of(method known) { return method_names[static_cast<int>(known)]; }

bool header::is_extension() const {
    return std::none_of(std::begin(standard_headers), std::end(standard_headers),
                        [&](std::string_view standard) { return equals_ignoring_case(name, standard); });
}

header_list header_list::parse(std::string_view text) {
    std::string_view fault;
    header_list parsed = read_header_lines(text, fault);
    drop_unsound(parsed, fault);
    if (!fault.empty()) throw exception(std::string(fault));
    return parsed;
}

const std::string* header_list::find(std::string_view name) const {
    for (const header& each : *this)
        if (equals_ignoring_case(each.name, name)) return &each.value;
    return nullptr;
}

// Leaves one header of that name however many there were. The value must not point into one of
// those, as remove destroys them before add reads it.
void header_list::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void header_list::remove(std::string_view name) {
    std::erase_if(*this, [&](const header& each) { return equals_ignoring_case(each.name, name); });
}

// Adds to what the list already holds under that name. The source must be another list, since
// push_back may move the elements being walked.
void header_list::copy(const header_list& source, std::string_view name) {
    for (const header& each : source)
        if (equals_ignoring_case(each.name, name)) push_back(each);
}

// The start line comes first because read_cseq compares with its method. The steps after it take
// their headers out of the list, so what remains is what no field holds, and encoding does not
// repeat them.
message message::parse(std::string_view start_line, header_list headers, std::string body) {
    message parsed;
    read_start_line(parsed, start_line);
    read_cseq(parsed, take_single(headers, "CSeq"));
    parsed.to = name_addr::parse(take_single(headers, "To"));
    parsed.from = name_addr::parse(take_single(headers, "From"));
    read_call_id(parsed, headers);
    read_vias(parsed, headers);
    parsed.headers = std::move(headers);
    parsed.body = std::move(body);
    return parsed;
}

std::string message::encode() const { return encoded(*this, to.text(), from.text()); }

// Compares with case, as SIP does for method names: "invite" is unknown. The text of an unknown
// method stays in method_name and is written as it came.
method message::method() const {
    const auto* found = std::find(std::begin(method_names), std::end(method_names), method_name);
    return found == std::end(method_names) ? method::unknown : static_cast<sip::method>(found - method_names);
}

// What next has used up is erased here, once for all the frames taken since the last call.
// searched_ counts from consumed_, so it stays right when the front goes.
void framer::append(std::string_view bytes) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    buffer_ += bytes;
}

// Call it until it gives nothing, since one append may complete several frames. The head is read
// once and waits in head_ while the body is short: with 4 of 10 octets there, the next call goes
// straight to the size check.
std::optional<framer::frame> framer::next() {
    if ((!head_ && !read_head()) || buffer_.size() - consumed_ < body_length_) return std::nullopt;
    std::optional<frame> whole;
    // The swap empties head_, so the next call reads a new head; moving out of an optional would
    // leave it engaged.
    whole.swap(head_);
    whole->body = buffer_.substr(consumed_, body_length_);
    consumed_ += body_length_;
    return whole;
}

bool framer::read_head() {
    consumed_ = std::min(buffer_.find_first_not_of(line_end, consumed_), buffer_.size());  // keep-alive line ends
    std::string_view head = std::string_view(buffer_).substr(consumed_);
    const std::size_t end = head.find(head_end, searched_);
    // Without an end, min gives all that has come, so a head that never ends is stopped as well.
    if (std::min(end, head.size()) > largest_message) throw exception("the message is too large");
    if (end == npos) {
        // The end may be split between two appends, so the next search starts up to four octets
        // back: after 100 octets at 96, after 3 at 0.
        searched_ = head.size() - std::min(head.size(), head_end.size());
        return false;
    }
    searched_ = 0;
    consumed_ += end + head_end.size();

    head = head.substr(0, end);
    const std::string_view start_line = take_until(head, line_end);
    std::string_view fault;
    header_list headers = read_header_lines(head, fault);
    // end is no more than largest_message after the check above, so the difference cannot wrap.
    // Start line, headers and body share that one limit.
    body_length_ = take_content_length(headers, largest_message - end);
    drop_unsound(headers, fault);
    head_ = frame{std::string(start_line), std::move(headers), fault, {}};
    return true;
}

// Copies the headers and the body, so bad_request can still be called on the frame after this has
// thrown.
message framer::frame::parse() const {
    if (!fault.empty()) throw exception(std::string(fault));
    return message::parse(start_line, headers, body);
}

// The text of an answer to a request that parse refused, or nothing where none can be made: to a
// response, to an ACK, which SIP never answers, or without a readable CSeq, Call-ID and Via and
// both parties.
std::optional<std::string> framer::frame::bad_request() const {
    message request;
    std::string_view line = start_line;
    request.method_name = take_until(line, " ");
    // The last word alone is checked, so "INVITE sip:a b SIP/2.0" is answered despite its blank.
    // "SIP/2.0 200 OK" ends in "OK" and is not taken for a request.
    const std::string_view last_word = line.substr(std::min(line.rfind(' ') + 1, line.size()));
    if (!is_token(request.method_name) || request.method() == method::ack || !equals_ignoring_case(last_word, version))
        return std::nullopt;
    header_list headers = this->headers;
    try {
        read_cseq(request, take_single(headers, "CSeq"));
        read_call_id(request, headers);
        read_vias(request, headers);
        // Looked up only after the removals above, which move the list's elements and would leave
        // the pointers astray.
        const std::string *to = headers.find("To"), *from = headers.find("From");
        if (!to || !from) return std::nullopt;  // an answer must repeat both parties
        const bool to_read = read_party(request.to, *to), from_read = read_party(request.from, *from);
        const message answer = make_response(request, status::bad_request);
        // A party that cannot be read is repeated as it came, the To with the tag that the answer has been given.
        return encoded(answer, to_read ? answer.to.text() : *to + ";tag=" + std::string(answer.to.tag()),
                       from_read ? answer.from.text() : *from);
    } catch (const exception&) {
        // Reached also when encoding refuses a party repeated as it came, for instance one with an
        // escaped zero byte.
        return std::nullopt;
    }
}

}  // namespace sip
