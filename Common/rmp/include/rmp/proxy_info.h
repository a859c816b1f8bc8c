/*
 * Owns copies of a C proxy record's texts, so the settings can outlive the record they came from.
 */
#pragma once

#include "rmp/counted_string.h"

struct proxy_info {
    proxy_info() = default;
    explicit proxy_info(const vokla_proxy_info& plain);

    /// Points into this object's texts.
    vokla_proxy_info get_c_form() const;

    std::int32_t type = VOKLA_PROXY_NONE;  ///< a vokla_proxy_type
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};
