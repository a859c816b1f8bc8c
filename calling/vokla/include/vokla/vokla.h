/* The calling library: voice and video calls.
 *
 * An application creates the service, registers a callback or creates the event loop, starts the service, answers
 * vokla_ev_auth_challenge, places and takes calls, and at last stops and destroys the service.
 *
 * Any thread may call any function. Unless its description says that it waits, a function only queues a request and
 * returns; what comes of it is reported by events, and a request that does not fit the moment is dropped. Requests for
 * one call are carried out in order. Pointers must not be null unless the description allows it. */
#ifndef VOKLA_VOKLA_H
#define VOKLA_VOKLA_H

#include "vokla/events.h"
#include "vokla/records.h"

#define VOKLA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Life cycle ---- */

/** Fills in the interface version, 1.0, and returns its argument. */
VOKLA_API vokla_version* vokla_get_version(vokla_version* version);
/** A new service, which the caller destroys; null on failure, such as a `required_version` above ours. */
VOKLA_API vokla_service* vokla_create(const vokla_create_info* info);
/** Begins to log in. */
VOKLA_API void vokla_start(vokla_service* service);
/** Ends all calls, logs out while logged in or logging in, and waits until the service has stopped; from inside a
 * callback it does not wait. A stopped service cannot be started again. */
VOKLA_API void vokla_stop(vokla_service* service);
/** Frees the service and its calls, stopped or not. Null is allowed. No other thread may be using the handle. */
VOKLA_API void vokla_destroy(vokla_service* service);
/** `level` is a vokla_log_level; it holds for the whole process. */
VOKLA_API void vokla_set_log_level(vokla_service* service, int32_t level);

/* ---- Events ---- */

/** Adds a callback and, unless called from one, waits until it is in place. */
VOKLA_API void vokla_register_cb(vokla_service* service, vokla_callback_fn function, void* user_data);
/** Removes the first registration of that pair and, unless called from a callback, waits until it is gone. */
VOKLA_API void vokla_unregister_cb(vokla_service* service, vokla_callback_fn function, void* user_data);
/** From now on events are also queued for vokla_get_event. Call it once. */
VOKLA_API void vokla_create_event_loop(vokla_service* service);
/** Takes the oldest queued event, which the caller frees. False, with `event` untouched, when there is none. */
VOKLA_API bool vokla_get_event(vokla_service* service, vokla_event* event);
/** Frees an event, once. */
VOKLA_API void vokla_free_event(vokla_service* service, vokla_event* event);

/* ---- Login and network ---- */

/** Answers vokla_ev_auth_challenge with the user's credentials. `unused` may point to an empty text. */
VOKLA_API void vokla_authenticate(vokla_service* service, const counted_string* o_cookie,
                                  const counted_string* t_cookie, const counted_string* crumb,
                                  const counted_string* unused, int32_t at_value);
/** Has no effect. */
VOKLA_API void vokla_refresh_cookies(void);
/** Measures the bandwidth and reports vokla_ev_bandwidth_result, within half a minute. */
VOKLA_API void vokla_detect_bandwidth(vokla_service* service);
/** Waits, copies the service's statistics, written as in vokla_ev_call_stats, into `buffer` (cut to fit and terminated;
 * null is allowed) and returns their whole length. From inside a callback it fails with 0. */
VOKLA_API int32_t vokla_get_session_stat(vokla_service* service, char* buffer, int32_t length);

/* ---- Calls ---- */

/** A new outgoing call or conference with two-way audio, which the caller destroys. Takes 50 ms. */
VOKLA_API vokla_call* vokla_create_call(vokla_service* service, const vokla_call_setup* setup);
/** Places the call. If the service is not logged in, the call waits a minute for that. */
VOKLA_API void vokla_make_call(vokla_service* service, vokla_call* call);
/** Says that an incoming call has been shown to the user: it starts to ring, and may then be accepted. */
VOKLA_API void vokla_process_incoming_call(vokla_service* service, vokla_call* call);
/** Answers a ringing incoming call; vokla_state_media_updated follows. */
VOKLA_API void vokla_accept_in_call(vokla_service* service, vokla_call* call);
/** Refuses an incoming call that has not been accepted; the caller learns that it was declined. */
VOKLA_API void vokla_decline_in_call(vokla_service* service, vokla_call* call);
/** Answers vokla_state_media_updated and so starts the media. With `exclusive`, connected calls are first put on hold
 * and calls that are being placed are hung up. */
VOKLA_API void vokla_connect_ack(vokla_service* service, vokla_call* call, bool exclusive);
/** Puts a connected call on hold: vokla_state_held follows, or vokla_info_hold_refused. */
VOKLA_API void vokla_hold_call(vokla_service* service, vokla_call* call);
/** Takes a held call back: vokla_state_media_updated follows, or vokla_info_resume_refused for a call that is not held,
 * or vokla_info_update_refused and vokla_state_held again when the peer refuses. */
VOKLA_API void vokla_resume_call(vokla_service* service, vokla_call* call);
/** Hangs up, or cancels a call that has not been answered. */
VOKLA_API void vokla_release_call(vokla_service* service, vokla_call* call);
/** Frees the call, in whatever state it is. The handle must not be used afterwards. */
VOKLA_API void vokla_destroy_call(vokla_service* service, vokla_call* call);
/** `digit` is 0 to 9, vokla_dtmf_star or vokla_dtmf_hash. While the sound of a connected call is being set up again
 * (from vokla_state_media_updated until its vokla_connect_ack has started it) the tone waits, and the tones go out in
 * order once the sound runs. vokla_info_dtmf_refused reports each that does not go out: pressed while the call is held,
 * or rings there without the peer's early media, one too many waiting, waiting when the call ends or stays held, or
 * refused by the peer's codecs, or on sound that we only receive. */
VOKLA_API void vokla_send_dtmf(vokla_service* service, vokla_call* call, int32_t digit);
/** The outcome is reported as vokla_ev_message_sent: at once as a failure while the call is not connected, and as a
 * failure at the call's end when the peer has not answered by then. */
VOKLA_API void vokla_send_text_message(vokla_service* service, vokla_call* call, const vokla_text_message* message);
/** As vokla_get_session_stat, for the one item `key` of a call. */
VOKLA_API int32_t vokla_get_call_stats(vokla_service* service, vokla_call* call, int32_t key, char* buffer,
                                       int32_t length);

/* ---- Media ---- */

/** These three add, change or (without `enable`) remove a medium, to take effect with vokla_update_media. Without
 * `enable`, the audio and video `media` may be null. */
VOKLA_API void vokla_set_audio_media(vokla_service* service, vokla_call* call, bool enable,
                                     const vokla_media_info* media);
VOKLA_API void vokla_set_video_media(vokla_service* service, vokla_call* call, bool enable,
                                     const vokla_media_info* media);
VOKLA_API void vokla_set_custom_media(vokla_service* service, vokla_call* call, bool enable,
                                      const vokla_custom_media_info* media);
/** Applies the changes; a connected call offers them to the peer. */
VOKLA_API void vokla_update_media(vokla_service* service, vokla_call* call);
/** These two answer vokla_state_remote_update. `media` is what the call is to have from now on. */
VOKLA_API void vokla_accept_media_update(vokla_service* service, vokla_call* call, const vokla_media_list* media);
VOKLA_API void vokla_reject_media_update(vokla_service* service, vokla_call* call);

/* ---- Audio devices and ringing ---- */

/** These four report their outcome as vokla_ev_session_info. */
VOKLA_API void vokla_mute_mic(vokla_service* service, vokla_call* call);
VOKLA_API void vokla_unmute_mic(vokla_service* service, vokla_call* call);
VOKLA_API void vokla_mute_spk(vokla_service* service, vokla_call* call);
VOKLA_API void vokla_unmute_spk(vokla_service* service, vokla_call* call);
/** `percent` runs from 0 to 100. It is rounded down on the way in and out, so 50 reads back as 49. */
VOKLA_API void vokla_set_spk_vol(vokla_service* service, vokla_call* call, int32_t percent);
/** The answer is a vokla_ev_session_audio_event of the kind vokla_audio_speaker_volume. */
VOKLA_API void vokla_get_spk_vol(vokla_service* service, vokla_call* call);
/** These two silence and restart the ringing of an incoming call. */
VOKLA_API void vokla_mute_ringer(vokla_service* service, vokla_call* call);
VOKLA_API void vokla_unmute_ringer(vokla_service* service, vokla_call* call);
/** The devices for media that name none. `kind` is vokla_media_audio or vokla_media_video; a null list is empty. */
VOKLA_API void vokla_set_default_devices(vokla_service* service, int32_t kind, const vokla_device_list* capture,
                                         const vokla_device_list* render);
/** These two name a WAV or MP3 file to ring with, for all later calls or for one. */
VOKLA_API void vokla_set_default_ringtone(vokla_service* service, const counted_string* path);
VOKLA_API void vokla_set_session_ringtone(vokla_service* service, vokla_call* call, const counted_string* path);
/** These two say where and how to ring, for all later calls or for one. */
VOKLA_API void vokla_set_default_ringing_params(vokla_service* service, const vokla_ringing_list* ringing);
VOKLA_API void vokla_set_session_ringing_params(vokla_service* service, vokla_call* call,
                                                const vokla_ringing_list* ringing);

/* ---- Sound files played to the peer: WAV when the name ends in ".wav", else MP3 ---- */

/** Plays a short clip, in place of any clip that is still playing. */
VOKLA_API void vokla_send_sound_board(vokla_service* service, vokla_call* call, const counted_string* path);
/** Plays a track and reports its progress. `volume` is a factor from 0 to 10; `reserved` should be 0. From the answer
 * (state 5) until the hang-up, a call that has no sound to play into reports the track stopped at once
 * (vokla_info_sound_track_stopped): before its vokla_connect_ack, during a change of its media, while held, and for a
 * moment after state 6 (until vokla_info_audio_started). A track whose file cannot be opened or read is reported
 * stopped at once too. Before the answer the request is ignored. */
VOKLA_API void vokla_start_sound_track(vokla_service* service, vokla_call* call, const counted_string* path,
                                       float volume, int32_t reserved);
/** Ends the track that vokla_start_sound_track began. */
VOKLA_API void vokla_stop_sound_track(vokla_service* service, vokla_call* call);
/** `volume` is a factor from 0 to 10, as for vokla_start_sound_track. */
VOKLA_API void vokla_set_sound_track_vol(vokla_service* service, vokla_call* call, float volume);

/* ---- The preview of the user's own camera ---- */

/** Replaces any running preview. How it fares is reported as vokla_ev_local_video_status. */
VOKLA_API void vokla_start_local_video(vokla_service* service, const vokla_device* camera,
                                       const vokla_video_render_info* target);
/** Ends the preview and reports vokla_local_video_stopped, also when none was running. */
VOKLA_API void vokla_stop_local_video(vokla_service* service);
/** Call these three when the preview's window was exposed (`argument` should be 0), the screen's mode has changed or
 * the window was resized. */
VOKLA_API void vokla_local_video_on_paint(vokla_service* service, int32_t argument);
VOKLA_API void vokla_local_video_on_display_mode(vokla_service* service);
VOKLA_API void vokla_local_video_on_size(vokla_service* service);
/** Reports vokla_ev_video_snapshot in `format`, a vokla_image_format. */
VOKLA_API void vokla_local_video_get_snapshot(vokla_service* service, int32_t format);

/* ---- A call's video ---- */

/** As the preview's three, for the call's first window. */
VOKLA_API void vokla_video_render_on_paint(vokla_service* service, vokla_call* call, int32_t argument);
VOKLA_API void vokla_video_render_on_display_mode(vokla_service* service, vokla_call* call);
VOKLA_API void vokla_video_render_on_size(vokla_service* service, vokla_call* call);
/** Reports the peer's picture as vokla_ev_video_snapshot. The call must render into a window. */
VOKLA_API void vokla_video_get_snapshot(vokla_service* service, vokla_call* call, int32_t format);
/** With `keep`, a snapshot in `format` is taken whenever a hold or an update stops the call's video. */
VOKLA_API void vokla_video_keep_last_snapshot(vokla_service* service, vokla_call* call, bool keep, int32_t format);
/** Frees a snapshot's image. `call` is that of its event: null for the preview. */
VOKLA_API void vokla_video_free_snapshot(vokla_service* service, vokla_call* call,
                                         const vokla_video_snapshot* snapshot);

#ifdef __cplusplus
}
#endif

#endif
