// What registration and account information report, and how an incoming call is handed on.
#pragma once

#include <memory>
#include <string>

#include "vokla_handles/session_service.h"
#include "vokla_types/events/base.h"

namespace vokla::fsm::event {

namespace streg {

template <int Id, quib::smx::literal Name>
using base = event::base<Id, prefixed<"st_reg::", Name>>;

struct authenticating : base<2003, "authenticating"> {
    std::string challenge;
};

/// The system passes it on to every call.
struct login_ok : base<2004, "login_ok"> {
    std::string local_address;
    std::uint16_t server_port = 0;
    std::int32_t keep_alive_minimum = 58;  ///< in seconds
    std::int32_t keep_alive_maximum = 598;
};

struct new_incoming_session : base<2005, "new_incoming_session"> {
    std::shared_ptr<session_service> service;  ///< not started
};

struct logout_ok : base<2006, "logout_ok"> {};

struct login_failed : base<2007, "login_failed"> {
    std::int32_t cause = 0;
};

struct network_error : base<2008, "network_error"> {
    std::int32_t cause = 0;
};

}  // namespace streg

namespace stacct {

struct account_info : base<4002, "st_acctinfo::account_info"> {
    std::string text;
};

}  // namespace stacct

namespace conf {

template <int Id, quib::smx::literal Name>
using base = event::base<Id, prefixed<"conf::", Name>>;

/// An incoming call that has given the conference's code.
struct add_incoming : base<7005, "add_incoming"> {
    std::shared_ptr<session_service> service;  ///< not started
    vokla::settings settings;
    media_vector media;
};

}  // namespace conf
}  // namespace vokla::fsm::event
