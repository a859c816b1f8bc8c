/*
 * Checks what a user hears and what the channel reports when files and tones are played, and how
 * the engine deals with missing or odd sound devices. The `AudioPlayback` tests run in this
 * process on virtual devices: they start something, move the manual clock on, then measure the end
 * of the recorded speaker file and compare the event codes. The `SoundCard` tests start a separate
 * program under a prepared environment instead and judge it by its output and exit status.
 */
#include "devar/audio_device.h"
#include "fixture.h"
#include "test_support/mount_namespace.h"
#include "test_support/process.h"
#include "test_support/waiting.h"

namespace medra::testing {
namespace {

using ::testing::ElementsAre;
using namespace test_media;
using test_support::read_file;
using test_support::scoped_variable;

class AudioPlayback : public AudioEngine {
protected:
    // Writes a 500 Hz tone and returns the file's bytes, since `play` takes content and not a
    // path.
    std::string file(const char* name, std::chrono::milliseconds length, int rate = 44100, int channels = 2) {
        write_sound(folder / name, sine(500, length, rate), rate, channels);
        return read_file(folder / name);
    }

    // As a member of the derived class, this phone is made after the base constructor has
    // initialised the engine and is released before the base destructor frees it.
    phone alice{"tone:0", folder / "alice.wav"};
};

TEST_F(AudioPlayback, AnMp3TrackIsSentInRealTimeWithStartPositionAndEnd) {
    phone bob{"tone:0", folder / "bob.wav"};
    alice.send_to(bob, {codec("PCMU", 0)});
    alice.play(file("track.mp3", 1100ms), {.format = medra_audio_mp3, .volume = 0.5F, .stream = true});
    clock.advance(900ms);
    // Half the amplitude comes from the volume of 0.5. Alice's own speaker stays silent because
    // the track is streamed to the call.
    EXPECT_NEAR(amplitude_at(bob.heard(400ms), 500), tone_amplitude / 2, 400);
    EXPECT_EQ(rms(alice.heard(400ms)), 0);
    clock.advance(1s);

    EXPECT_THAT(alice.events.codes, ElementsAre(2, 3, 3, 3, 3, 4));
    EXPECT_EQ(alice.events.positions[1].position_ms, 500);
    // MP3 stores whole frames of 1152 samples, about 26 ms at 44100 Hz, so the length cannot match
    // exactly.
    EXPECT_NEAR(alice.events.positions[1].duration_ms, 1100, 60);
}

TEST_F(AudioPlayback, ALongWavFilePlaysLocallyToItsEnd) {
    alice.play(file("long.wav", 3s, 192000, 4), {});
    // At 2980 ms the 3 s file must still sound at full level; 60 ms later, at 3040 ms, it must
    // have finished.
    clock.advance(2980ms);
    EXPECT_NEAR(amplitude_at(alice.heard(200ms), 500), tone_amplitude, 200);
    clock.advance(60ms);
    EXPECT_EQ(alice.events.codes.back(), medra_audio_play_finished);
}

TEST_F(AudioPlayback, BadFilesEndWithAnError) {
    const std::string good = file("good.wav", 1s);
    std::string no_rate = good;
    // Bytes 24 to 27 of a plain WAV header hold the sample rate, which becomes 0 here.
    no_rate.replace(24, 4, 4, '\0');
    // Plays one content with fresh events and returns the codes seen. An optional `source`
    // replaces the one that `play` has just set, so it must be assigned after `play` and before
    // the clock moves.
    const auto outcome = [&](const std::string& content, medra_audio_file_format format, auto... source) {
        alice.events = {};
        alice.play(content, {.format = format});
        ((alice.on_data = source), ...);
        clock.advance(100ms);
        return alice.events.codes;
    };
    // In turn: nothing at all, bytes that are no RIFF file, a header cut 10 bytes into its format
    // fields, and a sample rate of zero. Each must give a single error and no start event.
    for (const std::string& content : {std::string(), std::string(5000, 'x'), good.substr(0, 30), no_rate}) {
        EXPECT_THAT(outcome(content, medra_audio_wav), ElementsAre(medra_code_pin_error));
    }
    EXPECT_THAT(outcome(good, medra_audio_mp3), ElementsAre(medra_code_pin_error));
    // A negative count from the source reports that reading failed.
    EXPECT_THAT(outcome(good, medra_audio_wav, [](char*, int) { return -1; }), ElementsAre(medra_code_pin_error));

    // A valid start and format chunk, followed by 256-byte JUNK chunks without end, so the sound
    // data never comes and the reader has to give up by itself. What does not fit one request is
    // kept for the next: asked for 1000 bytes, it builds 36 + 4 × 264 = 1092 and keeps 92.
    auto endless_header = [pending = std::string("RIFF\xff\xff\xff\xffWAVE") + good.substr(12, 24)](char* buffer,
                                                                                                    int size) mutable {
        while (std::ssize(pending) < size) pending += std::string("JUNK\0\1\0\0", 8) + std::string(256, 'j');
        pending.erase(0, pending.copy(buffer, static_cast<std::size_t>(size)));
        return size;
    };
    EXPECT_THAT(outcome("", medra_audio_wav, endless_header), ElementsAre(medra_code_pin_error));
}

TEST_F(AudioPlayback, WithoutASpeakerAFileStillEndsButRenderingFails) {
    // The new channel takes the old one's place in `alice`, whose destructor then releases it. The
    // pin handles in `alice` still belong to the old channel and must not be used here.
    medra_audio_release(alice.channel);
    const scoped_variable speaker("DEVAR_SPEAKER", folder / "missing/speaker.wav");
    const medra_audio_channel_info info{.capture = {medra_no_device}};
    alice.channel = medra_audio_create(&info);
    medra_audio_start(alice.channel);
    const medra_audio_device_pin_info levels;
    EXPECT_FALSE(medra_audio_pin_start(alice.channel, medra_audio_create_rendering_pin(alice.channel, &levels)));
    EXPECT_FALSE(medra_audio_play_tone(alice.channel, 500, 100));

    // The callback was registered on the released channel. Registering again after the failed
    // calls keeps any events of theirs out of `codes`.
    alice.listen();
    alice.play(file("short.wav", 100ms), {});
    clock.advance(200ms);
    EXPECT_THAT(alice.events.codes, ElementsAre(medra_audio_play_started, medra_audio_play_finished));
}

TEST_F(AudioPlayback, AToneLastsAsLongAsItWasAskedTo) {
    EXPECT_TRUE(medra_audio_play_tone(alice.channel, 900, 100));
    clock.advance(200ms);
    // The tone fills 100 of the 200 ms measured, which halves its amplitude over the whole window;
    // the last 100 ms must be silent.
    EXPECT_NEAR(amplitude_at(alice.heard(200ms), 900), tone_amplitude / 2, 10);
    EXPECT_EQ(rms(alice.heard(100ms)), 0);
}

TEST_F(AudioEngine, VirtualDevicesAreListedAndAMicrophoneHasOneMuteSwitch) {
    const scoped_variable microphones("DEVAR_MICROPHONE", "tone:400,tone:700");
    ASSERT_EQ(devar_audio_device_count_devices(devar_audio_capture), 2);
    // Two devices have the indexes 0 and 1, so 2 is the first one out of range.
    tag_devar_audio_device_create_info wanted{.index = 2};
    EXPECT_EQ(devar_audio_device_create(&wanted), nullptr);
    wanted.index = 0;
    void* device = devar_audio_device_create(&wanted);
    devar_audio_device_info info;
    ASSERT_TRUE(devar_audio_device_get_info(device, &info));
    EXPECT_STREQ(info.name_, "tone:400");
    EXPECT_EQ(info.flag, devar_audio_default);

    phone alice{"tone:400", "null"};
    for (const bool muted : {true, false}) {
        // The switch is thrown on a handle of the test's own, yet it must silence the microphone
        // that the phone opened separately.
        EXPECT_TRUE(devar_audio_device_mute(device, muted));
        clock.advance(320ms);
        // This reads the last level but one, so at least two must have arrived by then.
        EXPECT_EQ(alice.events.levels.rbegin()[1].peak == 0, muted);
    }
    devar_audio_device_release(device);
}

/// The sound system reads its configuration once per process, so these run `sound_card_probe`.
class SoundCard : public ::testing::Test {
protected:
    using wrapper = test_support::command_line (*)(test_support::command_line);
    static test_support::command_line as_it_is(test_support::command_line command) { return command; }

    test_support::process_result probe(const std::string& alsa_configuration, wrapper around = as_it_is) {
        test_support::write_file(home / "alsa.conf", alsa_configuration);
        // PulseAudio's client library synchronises with atomics of its own, which ThreadSanitizer cannot see.
        test_support::write_file(home / "tsan.supp", "called_from_lib:libpulsecommon-\ncalled_from_lib:libpulse.so\n");
        // The wrapper goes outside `env`, so it prepares the surroundings before the variables are
        // set and the probe starts.
        return test_support::run_program(
            around(inside({"ALSA_CONFIG_PATH=" + home / "alsa.conf", "TSAN_OPTIONS=suppressions=" + home / "tsan.supp",
                           test_support::built_file("bin/sound_card_probe")})));
    }

    // `env` takes assignments up to the first word that is not one, so `command` may begin with
    // more of them, as in `probe`. The private home and socket keep the user's own settings and
    // sound server out of the test.
    test_support::command_line inside(const test_support::command_line& command) const {
        test_support::command_line whole{"env", "HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(),
                                         "PULSE_SERVER=unix:" + home / "pulse.socket"};
        whole.insert(whole.end(), command.begin(), command.end());
        return whole;
    }

    test_support::temp_folder home;
};

/// Where /dev/shm is an empty folder that cannot be written: in a mount namespace of the test's own, which no process
/// outside it sees.
test_support::command_line with_read_only_shm(test_support::command_line command) {
    // The last "sh" becomes `$0` and the command `"$@"`. If the mount fails the command does not
    // run, and `exec` makes its exit status the shell's.
    const char* const mounted = "mount -t tmpfs -o ro tmpfs /dev/shm && exec \"$@\"";
    command.insert(command.begin(), {"sh", "-c", mounted, "sh"});
    return test_support::in_own_mount_namespace(command);
}

TEST_F(SoundCard, AMachineWithoutOneHasNoDevicesAndStaysQuiet) {
    const std::string no_card = "pcm.!default { type hw; card 31 }\npcm.!broken { type none }\n";
    EXPECT_EQ(probe(no_card).output, "microphones=0 speakers=0\n");

    // The sound systems beneath must not lean on /dev/shm: some machines have it read-only.
    if (const std::string why = test_support::mount_namespace_unavailable(); !why.empty()) GTEST_SKIP() << why;
    const auto result = probe(no_card, with_read_only_shm);
    EXPECT_EQ(result.output, "microphones=0 speakers=0\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(SoundCard, SoundPassesThroughARealSoundServer) {
    // A null sink offers its output as a monitor source, so the probe can record the tone that it
    // plays. The server stays in the foreground as a child, and does not exit while idle.
    const test_support::child_process server(
        inside({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                "module-null-sink sink_name=n norewinds=1", "-L",
                "module-native-protocol-unix auth-anonymous=1 socket=" + home / "pulse.socket"}));
    // The server needs time to open its socket, so the probe waits until a client gets an answer.
    ASSERT_TRUE(test_support::eventually([&] {
        return test_support::run_program(inside({"pactl", "info"})).status == 0;
    }));
    const auto result = probe("pcm.!default { type pulse }\n");
    EXPECT_THAT(result.output, ::testing::EndsWith("microphones=1 speakers=1\nheard the tone\n"));
    EXPECT_EQ(result.status, 0) << result.output;
}

}  // namespace
}  // namespace medra::testing
