/*
 * Defines the events that drive a call's state machine, with the payloads that they carry. The API
 * functions and the system's own handlers build an event and post it to the service's queue. The
 * state constructors and on_event overloads then pick their work by the event's type and pass the
 * payload on to the system object. Failures travel in the same way, as an outcome inside an event,
 * so a handler that cannot go on posts one instead of changing the state itself.
 */
#pragma once

#include "st_session/st_session.h"

namespace st_session {

// Called with a function's name, it gives a log_writer that can itself be constexpr, as the
// handlers use it.
inline constexpr scribo::logger logger{"st_session"};
// Being inline and constexpr, it can be a template argument of the events below and is the same
// object in each translation unit.
inline constexpr quib::log_writer machine_log = logger("st_session_log");

using release_reason = st_session_release_reason;

// Serves for answers as well as offers. An allocation request fills in custom alone and leaves
// description at its default.
struct session_offer {
    static session_offer from(const st_session_description& description, const rmp_custom_params& custom) {
        return {st_protocol::session_description(description), rmp::custom_params(custom)};
    }

    st_protocol::session_description description;
    rmp::custom_params custom;
};

/// Why a call or an update has ended.
struct outcome {
    // The default stands for a request that could not be handed to the protocol service: handlers
    // post an empty outcome in that case.
    release_reason reason = release_reason::not_sent;
    // Stays 0 where the ending has no status of its own, such as a timeout; a rejected incoming
    // call stores the status it was rejected with.
    std::int32_t status = 0;
    rmp::custom_params custom;
};

namespace fsm::event {

// Id and Name are part of the type, so two events without a payload, such as ev_in_setup and
// ev_in_acknowledge, are still different types and select different overloads.
template <int Id, quib::smx::literal Name>
using named = quib::smx::named_event<machine_log, Id, Name>;

/// An event with one member.
template <int Id, quib::smx::literal Name, class Payload>
struct carrying : named<Id, Name> {
    // Explicit, because several events share a payload type: an outcome alone could mean
    // ev_connect_fail or ev_protocol_fail, and the poster has to say which.
    explicit carrying(Payload carried) : payload(std::move(carried)) {}
    Payload payload;
};

// The refresh terms come with the answer because the session timer is started from them before the
// application hears of the connection.
struct connected_answer {
    session_offer answer;
    // True if this side sends the refreshes; otherwise it only checks that they arrive.
    bool refresher;
    // Zero means that no session timer runs. With 900 s, the refresher's timer runs for 900 s and
    // the other side's for 1800 s.
    std::chrono::seconds refresh_interval;
};

struct custom_message {
    rmp::custom_params custom;
    // The caller's own value, never interpreted here. It goes out with the message and comes back
    // in the failure result, so that the caller can tell which message is meant.
    std::uintptr_t context;
};

using start = named<2, "start">;
using ev_out_setup = carrying<3, "ev_out_setup", session_offer>;
using ev_allocate = carrying<4, "ev_allocate", rmp::custom_params>;
using ev_out_auth_challenge = carrying<5, "ev_out_auth_challenge", rmp::custom_params>;
using ev_out_trying = named<6, "ev_out_trying">;
using ev_out_ringing = carrying<7, "ev_out_ringing", session_offer>;
using ev_out_progress = carrying<8, "ev_out_progress", session_offer>;
using ev_out_connected = carrying<10, "ev_out_connected", connected_answer>;
using ev_out_connect_timeout = named<11, "ev_out_connect_timeout">;
using ev_out_acknowledge = named<12, "ev_out_acknowledge">;
using ev_connect_fail = carrying<13, "ev_connect_fail", outcome>;
using ev_protocol_fail = carrying<14, "ev_protocol_fail", outcome>;
using ev_allocation_fail = carrying<15, "ev_allocation_fail", std::int32_t>;
using ev_allocation_ok = carrying<16, "ev_allocation_ok", rmp::custom_params>;
using ev_in_setup = named<17, "ev_in_setup">;
using ev_in_accept = carrying<18, "ev_in_accept", session_offer>;
using ev_in_reject = carrying<19, "ev_in_reject", st_session_reject_kind>;
using ev_in_acknowledge = named<20, "ev_in_acknowledge">;
using ev_in_acknowledge_timeout = named<21, "ev_in_acknowledge_timeout">;
using ev_in_cancel = named<22, "ev_in_cancel">;
using ev_in_ringing = carrying<23, "ev_in_ringing", session_offer>;
using ev_local_release = named<24, "ev_local_release">;
using ev_local_release_timeout = named<25, "ev_local_release_timeout">;
using ev_local_release_ok = named<26, "ev_local_release_ok">;
using ev_local_update = carrying<29, "ev_local_update", session_offer>;
using ev_local_update_ok = carrying<30, "ev_local_update_ok", session_offer>;
using ev_local_update_fail = carrying<31, "ev_local_update_fail", outcome>;
using ev_session_timer = named<32, "ev_session_timer">;
using ev_session_timer_ok = named<33, "ev_session_timer_ok">;
using ev_session_timer_fail = carrying<34, "ev_session_timer_fail", outcome>;
using ev_session_timer_expired = named<35, "ev_session_timer_expired">;
using ev_local_custom_msg = carrying<36, "ev_local_custom_msg", custom_message>;
using ev_local_custom_msg_ok = carrying<37, "ev_local_custom_msg_ok", st_session_message_result>;
using ev_local_custom_msg_fail = carrying<38, "ev_local_custom_msg_fail", st_session_message_result>;
using ev_remote_release = carrying<39, "ev_remote_release", rmp::custom_params>;
using ev_accept_remote_update = carrying<40, "ev_accept_remote_update", session_offer>;
using ev_reject_remote_update = carrying<41, "ev_reject_remote_update", st_session_reject_kind>;
using ev_remote_update_ack_timeout = named<42, "ev_remote_update_ack_timeout">;
using ev_remote_update = carrying<43, "ev_remote_update", session_offer>;
using ev_remote_update_ok = named<44, "ev_remote_update_ok">;
using ev_remote_update_fail = named<45, "ev_remote_update_fail">;
using ev_remote_custom_msg = carrying<46, "ev_remote_custom_msg", rmp::custom_params>;
using ev_local_release_timeout_complete = named<47, "ev_local_release_timeout_complete">;
using ev_remote_release_complete = named<48, "ev_remote_release_complete">;
using ev_local_release_complete = named<49, "ev_local_release_complete">;
using ev_protocol_failure_release_complete = named<50, "ev_protocol_failure_release_complete">;
using ev_connect_fail_release_complete = named<51, "ev_connect_fail_release_complete">;
using ev_stop_release_complete = named<52, "ev_stop_release_complete">;
using stop = named<53, "stop">;

}  // namespace fsm::event
}  // namespace st_session
