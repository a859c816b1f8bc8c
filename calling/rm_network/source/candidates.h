// The text in which two ends tell each other their channels. A "candidate" attribute reads
//
//     <tid> <component> <password> UDP 1 <address> <port> channel-type <1 host | 2 STUN | 3 relay>
//
// and "sid1" (RTP) or "sid2" (RTCP) names the relay session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records.h"

namespace rm_network {

struct candidate {
    std::string tid;
    rm_network_component_number component;
    std::string password;
    std::string address;
    std::uint16_t port;
    P2PCEChannelType type;  ///< A relay is `PCT_RelayTcp`, however it will be reached.
};

/// Nothing, mostly with an error line, when `value` is no usable candidate.
std::optional<candidate> decode_component(std::string_view value);

/// What one service has told the other end, and been told.
class candidate_exchange {
public:
    candidate_exchange(rm_network_component_number number, bool is_callee) : number_(number), is_callee_(is_callee) {}

    /// The own description. Its address is the one likeliest to work for an end that reads no candidates.
    component build_component_list(const std::vector<P2PCEConnInfo>& endpoints);
    /// Takes the other end's description. False when it names the same endpoints as the last one.
    bool set_remote_component_list(const component& remote);

    const std::vector<P2PCEConnInfo>& remotes() const { return remotes_; }
    /// False when the other end gave only a plain address.
    bool ice() const { return ice_; }
    bool relay_owner() const { return relay_owner_; }

private:
    const char* session_attribute() const { return number_ == rm_network_rtp ? "sid1" : "sid2"; }
    void add_candidate(const candidate& remote);
    void add_component(P2PCEConnInfo remote);

    rm_network_component_number number_;
    bool is_callee_;
    bool relay_owner_ = false;
    bool ice_ = true;
    std::string session_id_;
    std::vector<P2PCEConnInfo> remotes_;
};

}  // namespace rm_network
