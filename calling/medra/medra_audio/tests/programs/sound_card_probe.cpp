// Counts the machine's sound devices. If there are any, it plays a tone and listens for it on the microphone.
#include <cstdio>
#include <cstdlib>

#include "devar/audio_device.h"
#include "medra/audio.h"
#include "test_media/sound.h"
#include "test_support/files.h"

/// The tests' machine has no JACK server, and says so here in place of JACK's client library, whose definitions these
/// take over: the real one keeps a database in /dev/shm even to find that no server runs, so that the tests would
/// depend on that folder being writable, and where it is not, the library prints past its error handler and leaks.
/// Like the real library, it complains through the error handler that it was given, or else on standard error.
extern "C" {

using jack_error_handler = void (*)(const char*);

namespace {
jack_error_handler jack_complaints = nullptr;
}

[[gnu::visibility("default")]] void jack_set_error_function(jack_error_handler handler) { jack_complaints = handler; }

/// Fails as the real one does where no server runs: JackFailure | JackServerFailed. Without JackNoStartServer the
/// real one would start a server, which the output then tells.
[[gnu::visibility("default")]] void* jack_client_open(const char*, int options, int* status, ...) {
    constexpr int no_start_server = 0x01;
    constexpr int failure = 0x01;
    constexpr int server_failed = 0x10;
    if ((options & no_start_server) == 0) std::fputs("asked to start a JACK server\n", stdout);
    if (status != nullptr) *status = failure | server_failed;
    const char* const complaint = "jack server is not running or cannot be started";
    if (jack_complaints != nullptr) {
        jack_complaints(complaint);
    } else {
        std::fprintf(stderr, "%s\n", complaint);
    }
    return nullptr;
}

}  // extern "C"

namespace {

constexpr int tone_hz = 600;

medra_handle started_channel() {
    const medra_audio_channel_info info;
    const medra_handle channel = medra_audio_create(&info);
    medra_audio_start(channel);
    return channel;
}

/// Sends the real microphone to a channel whose speaker is a file.
bool hears_tone(const std::string& recording) {
    const medra_handle card = started_channel();
    setenv("DEVAR_SPEAKER", recording.c_str(), 1);
    const medra_handle recorder = started_channel();

    const medra_audio_device_pin_info no_levels;
    const medra_input_pin_info rtp;
    const medra_output_pin_info packets;
    static medra_handle in = medra_audio_create_transport_input_pin(recorder, &rtp);
    const medra_handle out = medra_audio_create_transport_output_pin(card, &packets);
    const medra_audio_codec_list pcmu{{{0, "PCMU", 8000}}, 1};
    medra_audio_update_recv_codec(recorder, in, &pcmu);
    medra_audio_update_send_codec(card, out, &pcmu);
    const auto forward = [](int, medra_event* record, void*) {
        const auto& sent = *static_cast<medra_packet_event*>(record);
        const medra_packet packet{sent.data, sent.length};
        medra_audio_recieved_transport_data(in, &packet, 0);
    };
    medra_audio_pin_register_cb(card, out, forward, nullptr);

    return medra_audio_pin_start(recorder, in) && medra_audio_pin_start(card, out) &&
           medra_audio_pin_start(recorder, medra_audio_create_rendering_pin(recorder, &no_levels)) &&
           medra_audio_pin_start(card, medra_audio_create_capture_pin(card, &no_levels)) &&
           medra_audio_play_tone(card, tone_hz, 60'000) && test_media::await_tone(recording, tone_hz);
}

}  // namespace

int main() {
    unsetenv("DEVAR_MICROPHONE");
    unsetenv("DEVAR_SPEAKER");
    const int microphones = devar_audio_device_count_devices(devar_audio_capture);
    const int speakers = devar_audio_device_count_devices(devar_audio_playback);
    std::printf("microphones=%d speakers=%d\n", microphones, speakers);
    if (microphones == 0 || speakers == 0) return 0;

    const test_support::temp_folder folder;
    medra_audio_init();
    if (hears_tone(folder / "heard.wav")) std::puts("heard the tone");
    medra_audio_free();
}
