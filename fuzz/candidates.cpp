// The other end's description of its channels, as the SDP's attributes bring it: each line of the input is an
// attribute's name, a blank and its value.

#include "candidates.h"
#include "fuzz.h"

void fuzz(std::string_view input) {
    rm_network::component remote{"127.0.0.1", 9000, {}};
    while (!input.empty()) {
        std::string_view value = take_until(input, '\n');
        const std::string_view name = take_until(value, ' ');
        if (name == "candidate") rm_network::decode_component(value);
        remote.attributes.add_entry(value, name);
    }
    for (const bool is_callee : {false, true}) {
        rm_network::candidate_exchange exchange(is_callee ? rm_network_rtcp : rm_network_rtp, is_callee);
        exchange.set_remote_component_list(remote);
        exchange.set_remote_component_list(remote);
    }
}
