/* What the calling library tells the application. */
#ifndef VOKLA_EVENTS_H
#define VOKLA_EVENTS_H

#include "vokla/records.h"

/** Each code names the member of vokla_event_payload that it fills. Those marked (call) concern one call. */
typedef enum vokla_event_code {
    vokla_ev_service_status = 1,                /**< value: a vokla_service_status */
    vokla_ev_auth_challenge = 2,                /**< text; answer with vokla_authenticate */
    vokla_ev_relogin_status = 3,                /**< value: 1 while logging in again keeps failing, 0 once logged in */
    vokla_ev_session_audio_event = 4,           /**< audio (call) */
    vokla_ev_session_state = 5,                 /**< state (call) */
    vokla_ev_session_info = 6,                  /**< info (call) */
    vokla_ev_incoming_call = 7,                 /**< incoming_call (call); answer with vokla_process_incoming_call */
    vokla_ev_call_stats = 8,                    /**< text (call): "key=value&" items, when the call stops; in a value
                                                 * "%", "&" and "=" are written "%25", "%26" and "%3D" */
    vokla_ev_final_stats = 10,                  /**< text: the service's items, when it stops, written likewise */
    vokla_ev_account_info = 11,                 /**< text: the document that the voice service sent */
    vokla_ev_pstn_billing = 12,                 /**< billing (call) */
    vokla_ev_sound_board_status = 13,           /**< flag (call): whether vokla_send_sound_board may be used */
    vokla_ev_sound_track_status = 14,           /**< flag (call): whether vokla_start_sound_track may be used */
    vokla_ev_sound_track_streaming_status = 15, /**< flag (call): whether a track is playing */
    vokla_ev_sound_track_streaming_pos = 16,    /**< value (call): the position in the track, in ms */
    vokla_ev_sound_track_streaming_pos2 = 17,   /**< value (call): the track's length, in ms */
    vokla_ev_bandwidth_result = 18,             /**< bandwidth */
    vokla_ev_message_sent = 19,                 /**< message_sent (call) */
    vokla_ev_remote_message = 20,               /**< text (call): from the peer */
    vokla_ev_call_forward = 21,                 /**< text (call): where the call is being forwarded to */
    vokla_ev_local_video_status = 22,           /**< local_video */
    vokla_ev_video_snapshot = 23                /**< snapshot (call, or none for the preview) */
} vokla_event_code;

enum vokla_service_status { vokla_status_logging_in = 1, vokla_status_logged_in = 2, vokla_status_no_video = 3 };

enum vokla_audio_event_kind {
    vokla_audio_local_level = 1,    /**< 0 to 9; speech is above 2 */
    vokla_audio_remote_level = 2,   /**< likewise */
    vokla_audio_speaker_volume = 3, /**< in percent: the answer to vokla_get_spk_vol */
    vokla_audio_dtmf = 4,           /**< a vokla_dtmf_digit from the peer */
    vokla_audio_local_peak = 5,     /**< 0 to 32767 */
    vokla_audio_remote_peak = 6     /**< likewise */
};

typedef struct vokla_audio_event {
    int32_t kind; /**< a vokla_audio_event_kind */
    int32_t value;
} vokla_audio_event;

enum vokla_call_state {
    vokla_state_new = 0,
    vokla_state_calling = 1,
    vokla_state_invitation_sent = 2,
    vokla_state_alerting = 3,      /**< an incoming call rings here */
    vokla_state_ringback = 4,      /**< an outgoing call rings there */
    vokla_state_media_updated = 5, /**< answered, or its media changed: go on with vokla_connect_ack */
    vokla_state_connected = 6,
    vokla_state_held = 7,
    vokla_state_progress_updated = 8,
    vokla_state_remote_update = 9, /**< the peer wants other media: accept or reject the update */
    vokla_state_disconnected = 10,
    vokla_state_stopped = 11 /**< nothing follows: destroy the call */
};

enum vokla_end_code {
    vokla_end_unknown = 0,
    vokla_end_timeout = 1,
    vokla_end_not_logged_in = 2,
    vokla_end_local_hangup = 3,
    vokla_end_remote_hangup = 4,
    vokla_end_declined = 5,
    vokla_end_user_not_found = 6,
    vokla_end_media_not_acceptable = 9,
    vokla_end_payment_required = 12,
    vokla_end_rejected_number = 13,
    vokla_end_restricted_number = 14,
    vokla_end_number_gone = 15,
    vokla_end_invalid_number = 16,
    vokla_end_busy = 17,
    vokla_end_service_unauthorized = 18,
    vokla_end_subscription_required = 19,
    vokla_end_account_blocked = 20,
    vokla_end_no_media = 21,
    vokla_end_failed = 22,
    vokla_end_connection_lost = 23,
    vokla_end_unauthorized = 24
};

typedef struct vokla_call_end_info {
    int32_t code; /**< a vokla_end_code */
    counted_string text;
    int32_t hours; /**< the call's duration */
    int32_t minutes;
    int32_t seconds;
} vokla_call_end_info;

typedef struct vokla_session_state {
    int32_t state;                       /**< a vokla_call_state */
    const vokla_named_media_list* media; /**< with media_updated, connected and remote_update; else null */
    const vokla_call_end_info* end;      /**< with disconnected; else null */
} vokla_session_state;

enum vokla_info_code {
    vokla_info_remote_hold = 1,
    vokla_info_remote_resume = 2,
    vokla_info_no_audio_device = 4,
    vokla_info_audio_device_failed = 5,
    vokla_info_no_voice = 6, /**< the microphone has heard nothing since the call was connected */
    vokla_info_audio_failed = 7,
    vokla_info_video_failed = 8,
    vokla_info_custom_media_failed = 9,
    vokla_info_audio_not_arriving = 10, /**< nothing has come from the peer for 8 seconds: once, until audio_arriving */
    vokla_info_video_not_arriving = 11,
    vokla_info_bad_audio = 12,
    vokla_info_good_audio = 13,
    vokla_info_mute_mic_failed = 16,
    vokla_info_unmute_mic_failed = 17,
    vokla_info_mute_spk_failed = 18,
    vokla_info_unmute_spk_failed = 19,
    vokla_info_set_volume_failed = 20,
    vokla_info_get_volume_failed = 21,
    vokla_info_media_error = 22,
    vokla_info_no_media = 23,
    vokla_info_no_audio_connection = 24,
    vokla_info_no_video_connection = 25,
    vokla_info_no_custom_connection = 26,
    vokla_info_no_audio_receive_codec = 27,
    vokla_info_no_video_receive_codec = 28,
    vokla_info_no_audio_send_codec = 29,
    vokla_info_no_video_send_codec = 30,
    vokla_info_sound_track_started = 32,
    vokla_info_sound_track_stopped = 33,
    vokla_info_hold_refused = 36,
    vokla_info_mic_muted = 37,
    vokla_info_mic_unmuted = 38,
    vokla_info_spk_muted = 39,
    vokla_info_spk_unmuted = 40,
    vokla_info_ringer_muted = 41,
    vokla_info_ringer_unmuted = 42,
    vokla_info_unknown_call = 43,
    vokla_info_update_refused = 44,
    vokla_info_resume_refused = 46,
    vokla_info_incoming_frame_rate = 47, /**< a: frames per second; b: kilobits per second */
    vokla_info_video_started = 48,
    vokla_info_audio_started = 49,
    vokla_info_no_camera = 50,
    vokla_info_camera_failed = 51,
    vokla_info_window_failed = 52,
    vokla_info_video_encoder_failed = 53,
    vokla_info_incoming_frame_size = 54, /**< a: height; b: width */
    vokla_info_audio_arriving = 55,      /**< the peer's sound comes again after audio_not_arriving */
    vokla_info_dtmf_refused = 56         /**< a tone of vokla_send_dtmf did not go out, one report a tone */
};

typedef struct vokla_session_info {
    int32_t code; /**< a vokla_info_code */
    int32_t a;    /**< 0 unless the code says otherwise */
    int32_t b;
} vokla_session_info;

typedef struct vokla_incoming_call_info {
    vokla_call* call;
    counted_string caller_display;
    counted_string caller_name;
    counted_string called_name;
    counted_string called_display;
    int32_t call_type; /**< vokla_call_computer or vokla_call_telephone */
    vokla_media_list media;
    counted_string custom_data; /**< the caller's `call_text` */
} vokla_incoming_call_info;

typedef struct vokla_pstn_billing {
    int32_t duration_minutes;
    int32_t billed; /**< 1 when there is a rate */
    int32_t session_expires;
    int32_t rate_thousandths;
} vokla_pstn_billing;

typedef struct vokla_bandwidth_result {
    bool success;
    int32_t upload;
    int32_t download;
} vokla_bandwidth_result;

typedef struct vokla_message_sent {
    bool delivered;
    int32_t value; /**< that of the vokla_text_message */
} vokla_message_sent;

enum vokla_local_video_kind {
    vokla_local_video_no_camera = 0,
    vokla_local_video_camera_failed = 1,
    vokla_local_video_start_failed = 2,
    vokla_local_video_stopped = 3,
    vokla_local_video_frame_rate = 4,
    vokla_local_video_frame_size = 5,
    vokla_local_video_window_failed = 6,
    vokla_local_video_encoder_failed = 7
};

typedef struct vokla_local_video_status {
    int32_t kind;       /**< a vokla_local_video_kind */
    int32_t frame_rate; /**< with vokla_local_video_frame_rate */
    int32_t height;     /**< with vokla_local_video_frame_size */
    int32_t width;
} vokla_local_video_status;

/** The image stays valid until it is given to vokla_video_free_snapshot, or its call or service is destroyed. */
typedef struct vokla_video_snapshot {
    int32_t format; /**< a vokla_image_format */
    int32_t width;
    int32_t height;
    const uint8_t* data;
    int32_t length; /**< 0 when there was no picture yet */
} vokla_video_snapshot;

typedef union vokla_event_payload {
    int32_t value;
    bool flag;
    counted_string text;
    vokla_audio_event audio;
    vokla_session_state state;
    vokla_session_info info;
    vokla_incoming_call_info incoming_call;
    vokla_pstn_billing billing;
    vokla_bandwidth_result bandwidth;
    vokla_message_sent message_sent;
    vokla_local_video_status local_video;
    vokla_video_snapshot snapshot;
} vokla_event_payload;

/** Gets the events, one at a time, on the thread that runs the service.
 *
 * `call` is null for an event of the whole service. `payload` points to a record of the type of the code's member of
 * vokla_event_payload; it and all that it points to belong to the library and are valid only during the call. */
typedef void (*vokla_callback_fn)(vokla_call* call, int32_t code, void* payload, void* user_data);

/** An event taken with vokla_get_event. All that it points to is valid until vokla_free_event. */
typedef struct vokla_event {
    int32_t code; /**< a vokla_event_code */
    vokla_call* call;
    vokla_event_payload payload;
    void* internal;
} vokla_event;

#endif
