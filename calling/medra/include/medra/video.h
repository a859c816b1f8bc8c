// The video engine: capture, H.264, RTP, rendering and recording. It opens no socket.
//
// The engine is a module that is loaded at run time and exports these functions by name; the calling library defines
// forwarders of the same names. A channel is one stream of a call, or the local preview; each has a thread that runs
// its callbacks. Handles, failures and the rules for callbacks are those of the audio engine.
#pragma once

#include "medra/audio.h"
#include "medra/video_records.h"

extern "C" {

/// The engine runs from the first init to the matching last free, which also releases what was left behind.
bool medra_video_init();
void medra_video_free();

medra_handle medra_video_create(const medra_video_channel_info* info);
void medra_video_release(medra_handle channel);
/// Pictures move while both the channel and its graph are started. Stopping the channel also stops the graph.
bool medra_video_start(medra_handle channel);
bool medra_video_stop(medra_handle channel);
bool medra_video_start_graph(medra_handle channel);
bool medra_video_stop_graph(medra_handle channel);

medra_handle medra_video_register_callback(medra_handle channel, medra_callback callback, void* user);
bool medra_video_unregister_callback(medra_handle channel, medra_handle registration);

/// Holds received pictures back as long as the audio channel holds its sound, so that lips and words agree.
bool medra_video_set_audio_info(medra_handle channel, const medra_audio_engine_info* info);

/// The codecs are H264 and, for recording only, I420. Both functions describe a codec at its best.
std::int32_t medra_video_count_codecs(medra_handle channel);
bool medra_video_get_codec_info(medra_handle channel, std::int32_t index, medra_video_codec* codec);
bool medra_video_get_codec_capability(medra_handle channel, std::int32_t index, medra_video_codec* capability);

medra_handle medra_video_create_transport_input_pin(medra_handle channel, const medra_input_pin_info* info);
medra_handle medra_video_create_transport_output_pin(medra_handle channel, const medra_output_pin_info* info);
medra_handle medra_video_create_capture_pin(medra_handle channel, const medra_video_capture_pin_info* info);
/// Shows the received picture. Fails when the window or its display is not there.
medra_handle medra_video_create_rendering_device_pin(medra_handle channel, const medra_video_render_pin_info* info);
medra_handle medra_video_create_file_rendering_pin(medra_handle channel, const medra_video_file_pin_info* info);
/// The same two for the captured picture.
medra_handle medra_video_create_local_rendering_pin(medra_handle channel, const medra_video_render_pin_info* info);
medra_handle medra_video_create_local_file_rendering_pin(medra_handle channel, const medra_video_file_pin_info* info);
bool medra_video_release_pin(medra_handle channel, medra_handle pin);

/// Fails when the pin's camera or file cannot be opened.
bool medra_video_pin_start(medra_handle channel, medra_handle pin);
bool medra_video_pin_stop(medra_handle channel, medra_handle pin);
/// Sets the callback that gets an output pin's packets.
medra_handle medra_video_pin_register_cb(medra_handle channel, medra_handle pin, medra_callback callback, void* user);

bool medra_video_update_recv_codec(medra_handle channel, medra_handle pin, const medra_video_codec_list* codecs);
/// The first H264 entry gives the peer's payload number and the size and rate to send. False without one.
bool medra_video_update_send_codec(medra_handle channel, medra_handle pin, const medra_video_codec_list* codecs);
/// Copies a packet for a started input pin and returns; it never waits for the channel's thread.
bool medra_video_recieved_transport_data(medra_handle pin, const medra_packet* packet);

/// Each of these makes a window pin draw its picture again, to fit the window as it is now.
bool medra_video_on_paint(medra_handle channel, medra_handle pin, std::int32_t argument);
bool medra_video_on_size(medra_handle channel, medra_handle pin);
bool medra_video_on_display_mode(medra_handle channel, medra_handle pin);

/// Reports the newest picture of a capture or rendering pin as medra_video_snapshot, on the calling thread.
bool medra_video_get_snapshot(medra_handle channel, medra_handle pin, medra_video_format format);

}  // extern "C"
