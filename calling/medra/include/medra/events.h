// What the audio and the video engine have in common: handles, packets and the records of their callbacks.
#pragma once

#include <cstdint>

/// Names a channel, a pin or a callback registration; 0 is none. Handles are never reused, so a stale one fails.
using medra_handle = std::uint32_t;

/// The head of every callback record. The callback code says which record it is.
struct medra_event {
    std::int32_t value = 0;
    medra_handle pin = 0;  ///< The pin that the event concerns, or 0 for the whole channel.
};

/// Runs on an engine thread and holds up the engine meanwhile; the record lives only during the call.
using medra_callback = void (*)(int code, medra_event* record, void* user);

/// Callback codes of both engines.
enum medra_code : int {
    medra_code_channel_error = 0,  ///< medra_event; `value` is a medra_error.
    medra_code_pin_error = 1,      ///< medra_pin_error_event. It also ends a play pin.
    medra_code_rtp_packet = 7,     ///< medra_packet_event, to the output pin's own callback only.
    medra_code_rtcp_packet = 8,    ///< Likewise.
};

enum medra_error : std::int32_t {
    medra_error_receive_timeout = 8035,  ///< The peer has sent nothing for the input pin's time-out.
    medra_error_bad_file = 8036,         ///< A file could not be decoded or written.
    medra_error_harmless = 8082,         ///< A warning that needs no reaction.
    medra_error_microphone = 9004,       ///< The microphone stopped working.
    medra_error_speaker = 9005,          ///< The speaker stopped working.
    medra_error_camera = 12105,          ///< The camera stopped working.
    medra_error_window = 120103,         ///< The window can no longer be drawn into.
    medra_error_encoder = 120104,        ///< The picture could not be encoded.
};

struct medra_pin_error_event : medra_event {
    std::int32_t error = 0;  ///< A medra_error.
};

struct medra_packet_event : medra_event {
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    std::int32_t result = 0;  ///< Written by the callback: what its send returned.
};

/// A packet from the network.
struct medra_packet {
    const void* data = nullptr;
    std::int32_t length = 0;
};

enum medra_pin_kind : std::int32_t { medra_pin_rtp_input = 2, medra_pin_rtcp_input = 3, medra_pin_output = 8 };

struct medra_input_pin_info {
    medra_pin_kind kind = medra_pin_rtp_input;
    /// Seconds without a packet after which an audio RTP pin reports medra_error_receive_timeout; 0 for never.
    std::int32_t timeout_s = 0;
};

struct medra_output_pin_info {
    medra_pin_kind kind = medra_pin_output;
    bool send_rtcp = false;
};

enum medra_selector_kind : std::int32_t { medra_no_device = 0, medra_default_device = 1, medra_given_device = 3 };

struct medra_device_selector {
    medra_selector_kind kind = medra_default_device;
    void* handle = nullptr;  ///< For medra_given_device: a handle of the device library, read during the call only.
};

/// How one direction of a stream fared during the last report interval.
struct medra_rtcp_report {
    std::int32_t quality = 0;        ///< 0 is good; 1 means heavy loss or jitter.
    std::int32_t fraction_lost = 0;  ///< In 256ths.
    std::int32_t packets_lost = 0;   ///< Since the stream began.
    std::uint32_t highest_sequence = 0;
    std::int32_t jitter_ms = 0;
    std::int32_t round_trip_ms = 0;  ///< Known only from the peer's reports; 0 otherwise.
};

/// The most codecs that a codec list holds.
inline constexpr int medra_max_codecs = 32;
/// A name that fills its field has no terminator.
inline constexpr int medra_codec_name_size = 64;
