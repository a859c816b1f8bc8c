/*
 * Reads and writes the header values that the stack works on. URIs, addresses, Vias and digest
 * challenges first go through osip_parse, where oSIP judges the text behind limits on its size.
 * URI fields and display names are then cut from the text itself, while header parameters and the
 * parts of a Via come from oSIP's result. Plain parameter lists need no oSIP and are read by
 * split_list and parameters::parse. In the other direction, the text functions of URIs, addresses
 * and Vias share parameters::encode, which fixes the order of the parameters.
 */
#include "sip/fields.h"

#include <osipparser2/osip_parser.h>

#include <algorithm>
#include <memory>

#include "lines.h"
#include "quib/text.h"

namespace sip {
namespace {

using quib::equals_ignoring_case;
using quib::trim;

constexpr std::size_t npos = std::string_view::npos;

// Those of RFC 3261, 3265, 3581 and 4028.
constexpr std::string_view standard_parameters[] = {
    "branch", "tag",     "transport", "rport",    "received", "lr", "maddr",  "ttl",         "user",     "method",
    "q",      "expires", "duration",  "handling", "purpose",  "id", "reason", "retry-after", "refresher"};

bool is_standard(std::string_view name) {
    return std::any_of(std::begin(standard_parameters), std::end(standard_parameters),
                       [&](std::string_view standard) { return equals_ignoring_case(name, standard); });
}

// Strips one pair of quotes and nothing else: quoted-pairs inside stay as they are, and a lone
// quote is left alone. The result is a view into `text`.
std::string_view without_quotes(std::string_view text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
}

// The inverse of quoted(): each backslash yields the character behind it, so a\"b becomes a"b. A
// backslash at the very end has nothing to escape and is kept.
std::string unquoted(std::string_view text) {
    const std::string_view inner = without_quotes(trim(text));
    std::string plain;
    for (std::size_t at = 0; at < inner.size(); ++at)
        plain += inner[inner[at] == '\\' && at + 1 < inner.size() ? ++at : at];
    return plain;
}

// oSIP leaves a null pointer for a field that the text did not have.
std::string unquoted(const char* text) { return unquoted(std::string_view(text ? text : "")); }

// Cuts `text` at the first `mark` and returns the tail with the mark.
std::string_view cut_at(std::string_view& text, char mark) {
    // "host;lr" leaves "host" in `text` and returns ";lr". Without the mark, `text` stays whole
    // and the tail is empty.
    const std::size_t at = std::min(text.find(mark), text.size());
    const std::string_view tail = text.substr(at);
    text = text.substr(0, at);
    return tail;
}

// oSIP prints its complaints to the console until it is given somewhere else to put them.
void silence_osip() {
    // The static makes this happen once, even when several threads parse their first value
    // together.
    [[maybe_unused]] static const bool silenced = [] {
        osip_trace_initialize_func(TRACE_LEVEL0, [](const char*, int, osip_trace_level_t, const char*, va_list) {});
        return true;
    }();
}

// oSIP's work grows with the square of a value's parameters and escapes: one message could hold it for minutes.
bool is_oversized(std::string_view value) {
    // Both limits are inclusive: 64 separators pass and 65 do not. "&" counts because it separates
    // the headers in a URI. Separators inside quotes count as well.
    constexpr std::size_t longest_value = 8192;
    constexpr std::ptrdiff_t most_parameters = 64;
    return value.size() > longest_value ||
           std::count_if(value.begin(), value.end(), [](char c) { return c == ';' || c == '&'; }) > most_parameters;
}

// Null when the text is refused. oSIP reads C strings, and would take what stands before a zero byte for the whole.
template <class Value>
std::unique_ptr<Value, void (*)(Value*)> osip_parse(std::string_view text, int (*create)(Value**),
                                                    int (*parse)(Value*, const char*), void (*destroy)(Value*)) {
    if (is_oversized(text) || text.find('\0') != npos) return {nullptr, destroy};
    silence_osip();
    Value* created = nullptr;
    if (create(&created) != OSIP_SUCCESS) throw std::bad_alloc();
    // Takes ownership before parsing, so that a failed parse still frees what oSIP allocated.
    std::unique_ptr<Value, void (*)(Value*)> value(created, destroy);
    // The copy supplies the ending zero that a view does not guarantee.
    if (parse(value.get(), std::string(text).c_str()) != OSIP_SUCCESS) value.reset();
    return value;
}

parameters from_osip(const osip_list_t& list) {
    parameters converted;
    for (int index = 0; index < osip_list_size(&list); ++index) {
        const auto* each = static_cast<const osip_generic_param_t*>(osip_list_get(&list, index));
        // Since this goes through set(), a repeated name keeps its first position and takes the
        // last value.
        if (each->gname) converted.set(each->gname, each->gvalue ? each->gvalue : "");
    }
    return converted;
}

// oSIP has checked the URI, but it decodes escapes as it reads, so the fields are cut from the text itself.
uri split_uri(std::string_view text) {
    uri result;
    // The order of the cuts matters. Removing the user first lets it hold ";" or "?", and cutting
    // the headers before the parameters keeps a ";" in them out of the list.
    // "sip:bob@host:5060;lr?x=1" gives user "bob", headers "?x=1", parameter "lr" and host_port
    // "host:5060".
    const std::size_t colon = text.find(':');
    if (colon == npos || text.find_first_of(" \t<>") != npos) throw exception("malformed URI");
    result.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
    if (const std::size_t at = text.find('@'); at != npos) {
        result.user = text.substr(0, at);
        text.remove_prefix(at + 1);
    }
    result.headers = cut_at(text, '?');
    result.params = parameters::parse(cut_at(text, ';'));
    result.host_port = text;
    return result;
}

// The cast keeps bytes above 127 from counting as control characters where char is signed.
bool is_control(char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; }

// For oSIP, which refuses some octets that a quoted-pair may escape: each of them becomes an "x".
std::string tamed(std::string_view text) {
    // Replaces octets one for one, so the length stays. Only escaped ones change; a bare control
    // character is left for oSIP to judge.
    std::string plain(text);
    walk_quoted(plain, [&](std::size_t at, bool escaped) {
        if (escaped && is_control(plain[at])) plain[at] = 'x';
        return true;
    });
    return plain;
}

// The display name before the "<", its quoted-pairs resolved; empty for a bare address.
std::string display_name_in(std::string_view address) {
    address = trim(address);
    if (!address.starts_with('"')) {
        const std::size_t open = address.find('<');
        return std::string(open == npos ? std::string_view() : trim(address.substr(0, open)));
    }
    std::size_t end = address.size();
    walk_quoted(address, [&](std::size_t at, bool escaped) {
        // Position 0 is the opening quote, so the first unescaped quote after it closes the name.
        if (at == 0 || escaped || address[at] != '"') return true;
        end = at + 1;
        return false;
    });
    return unquoted(address.substr(0, end));
}

std::string_view uri_within(std::string_view address) {
    // Header parameters follow the brackets and go with the first split: "Bob <sip:b@h;lr>;tag=1"
    // gives "sip:b@h;lr". In a bare "sip:b@h;tag=1" the tag belongs to the header, not to the URI.
    address = split_list(address, ';').front();
    // Searched from the end, because a quoted display name may hold a "<" too.
    const std::size_t open = address.rfind('<');
    if (open == npos || !address.ends_with('>')) return address;
    return trim(address.substr(open + 1, address.size() - open - 2));
}

}  // namespace

bool is_token(std::string_view text) {
    // Spelt out as ASCII ranges, so that the locale has no say. Empty text is no token.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-.!%*_+`'~").find(c) != npos;
    });
}

std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + '"';
}

std::vector<std::string_view> split_list(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    // The character that ends the current quotes or brackets, or 0 outside both. Inside brackets a
    // quote has no meaning, and an unclosed quote makes the rest one piece.
    char closing = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (closing == '"' && c == '\\') {
            // Skips the escaped character, so that \" does not end the quotes.
            ++at;
        } else if (closing) {
            if (c == closing) closing = 0;
        } else if (c == '"' || c == '<') {
            closing = c == '"' ? '"' : '>';
        } else if (c == separator) {
            pieces.push_back(trim(text.substr(start, at - start)));
            start = at + 1;
        }
    }
    // The last piece is added even when empty, so the result has at least one and callers may use
    // front(). The pieces are views into `text`.
    pieces.push_back(trim(text.substr(start)));
    return pieces;
}

parameters parameters::parse(std::string_view list) {
    parameters parsed;
    if (list.empty()) return parsed;
    // A list that still starts with its ";" yields an empty first piece, which is skipped below.
    // Repeated names are all kept, and get() finds the first.
    for (std::string_view name : split_list(list, ';')) {
        const std::string_view value = cut_at(name, '=');
        if (!name.empty())
            parsed.list_.push_back({std::string(trim(name)), std::string(trim(value.substr(!value.empty())))});
    }
    return parsed;
}

// The view points into the list, so it must not be used after that parameter is changed or
// removed.
std::optional<std::string_view> parameters::get(std::string_view name) const {
    for (const parameter& each : list_)
        if (equals_ignoring_case(each.name, name)) return without_quotes(each.value);
    return std::nullopt;
}

// Changes the first match in place, keeping its position and the spelling of its name. The value
// is stored as given, so a caller that needs quotes must bring them.
void parameters::set(std::string_view name, std::string_view value) {
    for (parameter& each : list_) {
        if (!equals_ignoring_case(each.name, name)) continue;
        each.value = value;
        return;
    }
    list_.push_back({std::string(name), std::string(value)});
}

void parameters::remove(std::string_view name) {
    std::erase_if(list_, [&](const parameter& each) { return equals_ignoring_case(each.name, name); });
}

void parameters::encode(std::string& text) const {
    bool blank_due = get("plvr").has_value();
    // Two passes over the list, each keeping its order. "plvr=1" and "tag=a" come out as ";
    // tag=a;plvr=1". With no standard parameter to write, no blank appears.
    for (const bool standard : {true, false}) {
        for (const parameter& each : list_) {
            if (is_standard(each.name) != standard) continue;
            text += standard && blank_due ? "; " : ";";
            blank_due = false;
            text += each.name;
            if (!each.value.empty()) text.append("=").append(each.value);
        }
    }
}

uri uri::parse(std::string_view text) {
    // oSIP's result serves as a verdict and is thrown away; split_uri works on the original text.
    if (!osip_parse(text, osip_uri_init, osip_uri_parse, osip_uri_free)) throw exception("malformed URI");
    return split_uri(text);
}

uri uri::over_tcp(std::string_view user, std::string_view host, std::uint16_t port) {
    constexpr std::string_view delimiters = " \t\"#<>@[\\]^`{|}";
    // The host is joined as it comes, so an IPv6 address must already have its brackets.
    uri result{.scheme = "sip", .host_port = std::string(host) + ':' + std::to_string(port)};
    for (const char c : user) {
        const bool escaped = delimiters.find(c) != npos || static_cast<unsigned char>(c) > '~';
        result.user += escaped ? quib::url::escape({&c, 1}) : std::string(1, c);
    }
    result.params.set("transport", "tcp");
    return result;
}

std::string uri::text() const {
    std::string result = scheme + ':';
    if (!user.empty()) result.append(user).append("@");
    result += host_port;
    params.encode(result);
    return result += headers;
}

name_addr name_addr::parse(std::string_view text) {
    const std::string checked = tamed(text);
    const auto parsed = osip_parse(checked, osip_from_init, osip_from_parse, osip_from_free);
    if (!parsed || !parsed->url) throw exception("malformed address");
    // The name is read from the original text, so it keeps the real octets that tamed() hid from
    // oSIP.
    return {display_name_in(text), split_uri(uri_within(checked)), from_osip(parsed->gen_params)};
}

std::string name_addr::text() const {
    // A quoted-pair may have put a zero byte into a name that came in; the URI and the tag still name the party.
    const bool named = !display_name.empty() && !breaks_line(display_name);
    std::string result = named ? quoted(display_name) + ' ' : std::string();
    // The brackets are always written: without them a reader would take the URI's parameters for
    // those of the header.
    result.append("<").append(uri.text()).append(">");
    params.encode(result);
    return result;
}

via via::parse(std::string_view text) {
    const auto parsed = osip_parse(text, osip_via_init, osip_via_parse, osip_via_free);
    if (!parsed || !parsed->protocol || !parsed->host) throw exception("malformed Via");
    std::string sent_by = parsed->host;
    // A host with a colon is an IPv6 address, since the port is held apart. It needs brackets
    // again, as in "[::1]:5060", or the port would run into it.
    if (sent_by.find(':') != npos) sent_by = '[' + sent_by + ']';
    if (parsed->port) sent_by.append(":").append(parsed->port);
    return {parsed->protocol, std::move(sent_by), from_osip(parsed->via_params)};
}

std::string via::text() const {
    std::string result = "SIP/2.0/" + transport + ' ' + sent_by;
    params.encode(result);
    return result;
}

// cut_at shortens `text` while `params` is initialised, so the word can be taken only afterwards,
// in the body. In the initialiser list it would come first, as the earlier member, and get the
// whole text.
parameterised::parameterised(std::string_view text) : params(parameters::parse(cut_at(text, ';'))) {
    word = trim(text);
}

std::optional<challenge> challenge::parse(std::string_view text) {
    const auto parsed =
        osip_parse(text, osip_www_authenticate_init, osip_www_authenticate_parse, osip_www_authenticate_free);
    // Text that oSIP refuses also ends here, so a malformed challenge gives nothing instead of an
    // exception. A challenge without a nonce could not be answered.
    if (!parsed || !parsed->nonce || !equals_ignoring_case(unquoted(parsed->auth_type), "Digest")) return std::nullopt;
    return challenge{unquoted(parsed->realm), unquoted(parsed->nonce), unquoted(parsed->opaque),
                     unquoted(parsed->qop_options)};
}

}  // namespace sip
