// The service's own copies of what it is created with.
#pragma once

#include <chrono>
#include <string>

#include "p2p/bytes.h"
#include "p2p/config.h"
#include "rm_network/rm_network.h"
#include "rmp/proxy_info.h"

namespace rm_network {

using std::chrono::milliseconds;

constexpr scribo::logger logger{"rm_network"};

// Gives a view, not a copy: the buffer's memory must outlive the result.
inline p2p::byte_view to_bytes(const rm_network_buffer& buffer) {
    return p2p::as_bytes(vokla::to_view({buffer.length, static_cast<const char*>(buffer.data)}));
}

// Strings are copied out of the plain record, so the caller's memory need not last beyond the
// constructor.
struct peer_profile {
    explicit peer_profile(const rm_network_peer_profile& plain)
        : ice_version_(plain.ice_version_),
          is_callee_(plain.is_callee_),
          relay_token_(vokla::to_string(plain.relay_token_)),
          nat_type_(plain.nat_type_) {}

    std::uint32_t ice_version_;
    bool is_callee_;
    std::string relay_token_;
    std::uint32_t nat_type_;
};

// An address as text with its port in host order; port 0 stands for none.
struct host_port {
    std::string address;
    std::uint16_t port = 0;
};

struct HostProfile {
    explicit HostProfile(const rm_network_host_profile& plain)
        : relay_vip_{vokla::to_string(plain.relay_vip_.address), plain.relay_vip_.port},
          stun_vip_{vokla::to_string(plain.stun_vip_.address), plain.stun_vip_.port},
          local_ip_(vokla::to_string(plain.local_ip_)),
          candidate_mode(P2PCECandidateMode{plain.candidate_mode}) {}

    host_port relay_vip_;
    host_port stun_vip_;
    std::string local_ip_;
    P2PCECandidateMode candidate_mode;
};

// Copies everything at creation, so the service does not depend on the lifetime of the caller's
// create info for these strings.
struct connection_params {
    explicit connection_params(const tag_rm_network_create_info& info)
        : local_profile_(info.local_profile),
          remote_profile_(info.remote_profile),
          host(info.host_profile),
          proxy(info.proxy) {}

    peer_profile local_profile_;
    peer_profile remote_profile_;
    HostProfile host;
    proxy_info proxy;
};

// The payload's length comes from the buffer and not from a terminator, and the period is taken as
// milliseconds. An empty payload makes the connection handler send no keep-alive.
struct keep_alive_info {
    explicit keep_alive_info(const rm_network_keep_alive& plain)
        : payload(p2p::as_text(to_bytes(plain.payload))), period(plain.period) {}

    std::string payload;
    milliseconds period;
};

// One end's description: a plain address plus the attributes that carry candidates and the relay
// session. `from` copies the C record, while the result of `c_form` holds only as long as this
// object lives unchanged.
struct component {
    static component from(const rm_network_component& plain) {
        return {vokla::to_string(plain.address), plain.port, orsolo_extension_helper(plain.attributes)};
    }
    /// Points into this object.
    rm_network_component c_form() const { return {vokla::to_counted_string(address), port, attributes.get_list()}; }

    std::string address;
    // With 0, `set_remote_component_list` adds no plain address and relies on the candidates
    // alone.
    std::uint16_t port = 0;
    orsolo_extension_helper attributes;
};

}  // namespace rm_network
