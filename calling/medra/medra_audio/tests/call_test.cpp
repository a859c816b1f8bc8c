/*
 * Runs whole calls between `phone` objects and judges them mainly by the tones in what the far end
 * heard. The fixtures' clock moves only when a test advances it, which makes exact packet counts
 * and timestamps possible. `send_to` starts a stream towards another phone; an `on_send` hook then
 * takes the packets in place of the direct delivery, so a test can inspect, drop, repeat or
 * reorder them. The last test uses the engine's own thread and real time instead.
 */
#include <cmath>
#include <future>
#include <random>
#include <thread>

#include "fixture.h"
#include "quib/callstat.h"
#include "test_media/rtp.h"
#include "test_support/waiting.h"

namespace medra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace test_media;

const medra_audio_codec pcmu = codec("PCMU", 0);
const medra_audio_codec events = codec("telephone-event", 101);

class AudioCall : public AudioEngine {
protected:
    // The tones differ so that a test can tell whose sound it hears.
    phone alice{"tone:400", folder / "alice.wav"};
    phone bob{"tone:700", folder / "bob.wav"};
};

// The top bit of this byte is the RTP marker, which is set at the start of a talk spurt and must
// not count as part of the type.
int payload_type(const std::string& packet) { return packet[1] & 0x7F; }

TEST_F(AudioCall, EveryCodecCarriesEachOthersTone) {
    const struct {
        const char* name;
        // `outward` and `back` are the payload numbers for the two directions. They may differ,
        // since each receiver picks the number under which it wants a codec.
        int rate, packet_size, outward, back;
    } cases[] = {{"PCMU", 8000, 160, 0, 0},     {"PCMA", 8000, 80, 8, 8},       {"pcmu", 8000, 240, 0, 110},
                 {"speex", 8000, 320, 97, 111}, {"speex", 16000, 320, 100, 96}, {"SPEEX", 16000, 960, 100, 100}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name + std::to_string(each.packet_size));
        phone carol{"tone:400", folder / "carol.wav"};
        phone dave{"tone:700", folder / "dave.wav"};
        // The events entry before the codec and the PCMA entry after it check that the first voice
        // codec is chosen, not simply the first or the last entry.
        carol.send_to(dave, {events, codec(each.name, each.outward, each.rate, each.packet_size), codec("PCMA", 9)});
        dave.send_to(carol, {codec(each.name, each.back, each.rate, each.packet_size)});
        int packets = 0;
        carol.on_send = [&](const std::string& packet) {
            ++packets;
            EXPECT_EQ(payload_type(packet), each.outward);
            dave.receive(packet);
        };
        clock.advance(1200ms);

        // 1.2 seconds of samples divided by the packet size: 9600 / 160 = 60 packets for the first
        // case, 19200 / 960 = 20 for the last.
        EXPECT_EQ(packets, each.rate * 12 / 10 / each.packet_size);
        EXPECT_NEAR(amplitude_at(dave.heard(400ms), 400), tone_amplitude, tone_amplitude / 4);
        EXPECT_NEAR(amplitude_at(carol.heard(400ms), 700), tone_amplitude, tone_amplitude / 4);
        // Nobody may hear their own tone come back.
        EXPECT_FALSE(has_tone(carol.heard(400ms), 400));
    }
}

TEST_F(AudioCall, EachDigitArrivesOnceThoughPacketsAreRepeatedAndLate) {
    alice.send_to(bob, {pcmu, events});
    std::string previous;
    alice.on_send = [&](const std::string& packet) {
        // Bob gets the new packet, then the one before it, then the new one again, so he sees both
        // repeats and late arrivals.
        for (const std::string& each : {packet, previous, packet}) bob.receive(each);
        previous = packet;
    };
    // The two 1s in a row must stay two digits although their packets carry the same tone; what
    // sets them apart from repeats is the timestamp, which is fixed per digit.
    for (const int tone : {1, 1, 0, 10, 11}) {
        const medra_audio_dtmf_info digit{tone};
        EXPECT_TRUE(medra_audio_send_dtmf(alice.channel, &digit));
    }
    const medra_audio_dtmf_info unknown{-1};
    EXPECT_FALSE(medra_audio_send_dtmf(alice.channel, &unknown));
    // Five digits of eight 20 ms frames take 800 ms; the rest of the time lets the voice come back
    // before it is checked.
    clock.advance(1500ms);

    EXPECT_THAT(bob.events.digits, ElementsAre(1, 1, 0, 10, 11));
    EXPECT_TRUE(has_tone(bob.heard(200ms), 400));

    // A peer that lists no telephone events cannot be sent digits, so the call must report
    // failure.
    alice.send_to(bob, {pcmu});
    const medra_audio_dtmf_info five{5};
    EXPECT_FALSE(medra_audio_send_dtmf(alice.channel, &five));
}

// A call's update gives the pin new codecs, a hold may stop the pin or take another: under one source the timestamps
// go on as if one sender had sent throughout, or the peer would take what follows for late packets.
TEST_F(AudioCall, TheStreamGoesOnThroughANewCodecAStoppedPinAndAnotherPin) {
    std::vector<rtp_header> sent;
    alice.on_send = [&](const std::string& packet) {
        sent.push_back(read_rtp_header(packet));
        bob.receive(packet);
    };
    alice.send_to(bob, {pcmu});
    clock.advance(1s);

    // 320 samples at 16000 Hz last 20 ms, as long as the 160 samples of the PCMU packets.
    const medra_audio_codec wideband = codec("speex", 100, 16000, 320);
    const struct {
        const char* change;
        std::function<void()> make;
        // It depends on the length of the last packet sent before the change, so the step to the
        // wideband codec is still 160.
        std::uint32_t step;  ///< From the last timestamp before the change to the first after it.
    } cases[] = {
        {"the same codec again", [&] { alice.send_to(bob, {pcmu}); }, 160},
        {"a pin stopped for 500 ms",
         [&] {
             // The 25 frames missed in 500 ms count as well as the ordinary step of one, hence 26
             // frames of 160 samples.
             medra_audio_pin_stop(alice.channel, alice.out);
             clock.advance(500ms);
             medra_audio_pin_start(alice.channel, alice.out);
         },
         160 * 26},
        {"a wideband codec", [&] { alice.send_to(bob, {wideband}); }, 160},
        {"another pin after 300 ms",
         [&] {
             // 300 ms are 15 missed frames, and one ordinary step makes 16, now of 320 samples
             // each.
             medra_audio_release_pin(alice.channel, alice.out);
             clock.advance(300ms);
             alice.open_output();
             alice.send_to(bob, {wideband});
         },
         320 * 16},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.change);
        const std::size_t before = sent.size();
        each.make();
        clock.advance(1s);
        ASSERT_GT(sent.size(), before);
        EXPECT_EQ(sent[before].source, sent[before - 1].source);
        // The sum is computed as `int`, so the cast is needed for the case in which the number
        // wraps from 65535 to 0.
        EXPECT_EQ(sent[before].sequence, static_cast<std::uint16_t>(sent[before - 1].sequence + 1));
        EXPECT_EQ(sent[before].timestamp - sent[before - 1].timestamp, each.step);
        EXPECT_NEAR(amplitude_at(bob.heard(400ms), 400), tone_amplitude, tone_amplitude / 4);
    }
}

// Each output pin of a channel sends the same source; a second one must neither speed its timeline up nor hold back the
// packets of either while it waits for a whole one.
TEST_F(AudioCall, TwoOutputPinsSendOneTimeline) {
    std::vector<rtp_header> sent;
    alice.on_send = [&](const std::string& packet) { sent.push_back(read_rtp_header(packet)); };
    // A packet of two frames, so that each pin has sound waiting in between while the other one
    // sends.
    const medra_audio_codec forty_ms = codec("pcmu", 0, 8000, 320);
    alice.send_to(bob, {forty_ms});
    alice.open_output();
    alice.send_to(bob, {forty_ms});
    clock.advance(200ms);

    // 200 ms hold five packets of 40 ms from each of the two pins.
    ASSERT_EQ(sent.size(), 10);
    // Both pins fill their packets in the same frame, so packets come in pairs that share a
    // timestamp, and each pair lies 320 samples after the one before.
    for (std::size_t i = 0; i < sent.size(); i += 2) {
        EXPECT_EQ(sent[i + 1].timestamp, sent[i].timestamp);
        if (i > 0) {
            EXPECT_EQ(sent[i].timestamp - sent[i - 2].timestamp, 320);
        }
    }
}

TEST_F(AudioCall, ToneGoesOnThroughLossReorderingAndGarbage) {
    // Speex builds a pure tone from its own past, and so takes long to bring it back to full strength after a loss.
    for (const auto& [voice, least] : {std::pair(pcmu, 0.5), std::pair(codec("speex", 100, 16000), 0.08)}) {
        phone sender{"tone:400", "null"};
        sender.send_to(bob, {voice, events});
        // The fixed seed repeats the same losses and the same garbage on each run.
        std::mt19937 random(7);
        std::string held;
        sender.on_send = [&](std::string packet) {
            std::string garbage(random() % 200, '\0');
            for (char& byte : garbage) byte = static_cast<char>(random());
            // The length is given because the literal contains zero bytes, at the first of which
            // the string would otherwise end.
            const std::string stun("\0\1\0\0\x21\x12\xa4\x42twelve bytes", 20);
            // Starts like a genuine packet of this stream and goes on at random, so it gets past a
            // check of the first two bytes.
            const std::string foreign = packet.substr(0, 2) + garbage;
            // The last two are exactly as long as an RTP header: one all zeros, one a real header
            // without payload.
            for (const auto& noise : {garbage, stun, foreign, std::string(12, '\0'), packet.substr(0, 12)})
                bob.receive(noise);

            const auto fate = random() % 100;
            if (fate < 5) return;
            // One packet in ten is held back and delivered after the next one that arrives. While
            // one is held, the others in this range go straight through.
            if (fate < 15 && held.empty()) return packet.swap(held);
            bob.receive(packet);
            // When nothing is held this delivers an empty packet, which must do no harm either.
            bob.receive(std::exchange(held, {}));
        };
        clock.advance(6s);

        const sound heard = bob.heard(5s);
        // Looks at each tenth of a second by itself, since an average over five seconds would hide
        // a short dropout.
        for (std::size_t at = 0; at < heard.size(); at += sound_rate / 10) {
            EXPECT_GT(amplitude_at(sound_view(heard).subspan(at, sound_rate / 10), 400), tone_amplitude * least)
                << voice.name << at;
        }
    }
    // Events were agreed on, so garbage could have been mistaken for digits.
    EXPECT_THAT(bob.events.digits, ElementsAre());
}

TEST_F(AudioCall, ReportsRateTheQualityAtBothEndsAndFillTheStatistics) {
    CStat* store = callstat_create();
    {
        phone carol{"tone:400", "null", store};
        carol.send_to(bob, {pcmu});
        bob.send_to(carol, {codec("PCMA", 8)});
        // Covers the first report period of five seconds, which is free of loss; the 100 ms more
        // keep the end of the test clear of the second report.
        clock.advance(5100ms);
        int count = 0;
        carol.on_send = [&](const std::string& packet) {
            // Drops every fourth packet, which is 64 in 256ths, the fraction expected in the
            // second report.
            if (++count % 4 != 0) bob.receive(packet);
        };
        clock.advance(5s);

        // What Bob measures on reception must reach Carol unchanged as her remote report.
        for (const auto& reports : {bob.events.local_reports, carol.events.remote_reports}) {
            ASSERT_EQ(reports.size(), 2U);
            EXPECT_EQ(reports[0].quality, 0);
            EXPECT_EQ(reports[1].quality, 1);
            EXPECT_NEAR(reports[1].fraction_lost, 64, 3);
        }
        // Carol ends with this block, so Bob stops sending to her first.
        medra_audio_pin_stop(bob.channel, bob.out);
    }
    std::string summary;
    callstat_summary(store, summary);
    callstat_destroy(store);
    // 10.1 seconds of 20 ms packets are 505. Packets dropped by the hook count too, as they had
    // been sent.
    EXPECT_THAT(summary, HasSubstr("ENCODING: [codec=PCMU/8000 packets=505 "));
    EXPECT_THAT(summary, HasSubstr("DECODING: [codec=PCMA/8000"));
    // A quarter of the 250 packets in the second period is about 62; the pattern leaves room for
    // where exactly the report falls.
    EXPECT_THAT(summary, ::testing::ContainsRegex("REMOTE RTCP: \\[lost=6[0-9] "));

    // Nothing has reached Bob since Carol went, so the receive timeout of about eight seconds must
    // strike, once.
    clock.advance(8100ms);
    EXPECT_THAT(bob.events.errors, ElementsAre(medra_error_receive_timeout));
}

TEST_F(AudioCall, SilenceIsReportedOnceAndSoIsTheSoundThatEndsIt) {
    const auto reports = [&] {
        // Counts the beginning and the end of silence together, so a repeated report of either
        // kind shows up.
        return std::ranges::count_if(bob.events.codes, [](int code) {
            return code == medra_code_pin_error || code == medra_audio_receiving_again;
        });
    };
    alice.send_to(bob, {pcmu});
    clock.advance(1s);
    // A hook that does nothing swallows the packets; setting it to null further down restores
    // delivery.
    alice.on_send = [](const std::string&) {};
    clock.advance(7900ms);
    EXPECT_EQ(reports(), 0);
    // Far longer than one timeout, to show that lasting silence is not reported again.
    clock.advance(20s);
    EXPECT_THAT(bob.events.errors, ElementsAre(medra_error_receive_timeout));
    EXPECT_EQ(reports(), 1);

    for (int round = 0; round < 2; ++round) {
        alice.on_send = nullptr;
        clock.advance(1s);
        EXPECT_EQ(std::ranges::count(bob.events.codes, medra_audio_receiving_again), round + 1);
        alice.on_send = [](const std::string&) {};
        clock.advance(9s);
        EXPECT_EQ(bob.events.errors.size(), round + 2U);
    }
    // One timeout before the loop, and one return and one timeout in each of its two rounds.
    EXPECT_EQ(reports(), 5);
}

TEST_F(AudioCall, MuteVolumeAndLevels) {
    alice.send_to(bob, {pcmu});
    const auto amplitude = [&] {
        // Only the last 200 ms are measured, so a change made just before has had time to pass
        // through the buffers.
        clock.advance(600ms);
        return amplitude_at(bob.heard(200ms), 400);
    };
    EXPECT_NEAR(amplitude(), tone_amplitude, 300);
    EXPECT_EQ(alice.events.levels.size(), 2 * 4U);
    EXPECT_EQ(alice.events.levels[0].value, medra_audio_captured);
    EXPECT_GT(alice.events.levels[0].level, 2);

    int volume = 0;
    // The scale ends at 255, so 127 is about half and 256 is refused. The refused call must leave
    // the 127 in place.
    EXPECT_TRUE(medra_audio_pin_set_volume(bob.channel, bob.render, 127));
    EXPECT_FALSE(medra_audio_pin_set_volume(bob.channel, bob.render, 256));
    EXPECT_TRUE(medra_audio_pin_get_volume(bob.channel, bob.render, &volume));
    EXPECT_EQ(volume, 127);
    EXPECT_NEAR(amplitude(), tone_amplitude / 2, 300);
    medra_audio_pin_set_audio_volume_scale(alice.channel, alice.capture, 0.5F);
    // The capture scale multiplies with Bob's volume, which is still at half: together a quarter.
    EXPECT_NEAR(amplitude(), tone_amplitude / 4, 300);

    medra_audio_pin_set_mute(alice.channel, alice.capture, true);
    clock.advance(600ms);
    EXPECT_EQ(rms(bob.heard(200ms)), 0);
    // Levels come in pairs with the captured one first, so the last but one is the captured level.
    EXPECT_EQ(alice.events.levels.rbegin()[1].level, 0);
}

TEST_F(AudioCall, PausesAreSentAsComfortNoiseOnlyWhenThePeerTakesIt) {
    const medra_audio_vad_info vad{1, 1};
    medra_audio_set_vad_info(alice.channel, &vad);
    std::vector<int> types;
    alice.on_send = [&](const std::string& packet) {
        types.push_back(payload_type(packet));
        bob.receive(packet);
    };
    const auto send = [&](const std::vector<medra_audio_codec>& codecs, bool speaking) {
        alice.send_to(bob, codecs);
        medra_audio_pin_set_mute(alice.channel, alice.capture, !speaking);
        // Lets the hangover of 15 frames, 300 ms, run out before counting, so that `types` shows
        // the steady state.
        clock.advance(400ms);
        types.clear();
        clock.advance(1s);
        return types;
    };
    // The first CN entry has the wrong rate for PCMU and must be passed over in favour of 13.
    const std::vector with_noise{pcmu, codec("CN", 105, 16000), codec("CN", 13)};
    // Without a CN entry, silence goes out as ordinary voice: 50 packets in a second.
    EXPECT_EQ(send({pcmu}, false), std::vector(50, 0));
    EXPECT_EQ(send(with_noise, true), std::vector(50, 0));
    // The noise level is repeated every 25 frames, which makes two in 50 frames.
    EXPECT_THAT(send(with_noise, false), ElementsAre(13, 13));

    medra_audio_pin_set_mute(alice.channel, alice.capture, false);
    clock.advance(200ms);
    // Speech after a pause must be back at nearly full strength within 200 ms.
    EXPECT_GT(amplitude_at(bob.heard(100ms), 400), tone_amplitude * 0.9);
}

TEST_F(AudioEngine, InAConferenceEachHearsTheOthersAndNotItself) {
    // Both host legs name the same microphone and the same speaker file, so they share one open
    // device each. What is heard on one leg is therefore the mix of both.
    phone host_to_alice{"tone:1000", folder / "host.wav"};
    phone host_to_bob{"tone:1000", folder / "host.wav"};
    phone alice{"tone:400", folder / "alice.wav"};
    phone bob{"tone:700", folder / "bob.wav"};
    for (auto [leg, caller] : {std::pair(&host_to_alice, &alice), std::pair(&host_to_bob, &bob)}) {
        leg->send_to(*caller, {pcmu});
        caller->send_to(*leg, {pcmu});
        const medra_audio_conference_info join{true, true, true};
        medra_audio_add_to_conference(leg->channel, &join);
    }
    const auto tones = [](const phone& listener) {
        std::vector<int> found;
        for (const int hz : {400, 700, 1000}) {
            if (amplitude_at(listener.heard(200ms), hz) > tone_amplitude / 20) found.push_back(hz);
        }
        return found;
    };
    clock.advance(600ms);
    EXPECT_THAT(tones(alice), ElementsAre(700, 1000));
    EXPECT_THAT(tones(bob), ElementsAre(400, 1000));
    EXPECT_THAT(tones(host_to_alice), ElementsAre(400, 700));

    const medra_audio_conference_info leave{};
    // The cleared flags take this leg out of the conference; the callers still hear the host, but
    // no longer each other.
    medra_audio_add_to_conference(host_to_bob.channel, &leave);
    clock.advance(600ms);
    EXPECT_THAT(tones(alice), ElementsAre(1000));
    EXPECT_THAT(tones(bob), ElementsAre(1000));
}

TEST_F(AudioEngine, EchoCancellationAndNoiseSuppressionCleanTheMicrophone) {
    std::mt19937 random(1);
    sound far(4 * sound_rate);
    double smooth = 0;
    for (auto& sample : far)
        sample = static_cast<short>(smooth = smooth * 0.7 + static_cast<int>(random() % 8001) - 4000);
    // The echo is the far sound at half strength after 70 ms of silence, a delay that lies within
    // both the long and the short tail.
    sound echo(sound_rate * 70 / 1000);
    for (const auto sample : far) echo.push_back(static_cast<short>(sample / 2));
    write_sound(folder / "far.wav", far);
    write_sound(folder / "echo.wav", echo);

    const auto sent = [&](medra_audio_echo_info cancel, medra_audio_noise_suppression_info suppress) {
        phone room{folder / "echo.wav", "null"};
        phone listener{"tone:0", folder / "listener.wav"};
        medra_audio_set_echo_info(room.channel, &cancel);
        medra_audio_set_noise_suppression_info(room.channel, &suppress);
        room.send_to(listener, {pcmu});
        // The far sound goes to the room's speaker while its microphone replays the prepared echo,
        // so the canceller gets both sides of a known echo path.
        room.play(test_support::read_file(folder / "far.wav"), {});
        // Stops short of the four seconds that the far sound lasts, so the measured stretch still
        // contains echo.
        clock.advance(3900ms);
        return rms(listener.heard(500ms));
    };
    const double untreated = sent({}, {});
    EXPECT_GT(untreated, 1000);
    EXPECT_LT(sent({1, 0}, {}), untreated / 20);
    EXPECT_LT(sent({1, 1}, {}), untreated / 20);
    // Without the canceller the echo is merely treated as noise, so less of it has to go.
    EXPECT_LT(sent({}, {1, 1}), untreated / 3);
}

// Without echo to cancel, noise is suppressed at the rate of a narrowband codec; it must treat the sound as it does at
// the engine's rate. A steady tone is taken for noise once the suppressor has learnt it.
TEST_F(AudioEngine, NoiseSuppressionKeepsAToneWholeAndLowersItAlikeAtEitherRate) {
    const struct {
        medra_audio_codec codec;
        medra_audio_noise_suppression_info suppress;
        double learnt_db;
    } cases[] = {{pcmu, {1, 0}, -10}, {pcmu, {1, 1}, -20}, {codec("speex", 100, 16000), {1, 0}, -10}};
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.codec.name) + " level " + std::to_string(each.suppress.level));
        phone talker{"tone:400", "null"};
        phone listener{"tone:0", folder / "listener.wav"};
        medra_audio_set_noise_suppression_info(talker.channel, &each.suppress);
        talker.send_to(listener, {each.codec});
        const auto heard = [&](std::chrono::milliseconds time) {
            clock.advance(time);
            const auto sound = listener.heard(200ms);
            // 1200 Hz is the third harmonic of the tone, where clipping or a badly joined frame
            // would show.
            EXPECT_LT(amplitude_at(sound, 1200), tone_amplitude / 100);
            return amplitude_at(sound, 400);
        };
        // Half a second is too short for the suppressor to have learnt the tone, so it must still
        // be whole.
        EXPECT_NEAR(heard(500ms), tone_amplitude, tone_amplitude / 10);
        // -10 dB leaves about 0.32 of the amplitude, -20 dB a tenth.
        const double learnt = tone_amplitude * std::pow(10, each.learnt_db / 20);
        EXPECT_NEAR(heard(2500ms), learnt, learnt / 6);
    }
}

// The captured level is that of the cleaned sound: a tone above the narrowband codec's band is not sent.
TEST_F(AudioEngine, TheMicrophoneIsCleanedAtTheRateOfTheCodecThatCarriesIt) {
    // 6000 Hz lies above the 4000 Hz that a codec at 8000 Hz can carry, and below the 8000 Hz
    // limit of the wideband one.
    phone talker{"tone:6000", "null"};
    phone listener{"tone:0", "null"};
    const medra_audio_noise_suppression_info suppress{1};
    medra_audio_set_noise_suppression_info(talker.channel, &suppress);
    const auto captured_peak = [&](const std::vector<medra_audio_codec>& codecs) {
        talker.send_to(listener, codecs);
        clock.advance(300ms);
        const auto& levels = talker.events.levels;
        const auto last = std::find_if(levels.rbegin(), levels.rend(), [](const medra_audio_level_event& each) {
            return each.value == medra_audio_captured;
        });
        // An `ASSERT` would not compile in a lambda that returns a value, so the failure is added
        // by hand and 0 is returned.
        if (last == levels.rend()) ADD_FAILURE() << "no captured level";
        return last == levels.rend() ? 0 : last->peak;
    };
    const medra_audio_codec wideband = codec("speex", 100, 16000);
    EXPECT_LT(captured_peak({pcmu}), 100);
    EXPECT_GT(captured_peak({wideband}), tone_amplitude * 0.9);
    // Going back to PCMU shows that the rate follows the codec each time and is not settled by the
    // first one.
    EXPECT_LT(captured_peak({pcmu}), 100);

    const medra_audio_echo_info cancel{1};
    medra_audio_set_echo_info(talker.channel, &cancel);
    // The echo canceller needs the engine's rate, so the tone is captured again although PCMU
    // cannot carry it.
    EXPECT_GT(captured_peak({pcmu}), tone_amplitude * 0.9);
}

// A microphone cleaned at the narrowband rate reaches the sender apart from the rest of what is sent.
TEST_F(AudioEngine, ANarrowbandMicrophoneGoesOutWithWhatIsStreamedBesideIt) {
    phone talker{"tone:400", "null"};
    phone listener{"tone:0", folder / "listener.wav"};
    const medra_audio_noise_suppression_info suppress{1};
    medra_audio_set_noise_suppression_info(talker.channel, &suppress);
    talker.send_to(listener, {pcmu});
    write_sound(folder / "track.wav", sine(1000, 500ms));
    talker.play(test_support::read_file(folder / "track.wav"), {.stream = true});
    // The track lasts 500 ms, so at this point the last 200 ms contain both sounds.
    clock.advance(400ms);
    const auto both = listener.heard(200ms);
    EXPECT_NEAR(amplitude_at(both, 400), tone_amplitude, tone_amplitude / 10);
    EXPECT_NEAR(amplitude_at(both, 1000), tone_amplitude, tone_amplitude / 10);

    // At 800 ms the measured stretch starts after the track's end, with some room for delay.
    clock.advance(400ms);
    const auto after = listener.heard(200ms);
    // The limit is looser than before, because by now the suppressor begins to take the steady
    // tone for noise.
    EXPECT_GT(amplitude_at(after, 400), tone_amplitude / 2);
    EXPECT_LT(amplitude_at(after, 1000), tone_amplitude / 100);
}

TEST_F(AudioCall, StaleHandlesFailAndACallbackMayCloseItsChannel) {
    // 80 samples are 10 ms, so one frame yields two packets. The callback closes the channel
    // during the first, and the second must not follow.
    alice.send_to(bob, {codec("PCMU", 0, 8000, 80)});
    int packets = 0;
    alice.on_send = [&](const std::string&) {
        ++packets;
        medra_audio_release(alice.channel);
    };
    clock.advance(100ms);
    EXPECT_EQ(packets, 1);

    const medra_packet packet{"x", 1};
    // From here on Alice's channel is gone, and calls with its handles must fail instead of
    // reaching freed objects.
    EXPECT_FALSE(medra_audio_recieved_transport_data(alice.rtp_in, &packet, 0));
    EXPECT_FALSE(medra_audio_pin_start(alice.channel, alice.capture));
    // Here the channel is still valid, but the pin was never its own.
    EXPECT_FALSE(medra_audio_pin_start(bob.channel, alice.capture));
    EXPECT_TRUE(medra_audio_release_pin(bob.channel, bob.render));
    EXPECT_FALSE(medra_audio_pin_set_mute(bob.channel, bob.render, true));
}

#ifdef __SANITIZE_ADDRESS__
// Only the sanitizer's allocator can be watched from outside, and it also sees what the C libraries allocate.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

// Alice cancels echo; Bob only suppresses noise, at the engine's rate for a wideband codec and at 8 kHz for PCMU.
TEST_F(AudioCall, NoFrameAllocates) {
    const medra_audio_echo_info echo{1};
    medra_audio_set_echo_info(alice.channel, &echo);
    const medra_audio_noise_suppression_info suppress{1};
    medra_audio_set_noise_suppression_info(bob.channel, &suppress);
    alice.send_to(bob, {pcmu});
    // Room made beforehand, so that recording level events in the test does not count as an
    // allocation.
    for (phone* each : {&alice, &bob}) each->events.levels.reserve(200);

    // Static, so that a lambda without captures, which is what the hook can take, reaches it; per
    // thread, so that other threads do not disturb the count.
    static thread_local int allocations = 0;
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { ++allocations; },
                                              [](const volatile void*) {});
    for (const medra_audio_codec& sent : {codec("speex", 100, 16000), pcmu}) {
        SCOPED_TRACE(sent.name);
        bob.send_to(alice, {sent});
        // Setting up the new codec may allocate; the count starts after it has settled.
        clock.advance(200ms);
        allocations = 0;
        clock.advance(2s);
        EXPECT_EQ(allocations, 0);
    }
}
#endif

TEST(AudioClock, OneThreadServesAllChannelsAndStoppingWaitsForItsCallback) {
    medra_audio_init();
    medra_audio_init();
    // One of two uses is given back, so the engine must still be running for the rest of the test.
    medra_audio_free();
    {
        // Counted after the engine has started, so a phone that brought a thread of its own would
        // raise the number.
        const int threads = test_support::running_threads();
        phone alice{"tone:400", "null"};
        phone bob{"tone:400", "null"};
        EXPECT_EQ(test_support::running_threads(), threads);

        std::promise<void> entered, may_return;
        int calls = 0;
        alice.on_send = [&](const std::string&) {
            // Only the first call blocks, and a promise can be fulfilled only once: a second
            // `set_value` would throw.
            if (++calls > 1) return;
            entered.set_value();
            may_return.get_future().wait();
        };
        alice.send_to(bob, {pcmu});
        entered.get_future().wait();
        // Runs on the test's thread while the callback is still held; if it waited for the
        // callback, the test would hang here.
        bob.receive("the network never waits for a callback");
        auto stopped = std::async(std::launch::async, [&] { return medra_audio_pin_stop(alice.channel, alice.out); });
        // Stopping must not return while the callback runs, since a caller may destroy what the
        // callback uses right afterwards.
        EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
        may_return.set_value();
        EXPECT_TRUE(stopped.get());
    }
    medra_audio_free();
    const medra_audio_channel_info info{{medra_no_device}, {medra_no_device}};
    // With the last use given back, no channel can be created, and 0 stands for failure.
    EXPECT_EQ(medra_audio_create(&info), 0U);
}

}  // namespace
}  // namespace medra::testing
