// What a call reports to its owner. The call leaves `call` empty; its handle fills it in on the way.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "quib/callstat.h"
#include "rmp/custom_params.h"
#include "vokla/events.h"
#include "vokla_types/events/base.h"
#include "vokla_types/events/media.h"
#include "vokla_types/media_info.h"

namespace vokla {

/// The code under which a call hands a notification to its callbacks; each notification has it as `owner_code`.
enum class session_notification : int {
    session_state = 0,
    session_info = 1,
    audio_event = 2,
    call_stats = 3,
    incoming_dtmf = 4,
    sound_board_status = 5,
    sound_track_status = 6,
    sound_track_streaming_status = 7,
    sound_track_streaming_pos = 8,
    pstn_billing = 9,
    send_message = 10,
    remote_message = 11,
    call_forward = 12,
    remote_video_snapshot = 13,
};

enum class release_kind : std::int32_t {
    none = 0,
    network = 1,  ///< raised by no call
    login_timeout = 2,
    allocation_failed = 3,
    signalling = 4,
    action_failed = 5,  ///< raised by no call
    local_hangup = 6,
    allocation_timeout = 7  ///< the server never answered the request for relay tokens
};

}  // namespace vokla

namespace vokla::fsm::event {

template <int Id, quib::smx::literal Name, session_notification Code, bool Logged = true>
struct notification : base<Id, Name, Logged> {
    static constexpr session_notification owner_code = Code;

    call_handle call = nullptr;
};

struct notify_session_state : notification<8, "notify_session_state", session_notification::session_state> {
    vokla_call_state state = vokla_state_new;
    std::int64_t time = std::time(nullptr);
    media_vector media;
    rmp::custom_params custom;

    // With vokla_state_disconnected only.
    release_kind release = release_kind::none;
    std::int32_t release_type = 0;  ///< for release_kind::signalling
    std::int32_t sip_status = 0;    ///< likewise
    std::int64_t duration = 0;      ///< in seconds
    std::string peer_name;
    std::string release_text;
};

struct notify_session_info : notification<7, "notify_session_info", session_notification::session_info> {
    vokla_info_code code{};
    std::shared_ptr<const call_info_data_base> data;
};

struct notify_session_audio_event
    : notification<9, "notify_session_audio_event", session_notification::audio_event, false> {
    vokla_audio_event_kind kind{};
    std::int32_t value = 0;
};

struct notify_call_stats : notification<10, "notify_call_stats", session_notification::call_stats> {
    callstat_handle statistics = nullptr;  ///< the call's own, valid while the call is
};

struct notify_session_incoming_dtmf
    : notification<11, "notify_session_incoming_dtmf", session_notification::incoming_dtmf> {
    std::int32_t tone = 0;
};

struct notify_sound_board_status
    : notification<18, "notify_sound_board_status", session_notification::sound_board_status> {
    bool status = false;
};

struct notify_sound_track_status
    : notification<19, "notify_sound_track_status", session_notification::sound_track_status> {
    bool status = false;
};

struct notify_sound_track_streaming_status
    : notification<20, "notify_sound_track_streaming_status", session_notification::sound_track_streaming_status> {
    bool status = false;
    std::uint32_t track = 0;  ///< of a player's own report, the call's track that it plays
};

struct notify_sound_track_streaming_pos
    : notification<21, "notify_sound_track_streaming_pos", session_notification::sound_track_streaming_pos> {
    std::int32_t position_ms = 0;
    std::int32_t duration_ms = 0;
};

struct notify_pstn_billing : notification<27, "notify_pstn_billing", session_notification::pstn_billing> {
    vokla_pstn_billing billing{};
};

struct notify_send_message : notification<28, "notify_send_message", session_notification::send_message> {
    bool delivered = false;
    std::int32_t message_id = 0;
};

struct notify_remote_message : notification<29, "notify_remote_message", session_notification::remote_message> {
    std::string text;
};

struct notify_call_forward : notification<30, "notify_call_forward", session_notification::call_forward> {
    std::string destination;
};

struct notify_remote_video_snapshot
    : notification<32, "notify_remote_video_snapshot", session_notification::remote_video_snapshot> {
    snapshot_image image;
};

}  // namespace vokla::fsm::event
