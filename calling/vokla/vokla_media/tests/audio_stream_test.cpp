/*
 * Runs audio streams through whole calls and checks what comes out at the other end. Microphones
 * are tone generators or sound files and speakers are WAV files, so a test can tell from the
 * frequencies in a recording who was heard and when. Where packets themselves matter, bob is a
 * raw_stream that sends and collects bytes without an audio engine. Most checks wait for a
 * condition, because sound, packets and events arrive some time after the call that causes them.
 * The mode and parameter tests at the end need no sound.
 */
#include "vokla_media/streams/audio_stream.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "test_media/sound.h"
#include "test_support/log_capture.h"
#include "vokla_media/engines/player.h"

namespace vokla {
namespace {

using namespace std::chrono_literals;
using namespace test_media;
using test_support::eventually;
using ::testing::ElementsAre;
namespace event = fsm::event;

// The names are device names of the kind listed in DEVAR_MICROPHONE and DEVAR_SPEAKER, such as
// tone:400 or the path of a WAV file.
media_ptr audio(const std::string& microphone, const std::string& speaker,
                int direction = vokla_direction_send_receive) {
    const auto media = std::make_shared<audio_media_info>(direction, true);
    media->capture_devices = {{vokla_device_named, microphone}};
    media->render_devices = {{vokla_device_named, speaker}};
    return media;
}

codec_ptr codec(const char* name, int number, int rate = 8000) {
    return std::make_shared<audio_codec>(name, number, rate);
}

// Keeps the order of the description, so a caller can check preference as well as content.
std::vector<int> numbers(const media_connection_info& description) {
    std::vector<int> found;
    for (const codec_ptr& each : description.codecs.codecs) found.push_back(each->payload_type());
    return found;
}

// Alice speaks at 400 Hz and bob at 700 Hz, so 700 in alice's recording can only be bob's voice,
// or the other way round.
class AudioStream : public StreamTest {
protected:
    // Replaces any stream the side had. The reference is good until the side gets another stream
    // or is reset.
    audio_stream& create(call_side& side, int direction = vokla_direction_send_receive) {
        const auto media =
            &side == &alice ? audio("tone:400", alice_hears, direction) : audio("tone:700", bob_hears, direction);
        side.stream = std::make_unique<audio_stream>(side.queue, create_info(side, media), 1, false);
        return static_cast<audio_stream&>(*side.stream);
    }

    raw_stream& create_raw_bob(codec_vector codecs) {
        bob.stream = std::make_unique<raw_stream>(bob.queue, create_info(bob, audio("", "")), std::move(codecs));
        return static_cast<raw_stream&>(*bob.stream);
    }

    void start_call() {
        connect();
        alice.stream->start_media();
        bob.stream->start_media();
    }

    const std::string alice_hears = folder / "alice.wav";
    const std::string bob_hears = folder / "bob.wav";
    // The directory is not created, so this speaker is listed but fails to open.
    const std::string broken_speaker = folder / "missing/speaker.wav";
    // The fixture's servers do not read the environment.
    const test_support::scoped_variable microphones{"DEVAR_MICROPHONE", "tone:400,tone:700"};
    // Declared after the three paths, since members are initialised in the order of declaration.
    const test_support::scoped_variable speakers{"DEVAR_SPEAKER", alice_hears + ',' + bob_hears + ',' + broken_speaker};
};

// The parameter is the payload number of the one voice codec that alice keeps.
class ForcedCodec : public AudioStream, public ::testing::WithParamInterface<int> {};

TEST_P(ForcedCodec, EachSideHearsTheOther) {
    // For parameter 8 this disables 100, 97 and 0. Bob keeps all four, so the call must settle on
    // what alice has left. The numbers 13, 105 and 101 are not disabled and stay in her
    // description.
    for (const codec_ptr& each : {codec("speex", 100, 16000), codec("speex", 97), codec("PCMU", 0), codec("PCMA", 8)}) {
        if (each->id != GetParam()) alice.values.disabled_audio_codecs.codecs.push_back(each);
    }
    create(alice);
    create(bob);
    start_call();
    EXPECT_TRUE(await_tone(alice_hears, 700));
    EXPECT_TRUE(await_tone(bob_hears, 400));
    EXPECT_THAT(numbers(alice.stream->get_local_connection_info()),
                ::testing::UnorderedElementsAre(GetParam(), 13, 105, 101));
}

INSTANTIATE_TEST_SUITE_P(AudioStream, ForcedCodec, ::testing::Values(0, 8, 97, 100),
                         ::testing::PrintToStringParamName());

TEST_F(AudioStream, DigitsMuteVolumeAndATrackReachThePeerAlsoAfterAHold) {
    // The volume check measures the amplitude of the tone, which either filter could change.
    alice.values.rtp_noise_suppression = alice.values.rtp_echo_cancellation = false;
    audio_stream& ours = create(alice);
    audio_stream& theirs = create(bob);
    start_call();
    ASSERT_TRUE(await_tone(bob_hears, 400));
    EXPECT_GT(alice.take<event::rmch::audio_signal_level>().level, 2);

    // The digit 12 is refused and nothing is sent for it, so the first one that reaches bob is 5.
    EXPECT_FALSE(ours.send_dtmf(12));
    for (const int digit : {5, 11}) EXPECT_TRUE(ours.send_dtmf(digit));
    EXPECT_EQ(bob.take<event::rmch::dtmf>().tone, 5);
    EXPECT_EQ(bob.take<event::rmch::dtmf>().tone, 11);

    medra_audio_pin_set_volume(theirs.channel()->handle(), theirs.render_pin()->handle(), 25);
    // A volume of 25 is expected to leave about a tenth of the amplitude. Only the last 200 ms
    // count, because the recording still holds the louder beginning.
    EXPECT_TRUE(eventually(
        [&] { return std::abs(amplitude_at(last(read_sound(bob_hears), 200ms), 400) - tone_amplitude / 10) < 200; }));

    ours.stop_media();
    EXPECT_FALSE(ours.send_dtmf(1));
    // Set while the media are stopped, so the mute must be applied by the restart.
    ours.capture_muted = true;
    ours.start_media();
    EXPECT_TRUE(await_silence(bob_hears));

    write_sound(folder / "track.mp3", sine(1000, 3s, 32000), 32000);
    std::ifstream file(folder / "track.mp3");
    // The track plays although the microphone is muted, and its 1000 Hz cannot be mistaken for
    // either voice. The player is declared after the file it reads, so it is destroyed first.
    engines::audio::mp3_player track(*ours.channel(), file, {}, 0, 1.0F, true);
    track.start();
    EXPECT_TRUE(await_tone(bob_hears, 1000));
    // The digit refused during the stop was not queued for later, and the earlier ones did not
    // come twice.
    EXPECT_FALSE(bob.has<event::rmch::dtmf>());
}

TEST_F(AudioStream, SendsWithThePeersNumbersAndLimitAndReceivesWithItsOwn) {
    create(alice);
    // The peer calls the codec SPEEX and numbers it 110, while alice has it as 97. The name must
    // match in spite of the case, and each direction uses the receiver's number.
    raw_stream& peer = create_raw_bob({codec("telephone-event", 96), codec("SPEEX", 110), codec("G729", 18)});
    connect([](media_connection_info& description, bool is_offer) {
        if (!is_offer) description.maxptime = 30;
    });
    alice.stream->start_media();
    // A packet of 12 bytes is a bare RTP header, so anything longer carries sound.
    const auto first = peer.received.take_until([](const std::string& packet) { return packet.size() > 12; });
    const auto second = peer.received.take();
    EXPECT_EQ(first[1] & 0x7F, 110);
    // Byte 7 is the low byte of the RTP timestamp. At 8000 Hz a step of 160 is 20 ms. Two such
    // frames would take 40 ms, above the limit of 30, and would show as 320 modulo 256, which is
    // 64.
    EXPECT_EQ(static_cast<std::uint8_t>(second[7] - first[7]), 160);

    // Her own packets, renumbered, must come out of her speaker.
    const std::jthread mirror([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            // Byte 1 holds the marker bit and the payload type. Writing 97 turns the peer's 110
            // into alice's own number and clears the marker.
            if (auto packet = peer.received.try_take(10ms))
                peer.send(medra_code_rtp_packet, packet->replace(1, 1, 1, 97));
        }
    });
    EXPECT_TRUE(await_tone(alice_hears, 400));
}

TEST_F(AudioStream, TheOfferListsOurCodecsByPreferenceAndTheAnswerThePeersFirst) {
    alice.values.connection_type = vokla_connection_dialup;
    alice.values.audio_tcp_maxptime = 20;
    auto info = create_info(alice, audio("tone:400", alice_hears));
    info.end_point_type = 0;
    alice.stream = std::make_unique<audio_stream>(alice.queue, info, 1, false);
    const auto offer = alice.discover();
    EXPECT_THAT(numbers(*offer), ElementsAre(97, 0, 8, 13, 105, 101, 100));
    EXPECT_EQ(offer->ptime, 20);
    EXPECT_THAT(offer->attributes, ::testing::Contains(::testing::Pair("fmtp", "101 0-15")));
    EXPECT_THAT(offer->attributes, ::testing::Contains(::testing::Key("candidate")).Times(::testing::Ge(2)));

    // With only PCMA in the offer, 8 moves to the front of the answer and the others follow in the
    // order they had.
    offer->codecs.codecs = {codec("PCMA", 8)};
    create(bob);
    EXPECT_THAT(numbers(*bob.discover(offer)), ElementsAre(8, 97, 0, 13, 105, 101, 100));
}

TEST_F(AudioStream, DigitsAndComfortNoiseAloneAreNoCommonCodec) {
    const auto offer = std::make_shared<media_connection_info>(rmp_media_audio);
    offer->mode = rmp_mode_send_receive;
    // G729 is not among our codecs. The other two are, but they carry no speech and cannot make a
    // call.
    offer->codecs.codecs = {codec("G729", 18), codec("CN", 13), codec("telephone-event", 101)};
    EXPECT_THROW(create(bob).start_local_discovery(offer, 1000), quib::exception);
    EXPECT_EQ(bob.take<event::media_error>().kind, event::media_error::no_send_codec);
    // A stream that only receives needs no send codec, so the same offer passes.
    EXPECT_NO_THROW(create(bob, vokla_direction_receive_only).start_local_discovery(offer, 1000));
}

// The engine cannot send such a number, and the call would go on in silence.
TEST_F(AudioStream, APeersPayloadNumberAboveTheHeadersSevenBitsIsNoCodec) {
    const auto offer = std::make_shared<media_connection_info>(rmp_media_audio);
    offer->mode = rmp_mode_send_receive;
    // Seven bits hold at most 127, so 200 does not fit.
    offer->codecs.codecs = {codec("SPEEX", 200)};
    EXPECT_THROW(create(bob).start_local_discovery(offer, 1000), quib::exception);
    EXPECT_EQ(bob.take<event::media_error>().kind, event::media_error::no_send_codec);

    create(alice);
    // With a usable codec beside the bad number, alice falls back to PCMU instead of failing.
    raw_stream& peer = create_raw_bob({codec("SPEEX", 200), codec("PCMU", 0)});
    connect();
    alice.stream->start_media();
    const auto sent = peer.received.take_until([](const std::string& packet) { return packet.size() > 12; });
    EXPECT_EQ(sent[1] & 0x7F, 0);
}

TEST_F(AudioStream, RingbackLoopsLocallyAndTheDisconnectToneAlwaysReportsItsEnd) {
    write_sound(folder / "ringback.wav", sine(1000, 100ms));
    audio_stream& ours = create(alice);
    raw_stream& peer = create_raw_bob({codec("PCMU", 0)});
    connect();
    ours.start_local_player({}, folder / "ringback.wav");
    // Half a second of sound from a file of 100 ms proves that it is repeated.
    EXPECT_TRUE(eventually([&] { return read_sound(alice_hears).size() > sound_rate / 2; }));
    EXPECT_TRUE(await_tone(alice_hears, 1000));
    ours.stop_local_player();
    EXPECT_THAT(peer.received.drain(), ::testing::Each(::testing::SizeIs(12))) << "nothing but keep-alives";
    EXPECT_THROW(ours.start_local_player({}, folder / "missing.wav"), quib::exception);

    ours.start_notification_player();
    alice.take<event::play_disconnect_done>();
    // A file that cannot be played must still report its end, or whoever waits for the event would
    // wait in vain.
    test_support::write_file(folder / "disconnect.wav", "not a sound");
    alice.values.sounds_directory = folder.path();
    ours.start_notification_player();
    alice.take<event::play_disconnect_done>();
}

TEST_F(AudioStream, StartingAndStoppingUnderAFloodNeverHangs) {
    create(alice);
    create_raw_bob({codec("PCMU", 0)});
    connect();
    // The length is given because the second byte is zero and would end a plain string. The packet
    // has 172 bytes, which is a header of 12 and 160 of PCMU. The broken speaker makes the second
    // media info fail.
    start_and_stop_under_flood(std::string("\x80\0", 2) + std::string(170, 'x'), audio("tone:400", alice_hears),
                               audio("tone:400", broken_speaker));
}

TEST_F(AudioStream, PacketsThatFindTheMediaStoppedAreLoggedOnceAndCounted) {
    const test_support::log_capture log;
    audio_stream& ours = create(alice);
    raw_stream& peer = create_raw_bob({codec("PCMU", 0)});
    connect();
    const std::string packet = std::string("\x80\0", 2) + std::string(170, 'x');
    for (int sent = 0; sent < 20; ++sent) peer.send(medra_code_rtp_packet, packet);
    // Waits until a packet has met the closed pin, so that the start below has something to count.
    ASSERT_TRUE(log.await("rtp_in pin is locked"));

    ours.start_media();
    EXPECT_EQ(log.count("rtp_in pin is locked"), 1);
    // The number itself is not checked, since some of the twenty packets may still be on their
    // way.
    EXPECT_TRUE(log.contains(" packets came while the rtp_in pin was locked"));
}

// A hold restarts the media, and with them the engine's receiver, which knows nothing of the silence before.
TEST_F(AudioStream, ASilenceReportedBeforeARestartEndsWhenTheSoundComesAfterIt) {
    alice.values.audio_receive_timeout = 1000;
    audio_stream& ours = create(alice);
    raw_stream& peer = create_raw_bob({codec("PCMU", 0)});
    connect();
    ours.start_media();
    // Bob has sent nothing, so the timeout set above runs out.
    EXPECT_EQ(alice.take<event::rmch::channel_error>().error, medra_error_receive_timeout);
    ours.stop_media();
    ours.start_media();

    std::uint16_t sequence = 0;
    const auto speak = [&] {
        constexpr int samples = 160;
        // Each packet holds 160 samples, and the timestamp moves by as many. The third has
        // sequence 2 and timestamp 320, written high byte first as 0, 0, 1, 64.
        const std::uint32_t timestamp = sequence * samples;
        std::string packet{'\x80', '\0', static_cast<char>(sequence >> 8), static_cast<char>(sequence)};
        for (const int shift : {24, 16, 8, 0}) packet += static_cast<char>(timestamp >> shift);
        packet += std::string("\0\0\0\7", 4) + std::string(samples, '\x55');
        ++sequence;
        peer.send(medra_code_rtp_packet, packet);
    };
    // Paced by nothing but the engine: it takes what comes, as from a peer that sends ahead.
    EXPECT_TRUE(eventually([&] {
        speak();
        return alice.has<event::rmch::receiving_again>();
    }));
}

TEST_F(AudioStream, AChangeToAnotherMicrophoneTakesItInPlaceOfTheOneThatWasKeptOpen) {
    create(alice);
    create(bob);
    start_call();
    ASSERT_TRUE(await_tone(bob_hears, 400));
    alice.stream->pause_media();
    alice.stream->set_media_info(audio("tone:700", alice_hears));
    alice.stream->start_media();
    EXPECT_TRUE(eventually([&] {
        const sound end = last(read_sound(bob_hears), 200ms);
        // The old tone must be gone too, which shows that the held microphone was closed and not
        // mixed in.
        return has_tone(end, 700) && !has_tone(end, 400);
    }));
}

TEST_F(AudioStream, AMicrophoneKeptThroughAChangeClosesWithTheMediaAndNotBefore) {
    // The echo canceller lets a trace of the peer's tone through, which would pass for the file's beginning.
    alice.values.rtp_noise_suppression = alice.values.rtp_echo_cancellation = false;
    // The 700 Hz come only in the first second, so hearing them later means the file was opened
    // again.
    sound recording = sine(700, 1s);
    std::ranges::copy(sine(400, 20s), std::back_inserter(recording));
    const std::string voice = folder / "voice.wav";
    write_sound(voice, recording);
    const test_support::scoped_variable files{"DEVAR_MICROPHONE", voice + ",tone:700"};
    constexpr std::size_t tenth = sound_rate / 10;

    enum before_start { second_change, stop };
    for (const before_start kind : {second_change, stop}) {
        SCOPED_TRACE(kind);
        // A recording left from the first round would satisfy the wait below too early.
        std::filesystem::remove(bob_hears);
        alice.stream =
            std::make_unique<audio_stream>(alice.queue, create_info(alice, audio(voice, alice_hears)), 1, false);
        create(bob);
        start_call();
        // Waits until the file is past its first second. From here on 700 Hz can come only from a
        // new start.
        ASSERT_TRUE(eventually([&] {
            const sound end = last(read_sound(bob_hears), 200ms);
            return has_tone(end, 400) && !has_tone(end, 700);
        }));
        alice.stream->pause_media();
        if (kind == second_change) alice.stream->pause_media();
        if (kind == stop) alice.stream->stop_media();
        // Everything recorded beyond this point is taken as heard after the restart.
        const std::size_t from = read_sound(bob_hears).size();
        alice.stream->start_media();

        // A file that is opened again begins with its 700 Hz.
        ASSERT_TRUE(eventually([&] { return read_sound(bob_hears).size() >= from + 10 * tenth; }));
        const sound heard = read_sound(bob_hears);
        bool started_again = false;
        // Goes through the new sound in steps of 100 ms, so that a short stretch of 700 Hz is not
        // drowned by the 400 Hz around it.
        for (std::size_t at = from; at + tenth <= heard.size(); at += tenth)
            started_again = started_again || has_tone(sound_view(heard).subspan(at, tenth), 700);
        // Two pauses in a row keep the file open and it plays on, while a stop closes it.
        EXPECT_EQ(started_again, kind == stop);
        alice.stream.reset();
        bob.stream.reset();
    }
}

TEST_F(AudioStream, ABorrowedChannelOutlivesTheStream) {
    const engines::audio::channel lent{engines::audio::channel_params{}};
    const auto media = std::make_shared<audio_media_info>(vokla_direction_send_receive, false);
    media->value = static_cast<std::int32_t>(lent.handle());
    // The stream is a temporary and is gone at the end of this line. The next line then asks the
    // channel for its codecs to show that it still works.
    EXPECT_EQ(audio_stream(alice.queue, create_info(alice, media), 1, false).channel()->handle(), lent.handle());
    EXPECT_GT(medra_audio_count_codecs(lent.handle()), 0);
}

// Every change of the media and every hold restarts them; the application's own channel keeps its RTP source through
// that, and the peer, whose stream goes on, must not take what follows for late packets.
TEST_F(AudioStream, ThePeerGoesOnHearingTheApplicationsOwnChannelAfterEachRestart) {
    // The echo canceller and the noise suppressor take a steady tone for what they should remove.
    for (call_side* side : {&alice, &bob})
        side->values.rtp_noise_suppression = side->values.rtp_echo_cancellation = false;
    const engines::audio::channel lent{engines::audio::channel_params{}};
    medra_audio_start(lent.handle());
    const media_ptr media = audio("tone:400", alice_hears);
    std::static_pointer_cast<audio_media_info>(media)->value = static_cast<std::int32_t>(lent.handle());
    alice.stream = std::make_unique<audio_stream>(alice.queue, create_info(alice, media), 1, false);
    create(bob);
    start_call();
    ASSERT_TRUE(await_tone(bob_hears, 400));

    // A pause and a stop are different paths, and the peer must go on hearing the channel after
    // both.
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "stopped");
        if (paused) {
            alice.stream->pause_media();
        } else {
            alice.stream->stop_media();
        }
        const std::size_t from = read_sound(bob_hears).size();
        alice.stream->start_media();

        // A short gap while the media start again, and then the tone throughout.
        constexpr std::size_t tenth = sound_rate / 10;
        ASSERT_TRUE(eventually([&] { return read_sound(bob_hears).size() >= from + 14 * tenth; }));
        const sound heard = read_sound(bob_hears);
        // Skips the first 200 ms as the gap and checks the next ten steps, up to 1.2 s. The wait
        // for 14 steps leaves two to spare.
        for (std::size_t at = from + 2 * tenth; at < from + 12 * tenth; at += tenth)
            EXPECT_TRUE(has_tone(sound_view(heard).subspan(at, tenth), 400))
                << (at - from) * 1000 / sound_rate << " ms";
    }
    alice.stream.reset();  // Before the channel that it borrows.
}

TEST_F(AudioStream, TheModeFollowsFromBothDirections) {
    const std::pair<int, std::array<int, 4>> modes_by_peer_mode[] = {{vokla_direction_send_only, {0, 3, 3, 0}},
                                                                     {vokla_direction_receive_only, {3, 1, 1, 1}},
                                                                     {vokla_direction_send_receive, {0, 3, 2, 2}},
                                                                     {vokla_direction_inactive, {0, 1, 3, 3}}};
    for (const auto& [direction, modes] : modes_by_peer_mode) {
        // One stream is connected with all four peer modes in turn, so the mode must be worked out
        // anew each time and not depend on the one before.
        custom_stream stream(alice.queue, create_info(alice, std::make_shared<custom_media_info>(direction, false)), 1);
        for (int peer_mode = 0; peer_mode < 4; ++peer_mode) {
            const auto peer = std::make_shared<media_connection_info>(rmp_media_custom);
            peer->mode = static_cast<rmp_media_mode>(peer_mode);
            EXPECT_TRUE(stream.connect(peer));
            EXPECT_EQ(stream.mode(), modes[peer_mode]) << direction << ' ' << peer_mode;
        }
        // A description of another media type is refused.
        EXPECT_FALSE(stream.connect(std::make_shared<media_connection_info>(rmp_media_audio)));
    }
}

TEST_F(AudioStream, BothTransportsTakeTheNegotiatedMode) {
    const test_support::log_capture log;
    raw_stream stream(alice.queue, create_info(alice, audio("mic", "speaker", vokla_direction_send_only)),
                      {codec("PCMU", 0)});
    const auto peer = std::make_shared<media_connection_info>(rmp_media_audio);
    peer->mode = rmp_mode_send_only;  // The peer's receive only, as the call hands it over.
    ASSERT_TRUE(stream.connect(peer));
    EXPECT_EQ(stream.mode(), rmp_mode_send_only);
    // One line comes from the RTP transport and one from the RTCP transport, so a count of two
    // shows that neither was left out.
    EXPECT_TRUE(eventually([&] { return log.count("change connection mode=0") == 2; }));
}

TEST(FormatParameters, AFlagIsYesNoOrItsDefault) {
    // The name is found whatever its case and wherever it stands. Both = and : separate it from
    // the value, and a line end after the value does no harm.
    EXPECT_FALSE(fmtp_flag("bitrate=8 AnnexB=No", "annexb", true));
    EXPECT_TRUE(fmtp_flag("annexb:yes\r\n", "annexb", false));
    // The default is true here, so reading any of these texts as no would show.
    for (const char* text : {"", "annexa=no", "annexb", "annexb=maybe"})
        EXPECT_TRUE(fmtp_flag(text, "annexb", true)) << text;
}

}  // namespace
}  // namespace vokla
