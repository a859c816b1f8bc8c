/*
 * Defines the events that drive the registration's state machine, its loggers, and the holder of
 * an incoming call. Each event type has its own number, from 2 to 26, and those with data own it,
 * so they can be queued from one thread and handled on another. An incoming call travels inside
 * its event until claim() hands it over.
 */
#pragma once

#include <memory>

#include "brisk/dns.h"
#include "register_response.h"
#include "st_reg/st_reg.h"

namespace st_reg {

inline constexpr scribo::logger logger{"st_reg"};
inline constexpr quib::log_writer machine_log = logger("st_reg_log");

/// An incoming call on its way to the owner. Unless the owner gets it, it is refused when this object goes.
class unclaimed_call {
public:
    unclaimed_call(st_protocol_handle protocol, const st_protocol::incoming_session& incoming);
    // Two copies would both answer for the same call, and one could refuse what the other had
    // handed over.
    unclaimed_call(const unclaimed_call&) = delete;
    unclaimed_call& operator=(const unclaimed_call&) = delete;
    ~unclaimed_call();

    /// The result points into this object.
    st_protocol::incoming_session claim();

private:
    st_protocol_handle protocol_;
    st_protocol::incoming_session incoming_;
    st_protocol::session_params params_;
    bool claimed_ = false;
};

namespace fsm::event {

template <int Id, quib::smx::literal Name>
using named = quib::smx::named_event<machine_log, Id, Name>;

struct start : named<2, "start"> {};
// Holds its own strings because the caller's record need not live beyond st_reg_login.
struct ev_login : named<3, "ev_login"> {
    std::string user;
    std::string alias;
    std::string password;
    rmp::custom_params custom;
};
struct ev_auth_challenge : named<4, "ev_auth_challenge"> {
    std::string challenge;
};
struct ev_auth_response : named<5, "ev_auth_response"> {
    rmp::custom_params custom;
};
struct ev_register_ok : named<6, "ev_register_ok"> {
    register_response response;
};
struct ev_register_fail : named<7, "ev_register_fail"> {
    st_protocol::register_cause cause;
    // 0 means no wait was given; any other value makes record_login_failure give up the server's
    // remaining ports.
    std::uint32_t retry_after = 0;
};
struct ev_register_timeout : named<8, "ev_register_timeout"> {};
struct ev_connection_fail : named<9, "ev_connection_fail"> {
    // handle_connection_lost passes on 0 to 3 and turns this value into
    // st_reg_network_failure::other.
    static constexpr std::int32_t not_sent = 4;  ///< our own type; lower ones are the protocol service's

    std::int32_t type;
};
struct ev_domain_fail : named<10, "ev_domain_fail"> {};
struct ev_re_login : named<11, "ev_re_login"> {};
struct ev_set_pinhole : named<12, "ev_set_pinhole"> {
    std::uint32_t seconds;
};
struct ev_incoming_session : named<13, "ev_incoming_session"> {
    // An event that is dropped unhandled takes the call with it, which refuses the call.
    std::unique_ptr<unclaimed_call> call;
};
struct ev_refresh : named<14, "ev_refresh"> {};
struct ev_pinhole : named<15, "ev_pinhole"> {};
struct ev_logout : named<16, "ev_logout"> {};
struct ev_unregister_ok : named<17, "ev_unregister_ok"> {};
struct ev_unregister_fail : named<18, "ev_unregister_fail"> {};
struct ev_unregister_timeout : named<19, "ev_unregister_timeout"> {};
struct ev_unregister_cleanup_ok : named<20, "ev_unregister_cleanup_ok"> {};
struct ev_unregister_fail_cleanup_ok : named<21, "ev_unregister_fail_cleanup_ok"> {};
struct ev_logout_cleanup_ok : named<22, "ev_logout_cleanup_ok"> {};
struct ev_register_stop_cleanup_ok : named<23, "ev_register_stop_cleanup_ok"> {};
struct ev_network_error_cleanup_ok : named<24, "ev_network_error_cleanup_ok"> {};
struct domain_resolution : named<25, "domain_resolution"> {
    // handle_domain_resolution compares this with the latest login's number and ignores older
    // results.
    unsigned login;  ///< which login asked
    brisk::dns::result result;
};
struct stop : named<26, "stop"> {};

using incoming_call = quib::sf::synch_event_ptr<ev_incoming_session>;

}  // namespace fsm::event
}  // namespace st_reg
