// What incoming and outgoing calls do alike without leaving their state.
#pragma once

#include "host/session_system.h"
#include "quib/smx/state.h"
#include "vokla_handles/events.h"
#include "vokla_types/events/internal.h"

namespace vokla::ss {

using namespace vokla::fsm::event;
using quib::smx::any_event;
using quib::smx::list;
using any_cause = quib::smx::event;

/// The transitions of all these events to one state.
template <class Target, class... Events>
using to = list<quib::smx::transition<Events, Target>...>;

/// The base of every state of a call.
class base_shared : public quib::smx::state {
public:
    // clang-format off
    using handles = list<media_error, update_settings, stream_destroyed, streg::login_ok,
                         api::get_call_stats, api::send_text_message, sts::custom_msg,
                         api::set_session_ringtone, api::set_default_devices,
                         api::keep_snapshot, api::free_snapshot, api::video_render,
                         rmnet::connection_status, rmnet::comp_status,
                         rmch::channel_error, rmch::receiving_again, rmch::dtmf, rmch::audio_signal_level,
                         rmch::audio_rtcp_local, rmch::audio_rtcp_remote>;
    // clang-format on
    /// For the states in which the application may still choose the media without telling the peer.
    using media_choice = list<api::set_media, api::update_media>;

    using state::on_event;
    void on_event(session_system& host, const media_error& error);
    void on_event(session_system& host, const update_settings& update);
    void on_event(session_system& host, const api::get_call_stats& request);
    /// A text goes only while the call is connected: before and after, it fails at once.
    void on_event(session_system& host, const api::send_text_message& request);
    /// The answer to a text may come while the call ends.
    void on_event(session_system& host, const sts::custom_msg& result);
    void on_event(session_system& host, const api::set_session_ringtone& request);
    void on_event(session_system& host, const api::set_default_devices& request);
    void on_event(session_system& host, const api::keep_snapshot& request);
    void on_event(session_system& host, const api::free_snapshot& request);
    void on_event(session_system& host, const api::set_media& request);
    void on_event(session_system& host, const api::update_media& request);
    void on_event(session_system& host, const rmch::channel_error& error);
    void on_event(session_system& host, const rmch::receiving_again& report);
    void on_event(session_system& host, const rmch::dtmf& digit);

    void on_event(session_system& host, const stream_destroyed& event) { log(host, event); }
    void on_event(session_system& host, const streg::login_ok& event) { log(host, event); }
    void on_event(session_system& host, const api::video_render& event) { log(host, event); }
    void on_event(session_system& host, const rmnet::connection_status& event) { log(host, event); }
    void on_event(session_system& host, const rmnet::comp_status& event) { log(host, event); }

    void on_event(session_system&, const rmch::audio_signal_level&) {}
    void on_event(session_system&, const rmch::audio_rtcp_local&) {}
    void on_event(session_system&, const rmch::audio_rtcp_remote&) {}
    void on_event(session_system&, const rmch::incoming_frame_rate&) {}

protected:
    base_shared(const char* name, session_system& host) : state(host.log(), name, host) {}
    base_shared(const char* name, session_system& host, const any_cause& cause)
        : state(host.log(), name, cause, host) {}

    static void log(const session_system& host, const any_cause& handled,
                    const char* function = "vokla::ss::base_shared::on_event");
};

/// The base of the states in which a call gathers its streams' candidates and then, once, tells the peer.
class gathering_shared {
protected:
    /// Whether that moment has come. `function` is for the log line that says that it has not.
    bool ready_to_tell_peer(const session_system& host, const any_cause& cause, const char* function = nullptr);
    /// The same after storing a stream's report.
    bool ready_after(session_system& host, const rmnet::connection_info& report, const char* function = nullptr);

private:
    bool told_ = false;
};

/// The base of the states from the answer to the hang-up.
class connected_states_shared : public base_shared {
public:
    // clang-format off
    using handles = list<base_shared::handles,
                         api::audio_cmd, api::send_dtmf, api::send_text_message, api::remote_video_snapshot,
                         api::hold, api::resume, api::update_media, api::start_sound_track,
                         sts::remote_custom_msg, sts::remote_update,
                         notify_sound_board_status, notify_sound_track_status,
                         notify_sound_track_streaming_status, notify_sound_track_streaming_pos,
                         rmch::incoming_frame_rate, rmch::incoming_codec_changed, rmch::video_snapshot>;
    // clang-format on

    using base_shared::on_event;
    void on_event(session_system& host, const api::audio_cmd& request);
    void on_event(session_system& host, const api::send_dtmf& request);
    void on_event(session_system& host, const api::send_text_message& request);
    void on_event(session_system& host, const api::video_render& request);
    void on_event(session_system& host, const api::remote_video_snapshot& request);
    void on_event(session_system& host, const sts::remote_custom_msg& message);
    void on_event(session_system& host, const notify_sound_board_status& report);
    void on_event(session_system& host, const notify_sound_track_status& report);
    void on_event(session_system& host, const notify_sound_track_streaming_status& report);
    void on_event(session_system& host, const notify_sound_track_streaming_pos& report);
    void on_event(session_system& host, const rmnet::connection_status& report);
    void on_event(session_system& host, const rmnet::comp_status& report);
    void on_event(session_system& host, const rmch::audio_signal_level& report);
    void on_event(session_system& host, const rmch::incoming_frame_rate& report);
    void on_event(session_system& host, const rmch::incoming_codec_changed& report);
    void on_event(session_system& host, const rmch::video_snapshot& report);

    // One update at a time: these four refuse another.
    void on_event(session_system& host, const api::hold& request);
    void on_event(session_system& host, const api::resume& request);
    void on_event(session_system& host, const api::update_media& request);
    void on_event(session_system& host, const sts::remote_update& offer);
    /// Only the connected state plays a track; the others report it ended at once.
    void on_event(session_system& host, const api::start_sound_track& request);

protected:
    using base_shared::base_shared;

private:
    static void log(const session_system& host, const any_cause& handled) {
        base_shared::log(host, handled, "vokla::ss::connected_states_shared::on_event");
    }

    int level_lines_ = 0;
};

}  // namespace vokla::ss
