/*
 * Outgoing, a session record becomes an SDP model, has its lines put in the places that the other
 * description sets, is encoded, and joins the custom parts in the message body. Incoming, the
 * constructor of `received_message` parses the body once, and the extract functions read the
 * result back into records. Malformed input does not escape as a `sip::exception`: it is logged
 * and left out, or comes back as an empty record or an empty optional. An address of zeros and an
 * empty one mean the same in the choices made here, namely no address.
 */
#include "body_helpers.h"

#include "quib/sys/clock.h"
#include "quib/text.h"
#include "system.h"

namespace st_protocol {
namespace {

namespace sdp = sip::sdp;

// In bytes, and checked on received parts only: a part of 4095 bytes is passed on, one of 4096 is
// replaced by an empty value.
constexpr std::size_t largest_custom_part = 4095;
// Written where a record has no address, and read back by `names_an_address` as none.
constexpr auto no_address = "0.0.0.0";

// In the order of rmp_media_mode.
constexpr const char* directions[] = {"sendonly", "recvonly", "sendrecv", "inactive"};

std::string address_or_none(const std::string& address) { return address.empty() ? no_address : address; }

// The name is also the key by which `put_in_places` matches our media to the other side's lines.
// Types other than audio and video share one name, and `media_type_of` does not turn it back into
// the type it came from.
const char* media_name(rmp_media_type type) {
    return type == rmp_media_audio ? "audio" : type == rmp_media_video ? "video" : "unknown";
}

rmp_media_type media_type_of(std::string_view name) {
    return name == "audio" ? rmp_media_audio : name == "video" ? rmp_media_video : rmp_media_none;
}

std::vector<sdp::attribute> attributes_of(const media_description& medium) {
    constexpr quib::log_writer log = logger("add_session_params");
    std::vector<sdp::attribute> attributes;
    // The range check guards the index into `directions`. A mode outside it costs the medium its
    // direction attribute but not the rest, and a reader that works like `direction_of` then takes
    // the line for sendrecv.
    if (medium.connection_mode >= rmp_mode_send_only && medium.connection_mode <= rmp_mode_inactive) {
        log.debug("Setting connection mode=%s", directions[medium.connection_mode]);
        attributes.push_back({directions[medium.connection_mode]});
    } else {
        log.error("Undefined connection mode");
    }
    for (const auto& [name, value] : medium.attributes) attributes.push_back({name, value});
    // Zero stands for unset, as `from_sdp` yields it for an absent value, so it is not written out
    // as a real packet time.
    if (medium.ptime > 0) attributes.push_back({"ptime", std::to_string(medium.ptime)});
    if (medium.max_ptime > 0) attributes.push_back({"maxptime", std::to_string(medium.max_ptime)});
    return attributes;
}

sdp::session to_sdp(const session_description& description) {
    sdp::session session;
    session.id = quib::sys::tick_count();
    session.name = user_agent;
    // `name` holds the session's connection address, not a title: `extract_sdp_params` fills it
    // from the same field.
    session.address = address_or_none(description.name);

    // A lone medium is described at the session's level.
    const bool alone = description.media.size() == 1;
    for (const media_description& medium : description.media) {
        sdp::medium& line = session.media.emplace_back();
        line.name = media_name(medium.media_type);
        line.port = medium.port;
        for (const codec_info& codec : medium.codecs)
            line.codecs.push_back({codec.payload_type, codec.name, codec.clock_rate, codec.format_params});
        // The own address of a lone medium is not written. The session's address, taken from
        // `description.name`, stands for it.
        if (!alone) line.address = address_or_none(medium.address);
        // The conditional picks one of the two lists by reference, so the value lands in the
        // session itself or in the line, not in a copy.
        if (medium.bandwidth > 0) (alone ? session.bandwidths : line.bandwidths).push_back(medium.bandwidth);
        line.attributes = attributes_of(medium);
    }
    // This follows the bandwidth of a lone medium: with 64 there and 128 here, the session lists
    // 64, then 128.
    if (description.number > 0) session.bandwidths.push_back(description.number);
    return session;
}

bool names_an_address(const std::string& address) { return !address.empty() && address != no_address; }

/// Port 0 refuses a line only at an address. At none it is a medium without a transport of its own, as our peers
/// describe custom media and every medium of a callee that is confined to the relay: their media join ours there.
bool refuses(const sdp::medium& offered) { return offered.port == 0 && names_an_address(offered.address); }

/// A line at port 0, with its kind and one of its formats, since a line must have one: a refusal of an offered line,
/// or a line of the session that is no longer ours. It is at an address, since our own peers take port 0 at none for
/// a medium that joins theirs at the relay: the line's, or ours where the line's is none or IPv6, which our
/// descriptions cannot write.
sdp::medium off(const sdp::medium& line, const sdp::session& ours, std::string_view own_address) {
    sdp::medium closed;
    closed.name = line.name;
    if (names_an_address(line.address) && line.address.find(':') == std::string::npos)
        closed.address = line.address;
    else if (!names_an_address(ours.address))
        closed.address = own_address;
    // The first format of the line is echoed. A line without any gets PCMU, whose static payload
    // type is 0 at 8000 Hz.
    closed.codecs = {line.codecs.empty() ? sdp::codec{0, "PCMU", 8000} : line.codecs.front()};
    return closed;
}

/// Puts our media in the places of `places` (RFC 3264 sections 6 and 8): in each, our medium of its kind, or the line
/// at port 0 where we have none. An answer has a line in the place of each of the offer's, and refuses where the offer
/// does; a later offer has one in the place of each of the session's, and our media that the session lacks follow.
void put_in_places(sdp::session& description, const line_places& places) {
    // `places.lines` must not be null; the caller checks it. For an answer to audio, video, video
    // with one audio and one video medium of ours, the result is our audio, our video and a closed
    // video line.
    std::vector<sdp::medium> lines;
    for (const sdp::medium& place : *places.lines) {
        // A place that the offer refuses takes none of our media, so a medium of that kind is
        // still there for a later line of the same name. In a later offer, port 0 in the session
        // does not keep our medium out of its place.
        const auto ours = places.answers && refuses(place)
                              ? description.media.end()
                              : std::ranges::find(description.media, place.name, &sdp::medium::name);
        if (ours == description.media.end()) {
            lines.push_back(off(place, description, places.own_address));
            continue;
        }
        lines.push_back(std::move(*ours));
        // Taking the medium out of the list keeps a second line of the same kind from finding it
        // again, and leaves in `description.media` just what has no place yet. It must come after
        // the move, as it ends the iterator.
        description.media.erase(ours);
    }
    // An answer may not have more lines than the offer, so what is left of our media is dropped
    // there.
    if (!places.answers) std::ranges::move(description.media, std::back_inserter(lines));
    description.media = std::move(lines);
}

void add_custom_headers(sip::message& message, const rmp::custom_params& custom) {
    for (const auto& [name, value] : custom.headers) {
        if (sip::is_token(name))
            message.headers.add(name, value);
        else
            logger("add_custom_headers").error("left out a header with a malformed name");
    }
}

// Each entry's name becomes the subtype of an application part, which `extract_custom_params`
// turns back into the name. A malformed name costs only its own entry; the others still go out.
std::vector<sip::body_part> create_custom_content(const rmp::custom_params& custom) {
    constexpr quib::log_writer log = logger("create_custom_content");
    std::vector<sip::body_part> parts;
    for (const auto& [name, value] : custom.params) {
        if (!sip::is_token(name)) {
            log.error("left out a body part with a malformed name");
            continue;
        }
        log.status("Addind custom type=%s, length=%zu", name.c_str(), value.size());
        parts.push_back({"application", name, value});
    }
    return parts;
}

// The channel count is not taken from the line: audio codecs get 1 and others 0, which is also
// what `owned_codecs` gives codecs without channels.
void read_codecs(const sdp::medium& line, media_description& medium) {
    const int channels = medium.media_type == rmp_media_audio ? 1 : 0;
    for (const sdp::codec& codec : line.codecs)
        medium.codecs.push_back({codec.payload_type, codec.name, codec.clock_rate, channels, codec.format_params});
}

// Of a line's attributes, only these three names reach `medium.attributes`. All candidates are
// kept in their order, while just the first sid1 and the first sid2 count.
void extract_connection_list(const sdp::session& session, const sdp::medium& line, media_description& medium) {
    constexpr quib::log_writer log = logger("extract_connection_list");
    log.status("enter");
    const auto candidates = session.values(line, "candidate");
    const auto rtp_ids = session.values(line, "sid1"), rtcp_ids = session.values(line, "sid2");
    const std::size_t count = candidates.size() + rtp_ids.size() + rtcp_ids.size();
    log.status("with attrs=%zu", count);
    if (count == 0) return log.status("no attrs found");

    for (const std::string_view candidate : candidates) medium.attributes.add_entry(candidate, "candidate");
    if (!rtp_ids.empty()) {
        log.status("with sid1=%s", std::string(rtp_ids.front()).c_str());
        medium.attributes.add(rtp_ids.front(), "sid1");
    }
    if (!rtcp_ids.empty()) {
        log.status("with sid2=%s", std::string(rtcp_ids.front()).c_str());
        medium.attributes.add(rtcp_ids.front(), "sid2");
    }
}

// The line's own attributes win over the session's. Within one scope the order of the modes
// decides, not that of the attributes: a line with both sendrecv and sendonly yields send-only.
// The mode is the one the sender wrote, seen from its side and not mirrored to ours. With no
// direction at all, SDP's default of sendrecv holds.
rmp_media_mode direction_of(const sdp::session& session, const sdp::medium& line) {
    for (const sdp::section* scope : std::initializer_list<const sdp::section*>{&line, &session})
        for (const rmp_media_mode mode :
             {rmp_mode_send_only, rmp_mode_receive_only, rmp_mode_send_receive, rmp_mode_inactive})
            for (const sdp::attribute& attribute : scope->attributes)
                if (attribute.name == directions[mode]) return mode;
    return rmp_mode_send_receive;
}

media_description from_sdp(const sdp::session& session, const sdp::medium& line) {
    // An absent value and one that is no number both give 0, which `attributes_of` treats as
    // unset.
    const auto number = [&](std::string_view name) {
        const auto values = session.values(line, name);
        return values.empty() ? 0 : quib::leading_integer(values.front()).value_or(0);
    };
    media_description medium{.media_type = media_type_of(line.name),
                             .connection_mode = direction_of(session, line),
                             .address = line.address,
                             .port = line.port,
                             .ptime = number("ptime"),
                             .max_ptime = number("maxptime")};
    read_codecs(line, medium);
    extract_connection_list(session, line, medium);
    return medium;
}

// The pointer leads into `received` and is good only as long as that message is. A multipart body
// logs the first status too, and its parts are searched all the same.
const sdp::session* find_sdp(const received_message& received, const quib::log_writer& log) {
    const sip::body& content = received.content;
    if (content.is_multipart || !content.sdp) log.status("content is not of type sdp");
    for (const sip::body_part& part : content.parts) {
        if (content.is_multipart) log.status("content type  %s/%s found", part.type.c_str(), part.subtype.c_str());
        if (part.is_sdp()) return &*content.sdp;
    }
    log.error("****error**** sdp content not found");
    return nullptr;
}

}  // namespace

// The base is filled first, since the parser reads the message through `*this`. If parsing throws,
// `content` keeps its empty initial state and the flag changes what `outcome` reports: a 200 with
// a broken body counts as 400, while a 486 stays 486.
received_message::received_message(sip::message received) : message(std::move(received)) {
    try {
        content = sip::body::parse(*this);
    } catch (const sip::exception& error) {
        logger("st_protocol::received_message")
            .error("malformed body in callid=[%s]: %s", call_id.c_str(), error.what());
        unreadable = true;
    }
}

void add_session_params(sip::message& message, const session_params& params, const line_places& places) {
    // An offer that turns every line off is answered all the same.
    const bool answers_lines = places.final && places.answers && places.lines != nullptr && !places.lines->empty();
    if (params.description.media.empty() && !answers_lines) {
        logger("add_session_params").status("media list empty");
        // This returns before the headers are added below, because `add_custom_params` adds them
        // itself; the other order would write them twice.
        return add_custom_params(message, params.custom);
    }
    add_custom_headers(message, params.custom);
    sdp::session session = to_sdp(params.description);
    // `to_sdp` has already chosen the level by the number of our own media. A lone audio medium
    // that answers audio and video therefore keeps its address at the session's level, though the
    // description now has two lines.
    if (places.lines != nullptr) put_in_places(session, places);
    sip::body_part description{"application", "sdp", session.encode()};
    std::vector<sip::body_part> parts = create_custom_content(params.custom);
    // Without custom parts the SDP is the whole body; with them it goes last in the list.
    if (parts.empty()) return sip::set_body(message, std::move(description));
    parts.push_back(std::move(description));
    sip::set_body(message, parts);
}

void add_custom_params(sip::message& message, const rmp::custom_params& custom) {
    add_custom_headers(message, custom);
    const std::vector<sip::body_part> parts = create_custom_content(custom);
    // Without a valid part the message keeps the body it had; `send_authorized` can thus add just
    // headers to a copy of an earlier request.
    if (parts.empty()) return;
    logger("add_custom_params").status("Adding %zu number of custom content", parts.size());
    sip::set_body(message, parts);
}

void remove_extension_headers(sip::message& message, const char* function) {
    // The names are logged inside the predicate, as the headers are gone once it has returned true
    // for them. `std::erase_if` applies it once to each header.
    std::erase_if(message.headers, [&](const sip::header& header) {
        if (header.is_extension()) logger(function).status("removed Header %s", header.name.c_str());
        return header.is_extension();
    });
}

// A message without SDP and one with a malformed body both give nothing, so a caller cannot tell
// them apart. The body is parsed anew on each call.
std::optional<sip::sdp::session> offer_in(const sip::message& request) {
    try {
        return sip::body::parse(request).sdp;
    } catch (const sip::exception&) {
        return std::nullopt;
    }
}

// Lines at port 0 are included, since a place must be kept for them too.
std::vector<sip::sdp::medium> lines_in(const sip::message& message) {
    std::optional<sip::sdp::session> description = offer_in(message);
    return description ? std::move(description->media) : std::vector<sip::sdp::medium>{};
}

// An empty body, one without SDP and an SDP without media lines all give the same empty
// description; in the last case even the session's address is left out.
session_description extract_sdp_params(const received_message& received) {
    constexpr quib::log_writer log = logger("extract_sdp_params");
    session_description description;
    if (received.body.empty()) {
        log.debug("***ERROR****Content length is 0");
    } else if (const sdp::session* session = find_sdp(received, log); session && session->media.empty()) {
        log.status("***error*** - No Media Descriptor");
    } else if (session) {
        description.name = session->address;
        // Only the first bandwidth of the session is kept, whatever number of them it lists.
        if (!session->bandwidths.empty()) description.number = session->bandwidths.front();
        for (const sdp::medium& line : session->media) description.media.push_back(from_sdp(*session, line));
    }
    return description;
}

rmp::custom_params extract_custom_params(const received_message& received) {
    constexpr quib::log_writer log = logger("extract_custom_params");
    log.status("enter");
    rmp::custom_params custom;
    for (const sip::body_part& part : received.content.parts) {
        if (part.is_sdp()) continue;
        // A part that is empty or too long keeps its entry with an empty value, so the owner still
        // learns that this subtype arrived.
        const bool valid = !part.content.empty() && part.content.size() <= largest_custom_part;
        if (!valid) log.error("content length invalid");
        custom.params.add_entry(valid ? std::string_view(part.content) : "", part.subtype);
    }
    for (const sip::header& header : received.headers)
        if (header.is_extension()) custom.headers.add_entry(header.value, header.name);
    return custom;
}

// "3600" gives 3600, "abc" gives 0, and a negative number is raised to 0. An absent header stays
// distinct from 0, which the registration code needs: it takes an `Expires` of 0 for an
// un-REGISTER.
std::optional<std::int32_t> seconds_in(const sip::message& message, std::string_view header) {
    const std::string* value = message.headers.find(header);
    if (!value) return std::nullopt;
    return std::max(quib::leading_integer(*value).value_or(0), 0);
}

// Only `WWW-Authenticate` is read, which fits the one status that `process_cb` treats as a
// challenge, 401.
std::optional<sip::challenge> challenge_in(const sip::message& message) {
    const std::string* value = message.headers.find("WWW-Authenticate");
    return value ? sip::challenge::parse(*value) : std::nullopt;
}

}  // namespace st_protocol
