#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rmp/proxy_info.h"
#include "vokla_types/codecs.h"

namespace vokla {

/// The key below the settings root that holds the calling library's values.
inline constexpr const char* call_service_key = "CallService";

/// Names of files in the sounds directory.
struct sound_files {
    std::string connecting = "connecting.wav";
    std::string flash = "flash.wav";  ///< rings while another call is present
    std::string hold = "hold.wav";
    std::string resume = "resume.wav";
    std::string busy = "busy.wav";
    std::string disconnect = "disconnect.wav";
    std::string ringback = "ringback.wav";
    std::string error = "error.wav";
    std::string beep = "beep.wav";
    std::string voicemail_greeting = "vm_greeting.wav";
    std::string dtmf = "dtmf.wav";
    std::string default_ring = "default_ring.wav";
    std::string default_ring_melody = "default_ring.rtl";
    std::string ring_override;  ///< a whole path, set by the application
};

/// Every tunable value of the library. It is a plain value: the system has one and each call its own copy.
/// Times are in milliseconds unless they say otherwise. docs/calling-settings.md names the stored values.
struct settings {
    static constexpr std::int32_t unmeasured_bandwidth = 0x0FFFFFFF;
    static constexpr std::int32_t highest_relogin_draw = 32767;

    /// The defaults.
    settings() = default;
    /// The defaults, overridden by what is stored under `key`. Without a settings root they all stay.
    settings(std::int32_t connection, const std::string& key);

    std::string ringback_sound_path() const { return sound_path(sound_files.ringback); }
    std::string ring_sound_path() const;
    std::string ring_melody_path() const { return sound_path(sound_files.default_ring_melody); }
    std::string flash_sound_path() const { return sound_path(sound_files.flash); }
    std::string disconnect_sound_path() const { return sound_path(sound_files.disconnect); }

    const char* connection_type_name() const;
    std::int32_t get_upload_bw() const { return upload_bw; }
    std::int32_t get_download_bw() const { return download_bw; }

    /// How long to wait before the next login. `draw`, from 0 to `highest_relogin_draw`, spreads clients out.
    std::int32_t relogin_delay(std::int32_t attempt, std::int32_t draw) const;
    /// The same with a random draw.
    std::int32_t relogin_delay(std::int32_t attempt) const;

    bool is_audio_codec_enabled(std::string_view name, std::int32_t payload_type, std::int32_t clock_rate) const;
    bool is_video_codec_enabled(std::string_view name, std::int32_t payload_type) const;

    // From the application.
    vokla::sound_files sound_files;
    std::int32_t connection_type = vokla_connection_lan;
    std::string data_path;
    std::string sounds_directory;
    std::string data_path_2;
    std::string client_text;
    std::string client_text_2;
    proxy_info proxy;

    // Signalling.
    std::string sip_servers = "sip1.voice.invalid, sip2.voice.invalid, sip3.voice.invalid";
    std::string sip_proxy = "proxy.voice.invalid";
    std::int32_t max_sessions = 10;
    bool pstn_call_enable = true;
    bool reserved_flag = true;
    bool use_tcp_for_sip = true;
    bool detailed_signaling_log = true;
    bool use_log_file = false;
    std::int32_t session_min_timer = 90;     ///< seconds
    std::int32_t session_timer = 3600;       ///< seconds
    std::string conference_code = "482916";  ///< lets a caller into a running conference

    // Delays.
    std::int32_t relogin_base_delay = 60000;
    double relogin_growth = 1.5;
    std::int32_t relogin_time_cap = 600000;
    std::int32_t shutdown_delay = 1000;
    std::int32_t audio_receive_timeout = 8000;
    std::int32_t reserved_delay_1 = 10000;
    std::int32_t reserved_delay_2 = 60000;  ///< how long an outgoing call waits for the login
    std::int32_t reserved_delay_3 = 8000;   ///< how long a connected call waits for the user to speak

    // Media paths.
    std::string stun_server = "stun.voice.invalid";
    std::uint16_t stun_port = 3478;
    std::string relay_server = "relay.voice.invalid";
    std::uint16_t relay_port = 443;
    bool force_relay = false;
    std::string bw_server = "bandwidth.voice.invalid";
    std::uint16_t bw_port = 443;
    std::int32_t upload_bw = unmeasured_bandwidth;
    std::int32_t download_bw = unmeasured_bandwidth;
    std::int32_t p2p_disco_timeout = 10000;
    std::int32_t p2p_connect_timeout = 10000;

    // Audio.
    bool disable_audio_mixer_setup = false;
    codec_list disabled_audio_codecs{rmp_media_audio};
    std::int32_t audio_tcp_ptime = 0;
    std::int32_t audio_udp_ptime = 0;
    std::int32_t audio_tcp_maxptime = 0;
    std::int32_t audio_udp_maxptime = 0;
    bool rtp_enable_vad = true;
    std::int32_t rtp_vad_mode = 1;
    bool vad_option = false;
    bool rtp_echo_cancellation = true;
    bool echo_option = false;
    bool rtp_noise_suppression = true;
    std::int32_t rtp_noise_suppression_level = 0;
    std::int32_t audio_level_freq = 150;

    // Video.
    std::int32_t video_engine_type = 0;
    codec_list disabled_video_codecs{rmp_media_video};

private:
    std::string sound_path(const std::string& file) const { return sounds_directory + '/' + file; }
};

/// Overrides `values` with what is stored under `key`; a value out of range is ignored. Raises without a settings root.
void load_settings(settings& values, const std::string& key);

}  // namespace vokla
