#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "medra/audio.h"
#include "medra/audio_clock.h"
#include "test_media/sound.h"
#include "test_support/files.h"

namespace medra::testing {

using namespace std::chrono_literals;

medra_audio_codec codec(const char* name, int payload_type, int rate = 8000, int packet_size = 0);

/// What a channel's callback has seen.
struct heard_events {
    std::vector<int> codes;
    std::vector<int> digits;
    std::vector<int> errors;
    std::vector<medra_audio_level_event> levels;
    std::vector<medra_audio_position_event> positions;
    std::vector<medra_rtcp_report> local_reports;
    std::vector<medra_rtcp_report> remote_reports;
};

/// A started channel on virtual devices, with all the pins of a call.
class phone {
public:
    /// Gets every RTP packet and passes on what it likes.
    using line = std::function<void(std::string packet)>;

    phone(const std::string& microphone, const std::string& speaker, CStat* statistics = nullptr);
    phone(const phone&) = delete;
    ~phone() { medra_audio_release(channel); }

    /// Sends to `peer` with these codecs, which also become the peer's receive list.
    void send_to(phone& peer, const std::vector<medra_audio_codec>& codecs);
    void receive(const std::string& packet) const;
    void listen() { medra_audio_register_callback(channel, on_event, this); }
    /// Gives the channel a new started output pin in place of `out`, which it does not release.
    void open_output();
    /// Starts a play pin over `content`.
    medra_handle play(std::string content, medra_audio_play_pin_info info);
    test_media::sound heard(std::chrono::milliseconds length) const;

    medra_handle channel, capture, render, rtp_in, rtcp_in, out;
    heard_events events;
    line on_send;
    std::function<int(char* buffer, int size)> on_data;

private:
    static void on_event(int code, medra_event* record, void* user);
    static void on_packet(int code, medra_event* record, void* user);

    std::string speaker_;
    phone* peer_ = nullptr;
};

class AudioEngine : public ::testing::Test {
protected:
    AudioEngine() { medra_audio_init(); }
    ~AudioEngine() override { medra_audio_free(); }

    test_support::temp_folder folder;
    audio_engine::manual_clock clock;
};

}  // namespace medra::testing
