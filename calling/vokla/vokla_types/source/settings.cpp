#include "vokla_types/settings.h"

#include <algorithm>
#include <cmath>

#include "quib/settings.h"
#include "quib/sys/system_info.h"
#include "quib/text.h"
#include "vokla_types/util.h"

namespace vokla {
namespace {

constexpr std::int32_t first_relogin_delay = 10;
constexpr std::int32_t shortest_relogin_delay = 500;
constexpr std::int32_t longest_packet_time = 60;
constexpr std::int32_t longest_p2p_timeout_s = 19;

struct codec_switch {
    const char* value_name;
    const char* codec;
    std::int32_t payload_type;
    std::int32_t clock_rate = 0;  ///< 0 matches every rate
};

constexpr codec_switch audio_switches[] = {
    {"UseRTPCodecSpeexWB", "speex", 100, 16000},
    {"UseRTPCodecG711u", "PCMU", 0},
    {"UseRTPCodecG711a", "PCMA", 8},
    {"UseRTPCodecSpeexNB", "speex", 97, 8000},
    {"UseRTPCodecG729", "G729", 18},
    {"UseRTPCodecILBC", "iLBC", 98},
    {"UseRTPCodecISAC", "ISAC", 103},
    {"UseRTPCodecEG711U", "EG711U", 102},
    {"UseRTPCodecEG711A", "EG711A", 104},
    {"UseRTPCodecIPCMWB", "IPCMWB", 106},
    {"UseRTPCodecVAD", "CN", 13, 8000},
    {"UseRTPCodecVAD", "CN", 105, 16000},
};

constexpr codec_switch video_switches[] = {
    {"UseRTPVideoCodecVP71", "VP71", 127},        {"UseRTPVideoCodecH263", "H263", 34},
    {"UseRTPVideoCodecH264", "H264", 126},        {"UseRTPVideoCodecI420", "I420", 130},
    {"UseRTPVideoCodecH264Svc", "H264-SVC", 128}, {"UseRTPVideoCodecLSVX", "LSVX", 123},
    {"UseRTPVideoCodecLSVXS", "LSVX-S", 122},
};

/// Each `read` leaves its target alone unless a fitting value is stored.
class stored_values {
public:
    explicit stored_values(const char* key) : key_(key) {}

    bool read(const char* name, std::int32_t& target, std::int32_t lowest = INT32_MIN,
              std::int32_t highest = INT32_MAX) const {
        std::int32_t value = 0;
        if (!key_.get_dword(name, value, 0) || value < lowest || value > highest) return false;
        target = value;
        return true;
    }

    void read(const char* name, bool& target) const {
        if (std::int32_t value = 0; read(name, value)) target = value != 0;
    }

    void read(const char* name, std::uint16_t& port) const {
        if (std::int32_t value = 0; read(name, value, 0, UINT16_MAX)) port = static_cast<std::uint16_t>(value);
    }

    void read(const char* name, std::string& target) const {
        if (std::string text; key_.get_string(name, text) && !quib::trim(text).empty()) target = quib::trim(text);
    }

    /// Stored in seconds, where 0 means no time-out.
    void read_p2p_timeout(const char* name, std::int32_t& milliseconds) const {
        if (std::int32_t seconds = 0; read(name, seconds, 0, longest_p2p_timeout_s)) milliseconds = seconds * 1000;
    }

    bool is_off(const codec_switch& row) const {
        bool on = true;
        read(row.value_name, on);
        return !on;
    }

private:
    quib::settings key_;
};

void load_signalling(settings& values, const stored_values& stored) {
    stored.read("CsUserSipDomain", values.sip_servers);
    stored.read("CsUserSipDomainProxy", values.sip_proxy);
    stored.read("CsMaxSessions", values.max_sessions);
    stored.read("UseTcpForSipSignaling", values.use_tcp_for_sip);
    stored.read("UseDetailedSignalingLog", values.detailed_signaling_log);
    stored.read("CsSessionMinTimer", values.session_min_timer);
    stored.read("CsSessionTimer", values.session_timer);
    stored.read("CsReloginTimeCap", values.relogin_time_cap, 0);
    stored.read("CsConferenceCode", values.conference_code);
}

void load_media_paths(settings& values, const stored_values& stored) {
    stored.read("CsStunServer", values.stun_server);
    stored.read("CsTurnServer", values.relay_server);
    stored.read("CsTurnServerPort", values.relay_port);
    stored.read("CsForceRelay", values.force_relay);
    stored.read("CsBwServer", values.bw_server);
    stored.read("CsBwPort", values.bw_port);
    stored.read_p2p_timeout("CsP2PDiscoTimeout", values.p2p_disco_timeout);
    stored.read_p2p_timeout("P2PConnectTimeout", values.p2p_connect_timeout);
}

void load_audio(settings& values, const stored_values& stored) {
    stored.read("DisableAudioMixerSetup", values.disable_audio_mixer_setup);
    for (const codec_switch& row : audio_switches) {
        if (!stored.is_off(row)) continue;
        values.disabled_audio_codecs.codecs.push_back(
            std::make_shared<audio_codec>(row.codec, row.payload_type, row.clock_rate));
    }
    stored.read("AudioTcpPtime", values.audio_tcp_ptime, 0, longest_packet_time);
    stored.read("AudioUdpPtime", values.audio_udp_ptime, 0, longest_packet_time);
    stored.read("AudioTcpMaxptime", values.audio_tcp_maxptime, 0, longest_packet_time);
    stored.read("AudioUdpMaxptime", values.audio_udp_maxptime, 0, longest_packet_time);
    stored.read("RtpEnableVAD", values.rtp_enable_vad);
    stored.read("RtpVADMode", values.rtp_vad_mode, 0, 1);
    stored.read("RtpEchoCancellation", values.rtp_echo_cancellation);
    stored.read("RtpNoiseSuppression", values.rtp_noise_suppression);
    stored.read("RtpNoiseSuppressionLevel", values.rtp_noise_suppression_level, 0, 1);
    stored.read("AudioLevelFreq", values.audio_level_freq);
}

void load_video(settings& values, const stored_values& stored) {
    for (const codec_switch& row : video_switches) {
        if (!stored.is_off(row)) continue;
        values.disabled_video_codecs.codecs.push_back(std::make_shared<video_codec>(row.codec, row.payload_type));
    }
    stored.read("VideoEngineType", values.video_engine_type);
}

bool is_listed(const codec_list& list, std::string_view name, std::int32_t payload_type, std::int32_t clock_rate) {
    return std::ranges::any_of(list.codecs, [&](const codec_ptr& listed) {
        if (payload_type <= payload::last_fixed && payload_type == listed->payload_type()) return true;
        const auto* audio = dynamic_cast<const audio_codec*>(listed.get());
        const bool rate_fits = audio == nullptr || audio->clock_rate == 0 || audio->clock_rate == clock_rate;
        return rate_fits && quib::equals_ignoring_case(listed->name(), name);
    });
}

}  // namespace

void load_settings(settings& values, const std::string& key) {
    const stored_values stored(key.c_str());
    load_signalling(values, stored);
    stored_values(nullptr).read("Use LogFile", values.use_log_file);
    load_media_paths(values, stored);
    load_audio(values, stored);
    load_video(values, stored);

    const stored_values measured(call_service_key);
    measured.read("UploadBW", values.upload_bw);
    measured.read("DownloadBW", values.download_bw);
    logger("vokla::load_settings").status("UploadBW=%d, DownloadBW=%d", values.upload_bw, values.download_bw);
}

settings::settings(std::int32_t connection, const std::string& key) : connection_type(connection) {
    try {
        load_settings(*this, key);
    } catch (const std::exception&) {
        // The library works with its defaults.
    }
}

std::string settings::ring_sound_path() const {
    return sound_files.ring_override.empty() ? sound_path(sound_files.default_ring) : sound_files.ring_override;
}

const char* settings::connection_type_name() const {
    switch (connection_type) {
        case vokla_connection_dialup: return "dialup";
        case vokla_connection_dsl: return "dsl";
        case vokla_connection_lan: return "lan";
        default: return "unknown";
    }
}

std::int32_t settings::relogin_delay(std::int32_t attempt, std::int32_t draw) const {
    if (attempt == 0) return first_relogin_delay;
    const double ceiling =
        std::min<double>(relogin_time_cap, relogin_base_delay * std::pow(relogin_growth, attempt - 1.0));
    const double delay = draw / static_cast<double>(highest_relogin_draw) * ceiling + shortest_relogin_delay;
    return static_cast<std::int32_t>(std::min<double>(delay, INT32_MAX));
}

std::int32_t settings::relogin_delay(std::int32_t attempt) const {
    return relogin_delay(attempt, quib::sys::random<std::int32_t>() & highest_relogin_draw);
}

bool settings::is_audio_codec_enabled(std::string_view name, std::int32_t payload_type, std::int32_t clock_rate) const {
    return !is_listed(disabled_audio_codecs, name, payload_type, clock_rate);
}

bool settings::is_video_codec_enabled(std::string_view name, std::int32_t payload_type) const {
    return !is_listed(disabled_video_codecs, name, payload_type, 0);
}

}  // namespace vokla
