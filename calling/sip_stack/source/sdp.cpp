/*
 * Reads a session description into a session with its media and writes it as text again.
 * session::parse hands the lines to parse_line, which gives them to the latest medium, or to the
 * session while there is none. Once all lines are read, a medium without an address takes the
 * session's, and formats without a name are dropped. Attributes are not copied down:
 * session::values looks in the medium, then in the session.
 */
#include "sip/sdp.h"

#include <algorithm>
#include <charconv>

#include "lines.h"
#include "quib/text.h"
#include "sip/fields.h"

namespace sip::sdp {
namespace {

// Formats past this number are passed over, while too many media, bandwidths or attributes make
// parsing throw.
constexpr std::size_t most_formats = 256;
// Each medium inherits the session's address and attributes, so the cost of a description is the product of these.
constexpr std::size_t largest_description = 64 << 10;
constexpr std::size_t most_media = 32;
// Far more than any end writes: ours write a dozen attributes to a medium, candidates among them.
constexpr std::size_t most_attributes = 128;
// Counted for each section: the session and 32 media hold 33 * 16 = 528 at most.
constexpr std::size_t most_bandwidths = 16;

struct static_type {
    int payload_type;
    std::string_view name;
    int clock_rate;
};

// RFC 3551, tables 4 and 5.
constexpr static_type static_types[] = {
    {0, "PCMU", 8000},   {3, "GSM", 8000},   {4, "G723", 8000},   {5, "DVI4", 8000},   {6, "DVI4", 16000},
    {7, "LPC", 8000},    {8, "PCMA", 8000},  {9, "G722", 8000},   {10, "L16", 44100},  {11, "L16", 44100},
    {12, "QCELP", 8000}, {13, "CN", 8000},   {14, "MPA", 90000},  {15, "G728", 8000},  {16, "DVI4", 11025},
    {17, "DVI4", 22050}, {18, "G729", 8000}, {25, "CelB", 90000}, {26, "JPEG", 90000}, {28, "nv", 90000},
    {31, "H261", 90000}, {32, "MPV", 90000}, {33, "MP2T", 90000}, {34, "H263", 90000}};

// Trims the rest, so several blanks count as one.
std::string_view take_word(std::string_view& text) {
    const std::string_view word = take_until(text, " ");
    text = quib::trim(text);
    return word;
}

// Nothing unless all of the text is a number that fits: 65536 fails as std::uint16_t. The minus is
// refused here because from_chars takes it for signed types.
template <class Number>
std::optional<Number> to_number(std::string_view digits) {
    Number number{};
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), number);
    if (error != std::errc() || end != digits.end() || digits.starts_with('-')) return std::nullopt;
    return number;
}

// 0 gives PCMU at 8000 without any rtpmap. 101 is not in the table and has no name until
// describe_codec finds one, or else session::parse drops it.
codec codec_for(int payload_type) {
    for (const static_type& known : static_types)
        if (known.payload_type == payload_type) return {payload_type, std::string(known.name), known.clock_rate};
    return {payload_type};
}

// "audio 8000/2 RTP/AVP 0 101"
medium parse_media_line(std::string_view line) {
    medium parsed;
    parsed.name = take_word(line);
    std::string_view ports = take_word(line);
    // "8000/2" gives 8000, and the count after the slash is not kept.
    const auto port = to_number<std::uint16_t>(take_until(ports, "/"));
    if (parsed.name.empty() || !port || take_word(line).empty()) throw exception("malformed SDP media line");
    parsed.port = *port;
    while (!line.empty() && parsed.codecs.size() < most_formats)
        if (const auto payload_type = to_number<int>(take_word(line)))
            parsed.codecs.push_back(codec_for(*payload_type));
    return parsed;
}

// "IN IP4 192.0.2.1/127"
std::string_view parse_connection(std::string_view line) {
    take_word(line);
    take_word(line);
    const std::string_view address = take_until(line, "/");
    if (address.empty()) throw exception("malformed SDP connection line");
    return address;
}

// "101 telephone-event/8000" or "101 0-15"
void describe_codec(medium& described, bool is_rtpmap, std::string_view value) {
    const auto payload_type = to_number<int>(take_word(value));
    // A payload type that cannot be read is an empty optional, which equals no number; like a
    // format that the media line did not name, it is passed over.
    const auto found = std::find_if(described.codecs.begin(), described.codecs.end(),
                                    [&](const codec& each) { return each.payload_type == payload_type; });
    if (found == described.codecs.end()) return;
    if (is_rtpmap) {
        // "opus/48000/2" gives opus and 48000; the last part is not kept. A rate that cannot be
        // read becomes 0.
        found->name = take_until(value, "/");
        found->clock_rate = to_number<int>(take_until(value, "/")).value_or(0);
    } else {
        found->format_params = value;
    }
}

void parse_line(session& parsed, char kind, std::string_view value) {
    section& current = parsed.media.empty() ? static_cast<section&>(parsed) : parsed.media.back();
    if (kind == 's') {
        parsed.name = value;
    } else if (kind == 'm') {
        if (parsed.media.size() == most_media) throw exception("the SDP has too many media");
        // May move the media, so current must not be used after this.
        parsed.media.push_back(parse_media_line(value));
    } else if (kind == 'c' && current.address.empty()) {
        // The first address of a section counts; later ones are passed over unread.
        current.address = parse_connection(value);
    } else if (kind == 'b') {
        if (current.bandwidths.size() == most_bandwidths) throw exception("the SDP has too many bandwidths");
        take_until(value, ":");
        current.bandwidths.push_back(to_number<int>(value).value_or(0));
    } else if (kind == 'a') {
        const std::string_view name = take_until(value, ":");
        // Ahead of the first medium there is no format to describe, so these stay plain
        // attributes.
        if (!parsed.media.empty() && (name == "rtpmap" || name == "fmtp")) {
            describe_codec(parsed.media.back(), name == "rtpmap", value);
        } else {
            if (current.attributes.size() == most_attributes) throw exception("the SDP has too many attributes");
            current.attributes.push_back({std::string(name), std::string(value)});
        }
    }
}

// Takes back a line that holds a break, so the others still go out and none is forged.
void write_line(std::string& text, std::initializer_list<std::string_view> pieces) {
    const std::size_t start = text.size();
    for (const std::string_view piece : pieces) text += piece;
    if (breaks_line(std::string_view(text).substr(start)))
        text.resize(start);
    else
        text += "\r\n";
}

void write_connection_and_bandwidths(std::string& text, const section& written) {
    if (!written.address.empty()) write_line(text, {"c=IN IP4 ", written.address});
    for (const int bandwidth : written.bandwidths) write_line(text, {"b=AS:", std::to_string(bandwidth)});
}

void write_attributes(std::string& text, const section& written) {
    for (const attribute& each : written.attributes)
        write_line(text, {"a=", each.name, each.value.empty() ? "" : ":", each.value});
}

void write_medium(std::string& text, const medium& written) {
    std::string formats;
    for (const codec& each : written.codecs) formats.append(" ").append(std::to_string(each.payload_type));
    // Must come before the lines below, which a reader gives to the latest medium. Codecs 0 and
    // 101 on port 8000 give "m=audio 8000 RTP/AVP 0 101".
    write_line(text, {"m=", written.name, " ", std::to_string(written.port), " RTP/AVP", formats});
    write_connection_and_bandwidths(text, written);
    for (const codec& each : written.codecs) {
        const std::string number = std::to_string(each.payload_type);
        write_line(text, {"a=rtpmap:", number, " ", each.name, "/", std::to_string(each.clock_rate)});
        if (!each.format_params.empty()) write_line(text, {"a=fmtp:", number, " ", each.format_params});
    }
    write_attributes(text, written);
}

}  // namespace

session session::parse(std::string_view text) {
    if (text.size() > largest_description) throw exception("the SDP is too large");
    if (quib::trim(take_until(text, "\n")) != "v=0") throw exception("the SDP does not start with its version");
    session parsed;
    while (!text.empty()) {
        const std::string_view line = quib::trim(take_until(text, "\n"));
        if (line.empty()) continue;
        if (line.size() < 2 || line[1] != '=') throw exception("malformed SDP line");
        parse_line(parsed, line[0], line.substr(2));
    }
    for (medium& each : parsed.media) {
        // Waits for the end: an address given earlier would make parse_line pass over the medium's
        // own c= line.
        if (each.address.empty()) each.address = parsed.address;
        std::erase_if(each.codecs, [](const codec& format) { return format.name.empty(); });
    }
    return parsed;
}

std::string session::encode() const {
    // write_line would leave out an o= or c= line without a word, so the addresses are checked
    // before anything is written.
    const bool addresses_break =
        breaks_line(address) ||
        std::any_of(media.begin(), media.end(), [](const medium& each) { return breaks_line(each.address); });
    if (addresses_break) throw exception("an address of the SDP holds a line break");
    const std::string number = std::to_string(id);
    std::string text = "v=0\r\n";
    write_line(text, {"o=- ", number, " ", number, " IN IP4 ", address});
    write_line(text, {"s=", name});
    write_connection_and_bandwidths(text, *this);
    text += "t=0 0\r\n";
    write_attributes(text, *this);
    for (const medium& each : media) write_medium(text, each);
    return text;
}

// The medium's values hide the session's, they are not joined: ptime 30 in the medium and 20 in
// the session give 30 alone. The views hold as long as the attributes of both stay unchanged.
std::vector<std::string_view> session::values(const medium& of, std::string_view attribute_name) const {
    std::vector<std::string_view> found;
    for (const section* scope : std::initializer_list<const section*>{&of, this}) {
        for (const attribute& each : scope->attributes)
            if (each.name == attribute_name) found.push_back(each.value);
        if (!found.empty()) break;
    }
    return found;
}

}  // namespace sip::sdp
