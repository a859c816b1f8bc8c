// The application's requests, as the C functions post them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quib/sf/completion.h"
#include "quib/sf/event_queue.h"
#include "vokla/events.h"
#include "vokla_types/events/base.h"
#include "vokla_types/media_info.h"

namespace vokla {

class session_base;

enum party_kind : std::int32_t { party_telephone = 0, party_computer = 1, party_conference = 2 };

struct remote_party {
    party_kind kind = party_computer;
    std::string address;
    std::string display;
};

/// What the application has said about a call that it creates.
struct call_request {
    call_request(std::shared_ptr<session_base> created, const vokla_call_setup& setup);

    std::shared_ptr<session_base> session;
    std::string caller_text;  ///< empty means the user's own identity
    std::string caller_name;
    remote_party remote;
    std::string call_text;
};

/// Where a waiting caller wants a statistics text. The pointers are the caller's, valid until the request completes.
struct text_reply {
    /// Stores the text's whole length, and as much of the text as fits, terminated.
    void fill(const std::string& text) const;

    char* buffer = nullptr;
    std::int32_t length = 0;
    std::int32_t* result = nullptr;
};

}  // namespace vokla

namespace vokla::fsm::event::api {

template <int Id, quib::smx::literal Name>
using base = event::base<Id, prefixed<"api::", Name>>;

// The service

struct start : base<1002, "start"> {};
struct stop : base<1033, "stop"> {};

struct register_callback : base<1003, "register_callback"> {
    quib::sf::completion completion;
    vokla_callback_fn function = nullptr;
    void* user_data = nullptr;
};

struct unregister_callback : base<1004, "unregister_callback"> {
    quib::sf::completion completion;
    vokla_callback_fn function = nullptr;
    void* user_data = nullptr;
};

struct challenge_reply : base<1005, "challenge_reply"> {
    std::string o_cookie;
    std::string t_cookie;
    std::string crumb;
    std::string fourth_text;
    std::int32_t at_value = 0;
};

struct detect_bw : base<1031, "detect_bw"> {};

struct detect_bw_result : base<1032, "detect_bw_result"> {
    std::int32_t download = 0;
    std::int32_t upload = 0;
    bool success = false;
};

struct get_session_stat : base<1037, "get_session_stat"> {
    quib::sf::completion completion;
    text_reply reply;
};

struct log_level : base<1047, "log_level"> {
    std::int32_t level = 0;
};

// Calls

struct create_outgoing_session : base<1006, "create_outgoing_session">, call_request {
    using call_request::call_request;
};

struct create_conf_session : base<1007, "create_conf_session">, call_request {
    using call_request::call_request;
};

struct initiate_outgoing_session : base<1008, "initiate_outgoing_session"> {
    call_handle call = nullptr;
};

struct connect_ack : base<1009, "connect_ack"> {
    call_handle call = nullptr;
    bool exclusive = false;
};

struct incoming_ack : base<1010, "incoming_ack"> {};
struct accept_incoming : base<1011, "accept_incoming"> {};

struct decline_incoming : base<1012, "decline_incoming"> {
    static constexpr std::int32_t by_user = 5;

    std::int32_t reason = by_user;
};

struct destroy_session : base<1022, "destroy_session"> {
    call_handle call = nullptr;
};

struct hold : base<1023, "hold"> {};
struct resume : base<1024, "resume"> {};

struct hangup : base<1025, "hangup"> {
    call_handle call = nullptr;
    std::int32_t value = 0;
};

struct get_call_stats : base<1036, "get_call_stats"> {
    quib::sf::completion completion;
    std::int32_t key = 0;
    text_reply reply;
};

struct send_dtmf : base<1038, "send_dtmf"> {
    std::int32_t digit = 0;
};

struct send_text_message : base<1039, "send_text_message"> {
    std::string text;
    std::int32_t value = 0;
};

// Media

struct set_media : base<1018, "set_media"> {
    call_handle call = nullptr;
    bool enable = false;
    media_ptr media;
};

struct update_media : base<1019, "update_media"> {
    enum update_kind : std::int32_t { hold = 0, resume = 1, change = 2 };

    call_handle call = nullptr;
    update_kind kind = change;
};

struct accept_update : base<1020, "accept_update"> {
    media_vector media;
};

struct reject_update : base<1021, "reject_update"> {};

// Devices and ringing

struct set_default_devices : base<1013, "set_default_devices"> {
    set_default_devices(std::int32_t media_kind, device_vector capture_devices, device_vector render_devices);

    std::int32_t kind;  ///< a vokla_media_kind
    device_vector capture;
    device_vector render;
};

struct set_default_ringtone : base<1014, "set_default_ringtone"> {
    explicit set_default_ringtone(std::string file);

    std::string path;
};

struct set_session_ringtone : base<1015, "set_session_ringtone"> {
    explicit set_session_ringtone(std::string file);

    std::string path;
};

struct set_default_ringing_info : base<1016, "set_default_ringing_info"> {
    explicit set_default_ringing_info(std::vector<ringing_info> entries);

    std::vector<ringing_info> ringing;
};

struct set_ringing_info : base<1017, "set_ringing_info"> {
    explicit set_ringing_info(std::vector<ringing_info> entries);

    std::vector<ringing_info> ringing;
};

struct audio_cmd : base<1034, "audio_cmd"> {
    enum command_kind : std::int32_t { mute = 0, unmute = 1, set_volume = 2, get_volume = 3 };
    enum device_kind : std::int32_t { microphone = 0, speaker = 1 };

    command_kind command = mute;
    device_kind device = microphone;
    std::int32_t volume = 0;  ///< in percent
};

struct ringer_cmd : base<1035, "ringer_cmd"> {
    enum command_kind : std::int32_t { mute = 0, unmute = 1 };

    command_kind command = mute;
};

// Sound files

struct send_sound_board : base<1026, "send_sound_board"> {
    std::string path;
};

struct start_sound_track : base<1027, "start_sound_track"> {
    std::string path;
    float volume = 1.0F;
    std::int32_t value = 0;
};

struct stop_sound_track : base<1028, "stop_sound_track"> {};

struct set_sound_track_vol : base<1029, "set_sound_track_vol"> {
    float volume = 1.0F;
};

// Video

struct video_render : base<1040, "video_render"> {
    enum operation_kind : std::int32_t { paint = 0, display_mode = 1, size = 2 };

    operation_kind operation = paint;
    std::int32_t argument = 0;
};

struct start_local_video : base<1041, "start_local_video"> {
    device_info camera;
    vokla::video_render target;
};

struct stop_local_video : base<1042, "stop_local_video"> {};

struct remote_video_snapshot : base<1043, "remote_video_snapshot"> {
    std::int32_t format = vokla_image_bgra32;
};

struct local_video_snapshot : base<1044, "local_video_snapshot"> {
    std::int32_t format = vokla_image_bgra32;
};

struct keep_snapshot : base<1045, "keep_snapshot"> {
    bool keep = false;
    std::int32_t format = vokla_image_bgra32;
};

struct free_snapshot : base<1046, "free_snapshot"> {
    const std::uint8_t* data = nullptr;
};

}  // namespace vokla::fsm::event::api

namespace vokla::fsm::event {

/// A request for one call, on its way through the system machine, which need not know its type.
class session_api_call : public base<17, "session_api_call"> {
public:
    virtual ~session_api_call() = default;

    /// Posts the wrapped request, under its own id.
    virtual void forward(quib::sf::event_queue& queue) const = 0;

    call_handle call;

protected:
    explicit session_api_call(call_handle addressee) : call(addressee) {}
    session_api_call(const session_api_call&) = default;
};

template <class Request>
class session_api_call_t final : public session_api_call {
public:
    session_api_call_t(call_handle addressee, Request wrapped)
        : session_api_call(addressee), request(std::move(wrapped)) {}

    void forward(quib::sf::event_queue& queue) const override { queue.post(request); }

    Request request;
};

}  // namespace vokla::fsm::event
