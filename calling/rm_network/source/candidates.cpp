/*
 * Turns the engine's endpoints into attribute text for the other end, and the other end's text
 * back into endpoints to connect to. Going out, `build_component_list` encodes the usable
 * endpoints and picks one plain address. Coming in, `set_remote_component_list` decodes the
 * candidates, `add_candidate` filters them by component and relay rule, and `add_component` checks
 * the address before storing. Both directions share `session_id_`: an own relay endpoint sets it,
 * a session attribute from the peer replaces it, and whatever it holds is stamped on the remotes
 * as they are stored.
 */
#include "candidates.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "network_config.h"
#include "p2p/connection.h"
#include "p2p/socket.h"
#include "quib/text.h"

namespace rm_network {

namespace {

constexpr const char* candidate_attribute = "candidate";
constexpr auto list_log = logger("rm_network::system::buildComponentList");
constexpr auto remote_log = logger("rm_network::system::set_remote_component_list");

// In the order of the words in the text. The values index both `fields` and `field_errors`, so the
// three must change together.
enum field { tid, number, password, transport, qvalue, address, port, keyword, channel, field_count };

/// What is logged when a field is the last one although another must follow.
constexpr const char* field_errors[] = {
    nullptr,          "component invalid", "password invalid", "transport invalid",
    "qvalue invalid", "ip invalid",        "port invalid",     "channel type invalid"};

/// By the value of the channel field, less one.
constexpr P2PCEChannelType channel_types[] = {PCT_localUdp, PCT_Stun, PCT_RelayTcp};

std::string encode(const P2PCEConnInfo& endpoint, rm_network_component_number number, const char* password) {
    // The position in `channel_types` plus one is the number on the wire: `PCT_Stun` is at index 1
    // and is written as 2. Both relay types are written as 3. A type outside the table would come
    // out as 4, so callers pass only direct and relay endpoints.
    const auto* type = std::ranges::find(channel_types, isRelay(endpoint.type) ? PCT_RelayTcp : endpoint.type);
    return quib::format("%s %d %s UDP 1 %s %d channel-type %td", endpoint.tid.c_str(), number, password,
                        endpoint.host.c_str(), endpoint.port, type - channel_types + 1);
}

void log_attribute(const char* name, const std::string& value) {
    list_log.status("rm_network::system::buildComponentList attr %s  : %s", name, value.c_str());
}

}  // namespace

// Cuts off the eight words before the channel number one at a time, then reads the numbers.
// Transport, qvalue and keyword must be present, but their content is not compared with anything.
std::optional<candidate> decode_component(std::string_view value) {
    const auto refuse = [](const char* error) {
        // `field_errors[tid]` is null, so text without a single space is refused without a log
        // line.
        if (error) logger("rm_network::system::decode_component").error("%s", error);
        return std::nullopt;
    };
    std::array<std::string, field_count> fields;
    for (int index = tid; index < channel; ++index) {
        const auto end = value.find(' ');
        if (end == value.npos) return refuse(field_errors[index]);
        fields[index] = value.substr(0, end);
        // Skips a whole run of spaces. When nothing but spaces is left, the search gives `npos`,
        // and the `min` turns that into "remove everything", which leaves `value` empty for the
        // check after the loop.
        value.remove_prefix(std::min(value.find_first_not_of(' ', end), value.size()));
    }
    if (value.empty()) return refuse("channel type  value invalid");

    // Text that is no number becomes 0 and falls below the valid range of 1 to 3, so it is refused
    // like any unknown channel type.
    const std::int32_t kind = quib::leading_integer(value).value_or(0);
    const std::optional<std::int32_t> port_number = quib::leading_integer(fields[port]);
    if (kind < 1 || kind > std::ssize(channel_types)) return std::nullopt;
    // Accepts 0 to 65535, which makes the narrowing cast below lossless.
    if (!port_number || !std::in_range<std::uint16_t>(*port_number)) return refuse(field_errors[port]);
    return candidate{fields[tid],
                     fields[number] == "1" ? rm_network_rtp : rm_network_rtcp,
                     fields[password],
                     fields[address],
                     static_cast<std::uint16_t>(*port_number),
                     channel_types[kind - 1]};
}

component candidate_exchange::build_component_list(const std::vector<P2PCEConnInfo>& endpoints) {
    component own;
    for (const P2PCEConnInfo& endpoint : endpoints) {
        // The two relay channels share one session, so the first speaks for both.
        if (!isDirect(endpoint.type) && (!isRelay(endpoint.type) || relay_owner_)) continue;
        // Ranks the plain address whatever the order of the endpoints: a host address is taken
        // only while there is none, STUN replaces it, and a relay replaces both and then stays.
        // Host, STUN, relay ends with the relay, and so does relay, STUN, host.
        if (endpoint.type == PCT_localUdp ? own.port == 0 : !relay_owner_) {
            own.address = endpoint.host;
            own.port = endpoint.port;
        }
        if (isRelay(endpoint.type)) {
            relay_owner_ = true;
            session_id_ = endpoint.sessionID;
            own.attributes.add(session_id_, session_attribute());
            log_attribute(session_attribute(), session_id_);
        }
        own.attributes.add_entry(encode(endpoint, number_, endpoint.password.c_str()), candidate_attribute);
        // Encoded a second time with a mask, so that the password stays out of the log.
        log_attribute(candidate_attribute, encode(endpoint, number_, "****"));
    }
    return own;
}

bool candidate_exchange::set_remote_component_list(const component& remote) {
    remote_log.status("rm_network::system::buildComponentList entries=%zu", remote.attributes.size());
    // The old list is kept aside for the comparison at the end, while `remotes_` is rebuilt from
    // nothing.
    const auto before = std::exchange(remotes_, {});
    // A pass of its own, because the session attribute may come after the candidates, and
    // `add_component` copies `session_id_` into each endpoint it stores. Without such an attribute
    // the earlier id stays.
    for (const auto& [name, value] : remote.attributes)
        if (name == session_attribute()) session_id_ = value;

    std::size_t left_out = 0;
    for (const auto& [name, value] : remote.attributes) {
        if (name != candidate_attribute) continue;
        // Only stored endpoints count towards the limit; refused candidates use up no place. Once
        // it is reached, further candidates are counted without being decoded.
        if (remotes_.size() == P2PCEMostRemoteCandidates) {
            ++left_out;
        } else if (const auto decoded = decode_component(value)) {
            add_candidate(*decoded);
        }
    }
    if (left_out > 0) remote_log.error("left out the last %zu of the peer's candidates", left_out);
    // One candidate attribute is enough, even if it could not be decoded. A description with port
    // 0 has no plain address to fall back on, so it counts as ICE too.
    ice_ = remote.attributes.contains(candidate_attribute) || remote.port == 0;
    if (!ice_) {
        // The plain address is the RTP one, and RTCP is expected on the next port: 5000 for RTP
        // gives 5001 here.
        add_component({.host = remote.address,
                       .port = static_cast<std::uint16_t>(remote.port + (number_ == rm_network_rtcp ? 1 : 0)),
                       .relayInfo = P2PCERelayInfo::remote_associate});
    }
    // Endpoints are compared pairwise, so the same ones in another order count as a change. Port 0
    // is reported as a change even when nothing differs.
    return remote.port == 0 || !std::ranges::equal(remotes_, before, &P2PCEConnInfo::sameEndpoint);
}

void candidate_exchange::add_candidate(const candidate& remote) {
    // A description may list candidates of the other component as well; those are logged and
    // passed over.
    if (remote.component != number_) {
        return remote_log.status("rm_network::system::buildComponentList current type=%d, list type=%d", number_,
                                 remote.component);
    }
    // The callee joins the caller's relay session, never the other way round.
    const auto relay_info =
        remote.type == PCT_RelayTcp && is_callee_ ? P2PCERelayInfo::associate : P2PCERelayInfo::none;
    // Joining the session gives our relay token to whoever is there, which must be one of our relays.
    if (relay_info == P2PCERelayInfo::associate && !network_config::instance().is_relay_address(remote.address)) {
        return remote_log.error("refusing the peer's relay session at %s: no relay of ours is there",
                                remote.address.c_str());
    }
    if (remote.type == PCT_localUdp) {
        remote_log.status("rm_network::system::set_remote_component_list PCT_LocalUdp rType=%d",
                          static_cast<int>(relay_info));
    } else if (remote.type == PCT_Stun) {
        remote_log.status("rm_network::system::set_remote_component_list PCT_Stun");
    } else {
        remote_log.status("rm_network::system::set_remote_component_list relayType=%d relayFlag=%d",
                          static_cast<int>(relay_info), is_callee_);
    }
    add_component({.type = remote.type,
                   .host = remote.address,
                   .port = remote.port,
                   .tid = remote.tid,
                   .password = remote.password,
                   .relayInfo = relay_info});
}

// The one place that appends to `remotes_`, so the address check covers decoded candidates and the
// plain address alike.
void candidate_exchange::add_component(P2PCEConnInfo remote) {
    // A name would be looked up on the connection's network thread, which nothing may hold up; and checks and media go
    // to one host, never to a group or to everybody.
    if (!unicastAddress(remote.host, remote.port)) {
        return logger("rm_network::system::add_component")
            .error("refusing the peer's address %s:%d: it is not a dotted IPv4 address of one host",
                   remote.host.c_str(), remote.port);
    }
    remote.sessionID = session_id_;
    logger("rm_network::system::add_component")
        .status("rm_network::system::add_component relayInfo=%d, channelType=%d, remoteHost=%s:%d, tid=%s,sessionID=%s",
                static_cast<int>(remote.relayInfo), remote.type, remote.host.c_str(), remote.port, remote.tid.c_str(),
                remote.sessionID.c_str());
    remotes_.push_back(std::move(remote));
}

}  // namespace rm_network
