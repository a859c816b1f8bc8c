/*
 * Settles which names and addresses a call shows for its parties, takes an incoming offer apart,
 * and judges a peer's version by its user agent.
 */
#include "vokla_handles/create_info.h"

#include "quib/text.h"

namespace vokla {

namespace {

constexpr const char* anonymous = "anonymous";

}  // namespace

local_party local_party::calling(party_kind remote, const std::string& caller, const std::string& caller_name) {
    // A computer call shows the caller's address as its display too; `caller_name` goes unused.
    if (remote != party_telephone) return {party_computer, caller, caller};
    if (quib::equals_ignoring_case(caller_name, anonymous)) return {party_telephone, caller, anonymous};
    return {party_telephone, caller, caller_name, caller_name};
}

std::string out::service_create_info::caller_name() const {
    // A telephone call without a display stays nameless, while a computer call falls back to the
    // address.
    return local.kind != party_telephone && local.display.empty() ? local.address : local.display;
}

in::service_create_info::service_create_info(remote_party calling, remote_party called, session_description offer)
    : session_create_info(incoming),
      caller(std::move(calling)),
      callee(std::move(called)),
      media(std::move(offer.media)),
      custom(std::move(offer.custom)) {
    // The offer's parts have been moved into the members by now, so headers must be read from
    // `custom`, not `offer`. `is_pstn` relies on the kind set here.
    caller.kind = is_pstn_call(custom.headers) ? party_telephone : party_computer;
    callee.kind = party_computer;
    custom.headers.get(token, "O-Token");
    custom.headers.get(peer_user_agent, "O-Peer-User-Agent");
    custom.headers.get(server_info, "O-Server-Info");
    get_conf_id(custom.headers, conference_id);
}

std::string in::service_create_info::caller_name() const {
    return is_pstn() && quib::equals_ignoring_case(caller.display, anonymous) ? std::string() : caller.display;
}

void parse_peer_version(const std::string& user_agent, int& major, int& minor) {
    constexpr std::string_view marker = "Orsolo Voice,";
    major = minor = 0;
    const auto found = user_agent.find(marker);
    if (found == std::string::npos) return;

    const std::string_view version = quib::trim(std::string_view(user_agent).substr(found + marker.size()));
    const auto first = quib::leading_integer(version);
    if (!first) return;
    major = *first;
    // "Orsolo Voice, 1.4.2" leaves "1.4.2" after trimming: major 1, dot at index 1, minor 4. With
    // "2" alone no dot is found and minor stays 0.
    const auto dot = version.find_first_not_of("0123456789", 1);
    if (dot != version.npos && version[dot] == '.') minor = quib::leading_integer(version.substr(dot + 1)).value_or(0);
}

bool is_legacy_peer_version(const std::string& user_agent) {
    int major = 0;
    int minor = 0;
    parse_peer_version(user_agent, major, minor);
    // The parts are compared as numbers, so 1.3 is legacy but 1.10 is not. A missing marker leaves
    // major 0, which also counts as legacy.
    return major <= 0 || (major == 1 && minor < 4);
}

}  // namespace vokla
