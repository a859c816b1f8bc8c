// What a call's signalling service reports, as events for the call's machine.
#pragma once

#include <string>
#include <vector>

#include "vokla_types/connection_info.h"
#include "vokla_types/events/base.h"

namespace vokla::fsm::event::sts {

inline constexpr int first_id = 3003;
inline constexpr int last_id = 3026;

template <int Id, quib::smx::literal Name>
using base = event::base<Id, prefixed<"st_session::", Name>>;

struct released : base<3003, "released"> {
    std::int32_t release_type = 0;  ///< an st_session_release_reason
    std::int32_t sip_status = 0;
    rmp::custom_params custom;
};

struct allocation_info : base<3004, "allocation_info"> {
    std::string server_info;
    std::vector<std::string> tokens;  ///< secrets
    std::string peer_user_agent;
    bool pstn = false;
};

struct allocation_failed : base<3005, "allocation_failed"> {};

struct ringback : base<3007, "ringback"> {
    session_description description;
};

struct progress : base<3008, "progress"> {
    session_description description;
};

struct trying : base<3009, "trying"> {};

struct connected : base<3010, "connected"> {
    session_description description;
};

struct remote_hold : base<3015, "remote_hold"> {};
struct remote_resume : base<3016, "remote_resume"> {};

struct remote_update : base<3017, "remote_update"> {
    session_description description;
};

struct accept_ack : base<3018, "accept_ack"> {};

struct update_ok : base<3019, "update_ok"> {
    session_description description;
};

struct update_failed : base<3020, "update_failed"> {
    rmp::custom_params custom;
    std::int32_t reason = 0;
    std::int32_t sip_status = 0;
};

struct custom_msg : base<3023, "custom_msg"> {
    bool delivered = false;
    std::int32_t message_id = 0;
};

struct remote_custom_msg : base<3024, "remote_custom_msg"> {
    rmp::custom_params custom;
};

struct remote_update_ok : base<3025, "remote_update_ok"> {};

struct remote_update_fail : base<3026, "remote_update_fail"> {
    std::int32_t reason = 0;
};

}  // namespace vokla::fsm::event::sts
