#include "api/generic_event.h"

#include <cstring>

#include "rmp/counted_string.h"

namespace vokla {

generic_event::generic_event(call_handle call, std::int32_t code, const void* payload) : call_(call), code_(code) {
    std::memset(&payload_, 0, sizeof payload_);
    const auto copy = [payload]<class Record>(Record& member) -> Record& {
        return member = *static_cast<const Record*>(payload);
    };

    switch (code) {
        case vokla_ev_service_status:
        case vokla_ev_relogin_status:
        case vokla_ev_sound_track_streaming_pos:
        case vokla_ev_sound_track_streaming_pos2: copy(payload_.value); break;
        case vokla_ev_sound_board_status:
        case vokla_ev_sound_track_status:
        case vokla_ev_sound_track_streaming_status: copy(payload_.flag); break;
        case vokla_ev_auth_challenge:
        case vokla_ev_call_stats:
        case vokla_ev_final_stats:
        case vokla_ev_account_info:
        case vokla_ev_remote_message:
        case vokla_ev_call_forward: keep(copy(payload_.text)); break;
        case vokla_ev_session_audio_event: copy(payload_.audio); break;
        case vokla_ev_session_state: keep(copy(payload_.state)); break;
        case vokla_ev_session_info: copy(payload_.info); break;
        case vokla_ev_incoming_call: keep(copy(payload_.incoming_call)); break;
        case vokla_ev_pstn_billing: copy(payload_.billing); break;
        case vokla_ev_bandwidth_result: copy(payload_.bandwidth); break;
        case vokla_ev_message_sent: copy(payload_.message_sent); break;
        case vokla_ev_local_video_status: copy(payload_.local_video); break;
        case vokla_ev_video_snapshot: copy(payload_.snapshot); break;
        default: break;
    }
}

void generic_event::to_public(vokla_event& record) {
    std::memset(&record, 0, sizeof record);
    record.code = code_;
    record.call = call_;
    record.payload = payload_;
    record.internal = this;
}

void generic_event::keep(counted_string& text) { text = to_counted_bytes(texts_.emplace_front(to_string(text))); }

void generic_event::keep(vokla_media_list& media) {
    media_ = std::make_unique<media_list_holder>(make_media_list(media));
    media_->to_public(media);
}

void generic_event::keep(vokla_session_state& state) {
    if (state.media) {
        named_media_ = std::make_unique<vokla_named_media_list>(*state.media);
        keep(named_media_->media);
        keep(named_media_->custom_data);
        state.media = named_media_.get();
    }
    if (state.end) {
        end_ = *state.end;
        keep(end_.text);
        state.end = &end_;
    }
}

void generic_event::keep(vokla_incoming_call_info& call) {
    for (counted_string* text :
         {&call.caller_display, &call.caller_name, &call.called_name, &call.called_display, &call.custom_data})
        keep(*text);
    keep(call.media);
}

}  // namespace vokla
