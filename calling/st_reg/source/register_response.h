#pragma once

#include "st_protocol/st_protocol.h"

namespace st_reg {

/// What the server's acceptance says about keeping the registration alive. Times are in seconds.
struct register_response {
    static register_response from(const st_protocol::register_ok_info& report);

    std::uint32_t ping_expiry = 3600;
    std::uint32_t ping_in_call_expiry = 30;
    std::uint32_t keepalive_minimum = 60;
    std::uint32_t keepalive_maximum = 600;
    std::uint32_t keepalive_expiry = 270;
    std::string local_address;
    std::uint16_t server_port = 0;
    rmp::custom_params custom;
};

}  // namespace st_reg
