// The audio engine: codecs, RTP, capture, playback and mixing. It opens no socket.
//
// A channel is one stream of a call, or a player; its pins connect it to the network, the devices and files. One
// clock thread serves all channels and runs all callbacks. Any thread may call any function, a callback too, except
// that a callback must not make the last call to medra_audio_free. Once medra_audio_unregister_callback,
// medra_audio_pin_stop or medra_audio_release_pin has returned, no callback that it ended is still running on another
// thread. Functions fail with false or 0, also for a stale handle.
#pragma once

#include "medra/events.h"

class CStat;

/// Callback codes of the audio engine, beside those of medra_code.
enum medra_audio_code : int {
    medra_audio_play_started = 2,    ///< medra_event.
    medra_audio_play_position = 3,   ///< medra_audio_position_event.
    medra_audio_play_finished = 4,   ///< medra_event.
    medra_audio_play_data = 5,       ///< medra_audio_data_event.
    medra_audio_level = 11,          ///< medra_audio_level_event.
    medra_audio_dtmf = 12,           ///< medra_audio_dtmf_event.
    medra_audio_local_report = 14,   ///< medra_audio_report_event: how the peer's sound arrives here.
    medra_audio_remote_report = 15,  ///< medra_audio_report_event: how our sound arrives there.
    medra_audio_codec_changed = 16,  ///< medra_event; `value` is the payload number now being received.
    /// medra_event: the peer's sound comes again after a medra_error_receive_timeout, which is reported once.
    medra_audio_receiving_again = 17,
};

struct medra_audio_position_event : medra_event {
    std::int32_t position_ms = 0;
    std::int32_t duration_ms = 0;
};

/// A play pin asks for the next bytes of its file.
struct medra_audio_data_event : medra_event {
    std::int32_t requested = 0;
    char* buffer = nullptr;
    std::int32_t delivered = 0;  ///< Written by the callback: 0 at the end of the file, negative after an error.
};

enum medra_audio_level_source : std::int32_t { medra_audio_captured = 0, medra_audio_rendered = 6 };

/// `value` is a medra_audio_level_source.
struct medra_audio_level_event : medra_event {
    std::int32_t level = 0;  ///< 0 to 9 in steps of 6 dB; speech is above 2.
    std::int32_t peak = 0;   ///< 0 to 32767.
};

struct medra_audio_dtmf_event : medra_event {
    std::int32_t tone = 0;  ///< 0 to 9, 10 for *, 11 for #, 12 to 15 for A to D.
};

struct medra_audio_report_event : medra_event {
    medra_rtcp_report report;
};

struct medra_audio_channel_info {
    medra_device_selector playback;
    medra_device_selector capture;
    CStat* statistics = nullptr;  ///< A call-statistics store that outlives the channel, or null.
};

struct medra_audio_device_pin_info {
    std::int32_t level_interval_ms = 0;  ///< Between two level reports; 0 for none.
};

enum medra_audio_file_format : std::int32_t { medra_audio_mp3 = 1, medra_audio_wav = 4 };

struct medra_audio_play_pin_info {
    medra_audio_file_format format = medra_audio_wav;
    std::int64_t size = 0;    ///< Of an MP3 file, in bytes.
    std::int32_t option = 0;  ///< Reserved.
    std::int32_t position_interval_ms = 250;
    float volume = 1.0F;
    bool stream = false;  ///< Into the sent audio instead of the speaker.
};

struct medra_audio_codec {
    std::int32_t payload_type;
    char name[medra_codec_name_size];
    std::int32_t sample_rate;
    std::int32_t packet_size;  ///< In samples.
    std::int32_t channels;
    std::int32_t rtp_clock_rate;
};

struct medra_audio_codec_list {
    medra_audio_codec codecs[medra_max_codecs];
    std::int32_t count;
};

struct medra_audio_packet_size {
    bool is_range;
    std::int32_t value;  ///< In samples; of a range, the lower bound.
    std::int32_t upper;
};

enum medra_audio_capability_flag : std::uint8_t {
    medra_audio_own_vad = 1,        ///< The codec suppresses silence by itself.
    medra_audio_comfort_noise = 2,  ///< Its silence suppression relies on comfort noise.
};

struct medra_audio_capability {
    static constexpr int max_packet_sizes = 30;

    std::int32_t packet_size_count;
    medra_audio_packet_size packet_sizes[max_packet_sizes];
    medra_audio_codec codec;  ///< With the default packet size.
    std::uint8_t flags;
};

struct medra_audio_vad_info {
    std::int32_t enabled = 0;
    std::int32_t mode = 0;      ///< 0 takes only near silence for a pause, 1 also a quiet room.
    bool keep_sending = false;  ///< Send voice packets even in pauses.
};

struct medra_audio_noise_suppression_info {
    std::int32_t enabled = 0;
    std::int32_t level = 0;  ///< 0 mild, 1 strong.
};

struct medra_audio_echo_info {
    std::int32_t enabled = 0;
    std::int32_t mode = 0;  ///< 1 cancels only short echoes, for slow machines.
};

struct medra_audio_dtmf_info {
    std::int32_t tone = 0;
};

struct medra_audio_conference_info {
    bool member = false;
    bool hears_others = false;
    bool is_heard = false;
};

/// What a video channel needs to know of the audio channel of its call.
struct medra_audio_engine_info {
    medra_handle channel = 0;
    std::int32_t playout_delay_ms = 0;  ///< From the arrival of sound to the speaker.
};

/// The engine runs from the first init to the matching last free, which also releases what was left behind.
bool medra_audio_init();
void medra_audio_free();

medra_handle medra_audio_create(const medra_audio_channel_info* info);
void medra_audio_release(medra_handle channel);
/// Pins work only while their channel is started.
bool medra_audio_start(medra_handle channel);
bool medra_audio_stop(medra_handle channel);

/// The callback gets every event of the channel and its pins, except outgoing packets.
medra_handle medra_audio_register_callback(medra_handle channel, medra_callback callback, void* user);
bool medra_audio_unregister_callback(medra_handle channel, medra_handle registration);

bool medra_audio_set_vad_info(medra_handle channel, const medra_audio_vad_info* info);
bool medra_audio_set_noise_suppression_info(medra_handle channel, const medra_audio_noise_suppression_info* info);
bool medra_audio_set_echo_info(medra_handle channel, const medra_audio_echo_info* info);
bool medra_audio_get_audio_eng(medra_handle channel, medra_audio_engine_info* info);

/// Members form one mix: each is sent its microphone and all the other members.
bool medra_audio_add_to_conference(medra_handle channel, const medra_audio_conference_info* info);

/// Queues a digit. Fails for an unknown tone, a full queue or a peer that takes no telephone events.
bool medra_audio_send_dtmf(medra_handle channel, const medra_audio_dtmf_info* info);

/// Starts a sine tone on the channel's speaker, in place of any earlier one, and returns at once.
bool medra_audio_play_tone(medra_handle channel, std::int32_t frequency_hz, std::int32_t duration_ms);

std::int32_t medra_audio_count_codecs(medra_handle channel);
bool medra_audio_get_codec_capability(medra_handle channel, std::int32_t index, medra_audio_capability* capability);

medra_handle medra_audio_create_transport_input_pin(medra_handle channel, const medra_input_pin_info* info);
medra_handle medra_audio_create_transport_output_pin(medra_handle channel, const medra_output_pin_info* info);
medra_handle medra_audio_create_capture_pin(medra_handle channel, const medra_audio_device_pin_info* info);
medra_handle medra_audio_create_rendering_pin(medra_handle channel, const medra_audio_device_pin_info* info);
/// Once started, the pin always ends with medra_audio_play_finished or medra_code_pin_error, even without a speaker.
medra_handle medra_audio_create_local_play_pin(medra_handle channel, const medra_audio_play_pin_info* info);
/// Also drops the pin's own callback.
bool medra_audio_release_pin(medra_handle channel, medra_handle pin);

/// Fails for a capture or rendering pin whose device cannot be opened.
bool medra_audio_pin_start(medra_handle channel, medra_handle pin);
bool medra_audio_pin_stop(medra_handle channel, medra_handle pin);
/// Sets the callback that gets an output pin's packets.
medra_handle medra_audio_pin_register_cb(medra_handle channel, medra_handle pin, medra_callback callback, void* user);

bool medra_audio_pin_set_mute(medra_handle channel, medra_handle pin, bool mute);
/// The volume runs from 0 to 255, the default, which leaves the sound as it is.
bool medra_audio_pin_set_volume(medra_handle channel, medra_handle pin, std::int32_t volume);
bool medra_audio_pin_get_volume(medra_handle channel, medra_handle pin, std::int32_t* volume);
/// A factor from 0 to 10 on top of the volume.
bool medra_audio_pin_set_audio_volume_scale(medra_handle channel, medra_handle pin, float scale);

/// The codecs that an RTP input pin accepts, under our payload numbers.
bool medra_audio_update_recv_codec(medra_handle channel, medra_handle pin, const medra_audio_codec_list* codecs);
/// The codecs that the peer accepts, under its payload numbers; the first voice codec is the one sent.
bool medra_audio_update_send_codec(medra_handle channel, medra_handle pin, const medra_audio_codec_list* codecs);

/// Copies a packet for a started input pin and returns; it never waits for the clock thread. `flags` is reserved.
bool medra_audio_recieved_transport_data(medra_handle pin, const medra_packet* packet, std::int32_t flags);
