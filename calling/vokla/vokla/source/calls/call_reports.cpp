// How the calls' notifications become the application's events.
#include <chrono>

#include "calls/call_table.h"
#include "host/statistics.h"

namespace vokla {

namespace event = fsm::event;

// Records the new state, lets a waiting call move on, and only then tells the application. The
// state has to be stored before arbitrate, because deactivate judges a call by its stored state:
// one that reports held would otherwise still count as connected, and the waiting call would go on
// waiting. A handle that is not in the table is logged and its report dropped.
void call_table::update(const event::notify_session_state& report) {
    session_base* const call = find(report.call, "vokla::system::update_session_state");
    if (!call) return;
    call->state = report.state;
    call->state_time = report.time;
    arbitrate(*call);

    switch (report.state) {
        case vokla_state_media_updated:
        case vokla_state_remote_update: return report_with_media(*call, report);
        case vokla_state_connected:
            report_with_media(*call, report);
            // A change of the media that the peer's hold meets leaves the sound stopped: its resume tells.
            if (!call->remote_held) report_sounds_usable(*call, true);
            return;
        case vokla_state_disconnected: report_sounds_usable(*call, false); return report_end(*call, report);
        // A held call loses its sounds and is then reported like the remaining states, with the
        // state alone and no media.
        case vokla_state_held: report_sounds_usable(*call, false); [[fallthrough]];
        default: app_.raise(report.call, vokla_ev_session_state, vokla_session_state{report.state});
    }
}

// The event points to a media list on this function's stack, so it holds only until raise returns;
// the holder and the custom data are locals here so that they last as long.
void call_table::report_with_media(session_base& call, const event::notify_session_state& report) const {
    media_list_holder holder(report.media);
    std::string custom_data;
    report.custom.params.get(custom_data, custom_data_type);
    vokla_named_media_list media{.custom_data = to_counted_bytes(custom_data)};
    holder.to_public(media.media);
    app_.raise(call.handle(), vokla_ev_session_state, vokla_session_state{report.state, &media});
}

// The duration arrives in seconds and is split for the application: 3725 becomes 1 hour, 2 minutes
// and 5 seconds. Hours do not wrap into days, so 90000 gives 25, 0 and 0.
void call_table::report_end(session_base& call, const event::notify_session_state& report) const {
    const std::chrono::hh_mm_ss duration{std::chrono::seconds(report.duration)};
    const vokla_call_end_info end{call.end_code(report), to_counted_string(report.release_text),
                                  static_cast<std::int32_t>(duration.hours().count()),
                                  static_cast<std::int32_t>(duration.minutes().count()),
                                  static_cast<std::int32_t>(duration.seconds().count())};
    app_.raise(call.handle(), vokla_ev_session_state, vokla_session_state{report.state, nullptr, &end});
    // The statistic keeps the undivided seconds and is replaced, so it describes the call that
    // ended last.
    callstat_replacestats(statistics_, stat_key::last_call_duration, std::to_string(report.duration).c_str());
}

void call_table::report_sounds_usable(session_base& call, bool usable) const {
    // The exchange stores the new value and returns the old one, so only a change is raised. After
    // a hold has reported false, a disconnect adds nothing, while a later connect raises the
    // events again.
    if (std::exchange(call.sound_track_reported, usable) != usable)
        app_.raise(call.handle(), vokla_ev_sound_track_status, usable);
    if (std::exchange(call.sound_board_reported, usable) != usable)
        app_.raise(call.handle(), vokla_ev_sound_board_status, usable);
}

void call_table::update(const event::notify_session_info& report) {
    session_base* const call = find(report.call, "vokla::system::update_session_info");
    if (!call) return;
    // Handled before the application is told, as a refusal may be the last answer that a waiting
    // call needs.
    if (report.code == vokla_info_hold_refused) hold_refused(*call);
    // Remembered for the next connected report, which leaves the sounds as they are while the peer
    // holds. Other codes do not touch the flag.
    if (report.code == vokla_info_remote_hold || report.code == vokla_info_remote_resume)
        call->remote_held = report.code == vokla_info_remote_hold;
    vokla_session_info info{report.code};
    // A dynamic_cast of a null pointer gives null, so a report without data, or with data of
    // another type, goes out with its code alone.
    if (const auto* rate = dynamic_cast<const incoming_frame_rate_data*>(report.data.get()))
        info = {report.code, rate->frames_per_second, rate->kilobits_per_second};
    if (const auto* size = dynamic_cast<const incoming_frame_size*>(report.data.get()))
        info = {report.code, size->height, size->width};
    app_.raise(report.call, vokla_ev_session_info, info);
}

void call_table::update(const event::notify_session_audio_event& report) const {
    if (find(report.call, "vokla::system::update_session_audio_event"))
        app_.raise(report.call, vokla_ev_session_audio_event, vokla_audio_event{report.kind, report.value});
}

void call_table::update(const event::notify_session_incoming_dtmf& report) const {
    if (find(report.call, "vokla::system::update_session_incoming_dtmf"))
        app_.raise(report.call, vokla_ev_session_audio_event, vokla_audio_event{vokla_audio_dtmf, report.tone});
}

void call_table::update(const event::notify_call_stats& report) const {
    // A report without statistics is looked up under a null handle. As long as no call has that
    // handle, it ends here as an unknown call, before the statistics are used.
    if (!find(report.statistics ? report.call : nullptr, "vokla::system::update_call_stats")) return;
    callstat_append(report.statistics, statistics_);
    app_.raise(report.call, vokla_ev_call_stats, short_report(report.statistics));
}

// Each report tells the application of a change: a track that a hold ended and then the hold itself, or a peer that
// holds twice, say once that the sound files cannot play. What it was last told also lets the call's next connection
// tell it again that they may.
void call_table::update(const event::notify_sound_board_status& report) const {
    session_base* const call = find(report.call);
    // A handle that is not in the table has no last value to compare with, so its status is passed
    // on, without an error line.
    if (call && std::exchange(call->sound_board_reported, report.status) == report.status) return;
    app_.raise(report.call, vokla_ev_sound_board_status, report.status);
}

void call_table::update(const event::notify_sound_track_status& report) const {
    session_base* const call = find(report.call, "vokla::system::update_sound_track_status");
    // Here the call has to be known: an unknown one is logged and not reported.
    if (call && std::exchange(call->sound_track_reported, report.status) != report.status)
        app_.raise(report.call, vokla_ev_sound_track_status, report.status);
}

void call_table::update(const event::notify_sound_track_streaming_status& report) const {
    if (!find(report.call, "vokla::system::update_sound_track_streaming_status")) return;
    // The application gets the change twice, as a general info code and then as the status itself.
    app_.raise_info(report.call, report.status ? vokla_info_sound_track_started : vokla_info_sound_track_stopped);
    app_.raise(report.call, vokla_ev_sound_track_streaming_status, report.status);
}

void call_table::update(const event::notify_sound_track_streaming_pos& report) const {
    if (!find(report.call, "vokla::system::update_sound_track_streaming_pos")) return;
    app_.raise(report.call, vokla_ev_sound_track_streaming_pos, report.position_ms);
    app_.raise(report.call, vokla_ev_sound_track_streaming_pos2, report.duration_ms);
}

void call_table::update(const event::notify_pstn_billing& report) const {
    if (find(report.call, "vokla::system::process_pstn_billing"))
        app_.raise(report.call, vokla_ev_pstn_billing, report.billing);
}

void call_table::update(const event::notify_send_message& report) const {
    // This lookup, like those for remote messages, forwarding and snapshots below, logs nothing: a
    // report that comes after the call has left the table is dropped silently.
    if (find(report.call))
        app_.raise(report.call, vokla_ev_message_sent, vokla_message_sent{report.delivered, report.message_id});
}

void call_table::update(const event::notify_remote_message& report) const {
    if (find(report.call)) app_.raise(report.call, vokla_ev_remote_message, report.text);
}

void call_table::update(const event::notify_call_forward& report) const {
    if (find(report.call)) app_.raise(report.call, vokla_ev_call_forward, report.destination);
}

void call_table::update(const event::notify_remote_video_snapshot& report) const {
    if (find(report.call)) app_.raise(report.call, vokla_ev_video_snapshot, report.image.to_public());
}

}  // namespace vokla
