/*
 * Handles the events that leave a call in its state. The base handlers serve every state and
 * mostly record or fail a request; those for connected calls override some of them to act on the
 * media and to report to the application. Requests for an update are refused in the connected
 * family unless a state handles them itself, which keeps updates to one at a time. The gathering
 * helpers decide when the peer may be told, which happens once in the life of a state.
 */
#include "states/shared_handlers.h"

namespace vokla::ss {
namespace {

/// Levels come several times a second, so only the first of each state are logged.
constexpr int most_level_lines = 11;

// Turns an error into the code for its medium. An error that belongs to neither audio nor video
// falls back to the general media error.
vokla_info_code info_code(const media_error& error) {
    const auto pick = [&](vokla_info_code audio, vokla_info_code video) {
        return by_media(error.media_type, audio, video, vokla_info_media_error);
    };
    switch (error.kind) {
        case media_error::no_receive_codec:
            return pick(vokla_info_no_audio_receive_codec, vokla_info_no_video_receive_codec);
        case media_error::no_send_codec: return pick(vokla_info_no_audio_send_codec, vokla_info_no_video_send_codec);
        case media_error::no_media: return vokla_info_no_media;
        case media_error::no_connection: return no_connection_code(error.media_type);
        case media_error::device_failed: return pick(vokla_info_audio_device_failed, vokla_info_camera_failed);
        case media_error::no_device: return pick(vokla_info_no_audio_device, vokla_info_no_camera);
    }
    // Reached for a kind that the switch does not name.
    return vokla_info_media_error;
}

// Mute and unmute report success as well as failure. Other commands, such as those for the volume,
// have no effect on a microphone.
void command_microphone(session_system& host, const api::audio_cmd& request) {
    if (request.command == api::audio_cmd::mute) {
        host.notify_info(host.mute_microphone() ? vokla_info_mic_muted : vokla_info_mute_mic_failed);
    } else if (request.command == api::audio_cmd::unmute) {
        host.notify_info(host.unmute_microphone() ? vokla_info_mic_unmuted : vokla_info_unmute_mic_failed);
    }
}

void command_speaker(session_system& host, const api::audio_cmd& request) {
    // The variable lives in the switch so that get_volume has a place for its result.
    switch (std::int32_t percent = 0; request.command) {
        case api::audio_cmd::mute:
            return host.notify_info(host.mute_speaker() ? vokla_info_spk_muted : vokla_info_mute_spk_failed);
        case api::audio_cmd::unmute:
            return host.notify_info(host.unmute_speaker() ? vokla_info_spk_unmuted : vokla_info_unmute_spk_failed);
        case api::audio_cmd::set_volume:
            // Success is silent here, unlike mute and unmute, which report both outcomes.
            if (!host.set_speaker_volume(request.volume)) host.notify_info(vokla_info_set_volume_failed);
            return;
        case api::audio_cmd::get_volume:
            if (!host.get_speaker_volume(percent)) return host.notify_info(vokla_info_get_volume_failed);
            // The value asked for comes back as an audio event, not as an information code.
            return host.notify(notify_session_audio_event{.kind = vokla_audio_speaker_volume, .value = percent});
    }
}

}  // namespace

// Every state

void base_shared::log(const session_system& host, const any_cause& handled, const char* function) {
    logger(function).status("on_event: %s, system=[%p]", handled.name(), static_cast<const void*>(&host));
}

void base_shared::on_event(session_system& host, const media_error& error) {
    log(host, error);
    host.notify_info(info_code(error));
    // Zero means that the error gives no reason to release the call. Any other value is kept in
    // the host.
    if (error.release_reason != 0) host.set_media_failure(error.release_reason);
}

void base_shared::on_event(session_system& host, const update_settings& update) {
    log(host, update);
    // The settings are replaced as a whole, including a ring_override that an earlier
    // api::set_session_ringtone put there.
    host.create_info().settings = update.settings;
}

void base_shared::on_event(session_system& host, const api::get_call_stats& request) {
    log(host, request);
    quib::sf::completion_guard completion(request.completion);
    // The reply is filled before the completion succeeds, because the caller may read it from then
    // on. If the lookup raises, succeed is not reached.
    request.reply.fill(host.get_call_stat(request.key));
    completion.succeed();
}

void base_shared::on_event(session_system& host, const api::send_text_message& request) {
    log(host, request);
    // The request's value returns as the message id, by which the application can match the
    // failure to its text.
    host.notify(notify_send_message{.delivered = false, .message_id = request.value});
}

void base_shared::on_event(session_system& host, const sts::custom_msg& result) {
    log(host, result);
    host.text_outcome(result.delivered, result.message_id);
}

void base_shared::on_event(session_system& host, const api::set_session_ringtone& request) {
    // Only an incoming call rings with this file; for an outgoing one the request is logged and
    // nothing is stored.
    if (host.create_info().direction != session_create_info::incoming) return log(host, request);
    log(host, request, "vokla::in::fsm::base::on_event");
    host.create_info().settings.sound_files.ring_override = request.path;
}

void base_shared::on_event(session_system& host, const api::set_default_devices& request) {
    host.set_default_devices(request.kind, request.capture, request.render);
}

void base_shared::on_event(session_system& host, const api::keep_snapshot& request) {
    log(host, request);
    // A request that does not ask to keep snapshots clears the stored format.
    host.set_last_snapshot_format(request.keep ? std::optional(request.format) : std::nullopt);
}

void base_shared::on_event(session_system& host, const api::free_snapshot& request) {
    log(host, request);
    host.free_snapshot(request.data);
}

void base_shared::on_event(session_system& host, const api::set_media& request) {
    log(host, request);
    host.set_media(request.enable, request.media);
}

void base_shared::on_event(session_system& host, const api::update_media& request) {
    log(host, request);
    // Here the choice takes effect without a word to the peer. Connected calls replace this
    // handler, since they have to negotiate.
    host.commit_media();
}

void base_shared::on_event(session_system& host, const rmch::channel_error& error) {
    log(host, error);
    host.process_medra_channel_error(error.stream, error.error);
}

void base_shared::on_event(session_system& host, const rmch::receiving_again& report) {
    log(host, report);
    host.process_receiving_again(report.stream);
}

void base_shared::on_event(session_system& host, const rmch::dtmf& digit) {
    log(host, digit);
    // Tones from 0 up to the hash key pass unchanged. A value outside, such as -1, is reported as
    // the general other tone.
    const bool known = digit.tone >= 0 && digit.tone <= vokla_dtmf_hash;
    host.notify(notify_session_incoming_dtmf{.tone = known ? digit.tone : vokla_dtmf_other});
}

// Gathering candidates

bool gathering_shared::ready_to_tell_peer(const session_system& host, const any_cause& cause, const char* function) {
    // Returns true once: the first call with all reports in finds told_ false, sets it and returns
    // true, and a later call finds it true and returns false. While reports are lacking, told_
    // stays untouched. This keeps a repeated report from sending a second offer or answer.
    if (host.all_connection_info_received()) return !std::exchange(told_, true);
    if (function != nullptr)
        logger(function).status("** not ready: name=%s, system=[%p]", cause.name(), static_cast<const void*>(&host));
    return false;
}

bool gathering_shared::ready_after(session_system& host, const rmnet::connection_info& report, const char* function) {
    // Stored before the check, so the report that completes the set is also the one that lets the
    // peer be told.
    host.set_stream_connection_info(!report.is_rtcp, report.stream, report.data);
    return ready_to_tell_peer(host, report, function);
}

// A connected call

void connected_states_shared::on_event(session_system& host, const api::audio_cmd& request) {
    log(host, request);
    // A request for any other device is logged and has no further effect.
    if (request.device == api::audio_cmd::microphone) command_microphone(host, request);
    if (request.device == api::audio_cmd::speaker) command_speaker(host, request);
}

void connected_states_shared::on_event(session_system& host, const api::send_dtmf& request) {
    log(host, request);
    host.send_dtmf(request.digit);
}

void connected_states_shared::on_event(session_system& host, const api::send_text_message& request) {
    log(host, request);
    // The value goes along as the id under which sts::custom_msg later reports whether the text
    // was delivered.
    host.send_custom_message(request.text, request.value);
}

void connected_states_shared::on_event(session_system& host, const api::video_render& request) {
    log(host, request);
    host.video_render(request);
}

void connected_states_shared::on_event(session_system& host, const api::remote_video_snapshot& request) {
    log(host, request);
    // Only asks for the picture; it arrives later as rmch::video_snapshot.
    host.get_remote_snapshot(request.format);
}

void connected_states_shared::on_event(session_system& host, const sts::remote_custom_msg& message) {
    log(host, message);
    // A message without this parameter is logged and not passed to the application.
    if (std::string text; message.custom.params.get(text, custom_data_type))
        host.notify(notify_remote_message{.text = text});
}

void connected_states_shared::on_event(session_system& host, const notify_sound_board_status& report) {
    log(host, report);
    // Only a report that the board is no longer usable calls for action here.
    if (!report.status) host.close_sound_board();
}

void connected_states_shared::on_event(session_system& host, const notify_sound_track_status& report) {
    log(host, report);
    host.notify(report);
}

void connected_states_shared::on_event(session_system& host, const notify_sound_track_streaming_status& report) {
    log(host, report);
    // The player's thread may have said this just before its track was stopped or replaced by another.
    if (!host.plays_sound_track(report.track)) return;
    // The host drops its track before the application hears of the end, so a new one can be
    // started in response.
    if (!report.status) host.stop_sound_track();
    host.notify(report);
}

void connected_states_shared::on_event(session_system& host, const notify_sound_track_streaming_pos& report) {
    log(host, report);
    host.notify(report);
}

void connected_states_shared::on_event(session_system& host, const rmnet::connection_status& report) {
    log(host, report);
    // The last argument is true for the media component and false for RTCP.
    host.process_connection_status(report.stream, report.status, !report.is_rtcp);
}

void connected_states_shared::on_event(session_system& host, const rmnet::comp_status& report) {
    log(host, report);
    // Only the media component's report is used; the one for RTCP is just logged.
    if (!report.is_rtcp) host.process_comp_status(report.stream, report.connection_type);
}

void connected_states_shared::on_event(session_system& host, const rmch::audio_signal_level& report) {
    if (level_lines_ < most_level_lines) {
        ++level_lines_;
        log(host, report);
    }
    const bool local = report.side == rmch::audio_signal_level::local;
    // One report becomes two events, the level and the peak, each marked with the side it came
    // from.
    host.notify(notify_session_audio_event{.kind = local ? vokla_audio_local_level : vokla_audio_remote_level,
                                           .value = report.level});
    host.notify(notify_session_audio_event{.kind = local ? vokla_audio_local_peak : vokla_audio_remote_peak,
                                           .value = report.peak});
}

void connected_states_shared::on_event(session_system& host, const rmch::incoming_frame_rate& report) {
    // The rate is recorded in the host as well as reported. No log line is written, as with levels
    // past the limit.
    host.add_frame_rate_sample(report.frames_per_second);
    host.notify_info(vokla_info_incoming_frame_rate,
                     std::make_shared<incoming_frame_rate_data>(report.frames_per_second, report.kilobits_per_second));
}

void connected_states_shared::on_event(session_system& host, const rmch::incoming_codec_changed& report) {
    log(host, report);
    // The height comes before the width in this record.
    host.notify_info(vokla_info_incoming_frame_size,
                     std::make_shared<incoming_frame_size>(report.height, report.width));
}

void connected_states_shared::on_event(session_system& host, const rmch::video_snapshot& report) {
    log(host, report);
    // The host takes the image before the application is told of it, since the application may
    // answer with api::free_snapshot for the same data.
    host.keep_snapshot(report.image);
    host.notify(notify_remote_video_snapshot{.image = report.image});
}

void connected_states_shared::on_event(session_system& host, const api::hold& request) {
    log(host, request);
    // Applies while an update is under way; the connected state has its own handler, which can
    // start a hold.
    host.notify_info(vokla_info_hold_refused);
}

void connected_states_shared::on_event(session_system& host, const api::resume& request) {
    log(host, request);
    // Without a hold of ours the request is only logged, whereas the connected state refuses it
    // aloud.
    if (host.local_hold) host.notify_info(vokla_info_resume_refused);
}

void connected_states_shared::on_event(session_system& host, const api::update_media& request) {
    log(host, request);
    // The connected state passes a hold on as an update, and the peer's offer may come first. Refused here, it is still
    // a hold that is refused: the application, and a call whose acknowledgement waits for this one, wait for that.
    host.notify_info(request.kind == api::update_media::hold ? vokla_info_hold_refused : vokla_info_update_refused);
}

void connected_states_shared::on_event(session_system& host, const sts::remote_update& offer) {
    log(host, offer);
    // The peer gets a refusal, and the update in progress goes on.
    host.reject_remote_update();
}

void connected_states_shared::on_event(session_system& host, const api::start_sound_track& request) {
    log(host, request);
    // The application hears at once that its track is not playing, so it need not wait for a
    // report from a player that was never started.
    host.notify(notify_sound_track_streaming_status{.status = false});
}

}  // namespace vokla::ss
