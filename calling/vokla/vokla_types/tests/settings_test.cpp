#include "vokla_types/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "quib/settings.h"
#include "test_support/files.h"

namespace vokla {
namespace {

settings load(const std::string& lines, const std::string& root_lines = {}) {
    const test_support::temp_folder folder;
    test_support::write_file(folder / "voice.ini", root_lines + "\n[CallService]\n" + lines + '\n');
    const auto root = quib::settings::init_root(quib::settings_root::current_user, folder / "voice.ini");
    settings loaded(vokla_connection_dsl, call_service_key);
    quib::settings::release_root(root);
    return loaded;
}

TEST(Settings, EachNumberHasItsDefaultTakesAGoodValueAndIgnoresBadOnes) {
    const struct {
        std::string name;
        std::function<int(const settings&)> member;
        int by_default, stored, expected;
        std::vector<int> ignored;
    } rows[] = {
        {"CsMaxSessions", &settings::max_sessions, 10, 3, 3},
        {"UseTcpForSipSignaling", &settings::use_tcp_for_sip, 1, 0, 0},
        {"UseDetailedSignalingLog", &settings::detailed_signaling_log, 1, 0, 0},
        {"CsSessionMinTimer", &settings::session_min_timer, 90, 30, 30},
        {"CsSessionTimer", &settings::session_timer, 3600, -1, -1},
        {"CsReloginTimeCap", &settings::relogin_time_cap, 600000, 5, 5, {-1}},
        {"CsTurnServerPort", &settings::relay_port, 443, 65535, 65535, {65536, -1}},
        {"CsBwPort", &settings::bw_port, 443, 80, 80, {70000, -80}},
        {"CsForceRelay", &settings::force_relay, 0, 2, 1},
        {"CsP2PDiscoTimeout", &settings::p2p_disco_timeout, 10000, 19, 19000, {20, 30000, -1}},
        {"P2PConnectTimeout", &settings::p2p_connect_timeout, 10000, 1, 1000, {20, -5}},
        {"DisableAudioMixerSetup", &settings::disable_audio_mixer_setup, 0, 1, 1},
        {"AudioTcpPtime", &settings::audio_tcp_ptime, 0, 60, 60, {61, -20}},
        {"AudioUdpPtime", &settings::audio_udp_ptime, 0, 30, 30, {61, -20}},
        {"AudioTcpMaxptime", &settings::audio_tcp_maxptime, 0, 40, 40, {61, -20}},
        {"AudioUdpMaxptime", &settings::audio_udp_maxptime, 0, 20, 20, {61, -20}},
        {"RtpEnableVAD", &settings::rtp_enable_vad, 1, 0, 0},
        {"RtpVADMode", &settings::rtp_vad_mode, 1, 0, 0, {2, -1}},
        {"RtpEchoCancellation", &settings::rtp_echo_cancellation, 1, 0, 0},
        {"RtpNoiseSuppression", &settings::rtp_noise_suppression, 1, 0, 0},
        {"RtpNoiseSuppressionLevel", &settings::rtp_noise_suppression_level, 0, 1, 1, {2, -1}},
        {"AudioLevelFreq", &settings::audio_level_freq, 150, 500, 500},
        {"VideoEngineType", &settings::video_engine_type, 0, 7, 7},
        {"UploadBW", &settings::upload_bw, 0x0FFFFFFF, 256, 256},
        {"DownloadBW", &settings::download_bw, 0x0FFFFFFF, 512, 512},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.member(load(row.name + "=many")), row.by_default);
        EXPECT_EQ(row.member(load(row.name + '=' + std::to_string(row.stored))), row.expected);
        for (const int bad : row.ignored)
            EXPECT_EQ(row.member(load(row.name + '=' + std::to_string(bad))), row.by_default);
    }
    EXPECT_TRUE(load("", "Use LogFile=1").use_log_file);
    EXPECT_FALSE(load("Use LogFile=1").use_log_file);
}

TEST(Settings, TextsAreTrimmedAndBlankOnesIgnored) {
    const std::pair<std::string, std::string settings::*> rows[] = {
        {"CsUserSipDomain", &settings::sip_servers}, {"CsUserSipDomainProxy", &settings::sip_proxy},
        {"CsStunServer", &settings::stun_server},    {"CsTurnServer", &settings::relay_server},
        {"CsBwServer", &settings::bw_server},        {"CsConferenceCode", &settings::conference_code}};
    for (const auto& [name, member] : rows) {
        EXPECT_EQ(load(name + "= \t127.0.0.9 ").*member, "127.0.0.9") << name;
        EXPECT_EQ(load(name + "= \t ").*member, settings().*member) << name;
    }
}

TEST(Settings, WithoutARootTheDefaultsStay) {
    const settings values(vokla_connection_dialup, call_service_key);
    EXPECT_STREQ(values.connection_type_name(), "dialup");
    EXPECT_EQ(values.relay_port, 443);
}

TEST(Settings, OnlyZeroSwitchesACodecOff) {
    const settings values =
        load("UseRTPCodecVAD=0\nUseRTPCodecSpeexWB=0\nUseRTPCodecG711u=0\nUseRTPCodecG711a=-1\nUseRTPVideoCodecH264=0");
    EXPECT_FALSE(values.is_audio_codec_enabled("cn", 120, 8000));
    EXPECT_FALSE(values.is_audio_codec_enabled("CN", 105, 16000));
    EXPECT_FALSE(values.is_audio_codec_enabled("anything", 0, 8000));
    EXPECT_FALSE(values.is_audio_codec_enabled("SPEEX", 110, 16000));
    EXPECT_TRUE(values.is_audio_codec_enabled("SPEEX", 100, 8000));
    EXPECT_TRUE(values.is_audio_codec_enabled("PCMA", 8, 8000));
    EXPECT_FALSE(values.is_video_codec_enabled("h264", 99));
    EXPECT_TRUE(values.is_video_codec_enabled("I420", 126));
}

TEST(Settings, ReloginDelayGrowsUpToTheCap) {
    settings values;
    const int most = settings::highest_relogin_draw;
    EXPECT_EQ(values.relogin_delay(0, most), 10);
    EXPECT_EQ(values.relogin_delay(5, 0), 500);
    EXPECT_EQ(values.relogin_delay(1, most), 60500);
    EXPECT_EQ(values.relogin_delay(2, most), 90500);
    EXPECT_EQ(values.relogin_delay(7, most), 600500);
    values.relogin_time_cap = INT32_MAX;
    EXPECT_EQ(values.relogin_delay(100000, most), INT32_MAX);
}

}  // namespace
}  // namespace vokla
