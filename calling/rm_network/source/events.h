/*
 * Defines the events that drive the service's state machine, each a plain record with a fixed id
 * and a name for the log. They carry their data by value, so an event can wait in the machine's
 * queue after the callback that posted it has returned.
 */
#pragma once

#include <vector>

#include "quib/sf/completion.h"
#include "records.h"

namespace rm_network::fsm::event {

inline constexpr quib::log_writer machine_log = logger("rm_network_context");

template <int Id, quib::smx::literal Name>
using named = quib::smx::named_event<machine_log, Id, Name>;

struct start : named<2, "start"> {};
struct stop : named<3, "stop"> {};

struct build_channel : named<4, "build_channel"> {
    milliseconds timeout;
    bool remote_ice;
};
struct build_channel_ok : named<5, "build_channel_ok"> {
    std::vector<P2PCEChannelSpec> channels;
};
struct build_channel_fail : named<6, "build_channel_fail"> {
    std::string text;
    std::int32_t code;
};

struct detect_ok : named<8, "detect_ok"> {
    std::vector<P2PCEConnInfo> endpoints;
};
struct detect_fail : named<9, "detect_fail"> {};

struct connect : named<10, "connect"> {
    milliseconds timeout;
    std::int32_t connection_id;
    component remote;
    std::vector<std::uint8_t> payload_types;
};
struct connect_ok : named<11, "connect_ok"> {};
// Posted with "UNKNOWN" when the engine refuses to start connecting, and with "TIMEOUT" when an
// attempt ends without a connection.
struct connect_fail : named<12, "connect_fail"> {
    std::string text;
    rm_network_connect_code code;
};

struct change_conn_mode : named<13, "change_conn_mode"> {
    std::int32_t mode;
    quib::sf::completion completion;
};
struct ka_timer : named<14, "ka_timer"> {};

}  // namespace rm_network::fsm::event
