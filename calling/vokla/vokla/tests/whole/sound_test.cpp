// Calls between processes, judged by what each speaker plays.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "call_fixture/client.h"
#include "fake_sip/sip_server.h"
#include "test_media/baresip.h"
#include "test_media/pictures.h"
#include "test_media/sound.h"

using namespace call_fixture;
using namespace test_media;
using relay_kind = voice_service::relay_kind;
using test_support::eventually;

namespace {

constexpr int bobs_tone = 700;
constexpr int carols_tone = 1100;

struct path {
    const char* name;
    relay_kind relay;
    const char* settings;
};

class TwoProcesses : public testing::TestWithParam<path> {};

TEST_P(TwoProcesses, GoThroughTheirStatesAndHearEachOther) {
    const voice_service service({.settings = GetParam().settings, .relay = GetParam().relay});
    softphone alice(service, "alice", own_tone), bob(service, "bob", bobs_tone, true);

    alice.tell("call bob");
    alice.expect("state 4:");
    bob.answer();
    EXPECT_TRUE(await_tone(alice.heard(), bobs_tone));
    EXPECT_TRUE(await_tone(bob.heard(), own_tone));

    alice.tell("hangup");
    // Each says what its end code means.
    alice.expect("end code 3 (hung up here) ");
    bob.expect("end code 4 (hung up by the peer) ");
    alice.expect("state 11:");
    bob.expect("state 11:");
    EXPECT_EQ(alice.states(), "1 2 4 5 6 10 11");
    EXPECT_EQ(bob.states(), "3 5 6 10 11");
    EXPECT_TRUE(alice.quit()) << alice.output();
    EXPECT_TRUE(bob.quit()) << bob.output();

    if (GetParam().relay == relay_kind::unreachable) return;
    const fake::relay_server& relay = service.relay();
    EXPECT_GT(GetParam().relay == relay_kind::working ? relay.forwarded_over_udp() : relay.forwarded_over_tcp(), 10);
}

INSTANTIATE_TEST_SUITE_P(Paths, TwoProcesses,
                         testing::Values(path{"direct", relay_kind::unreachable, ""},
                                         path{"relay_over_udp", relay_kind::working, "CsForceRelay = 1"},
                                         path{"relay_over_tcp", relay_kind::tcp_only, "ForceRelay = 1"}),
                         [](const auto& each) { return each.param.name; });

TEST(Sound, StopsDuringAHoldFromEitherSide) {
    const voice_service service;
    client alice(service, "alice");
    softphone bob(service, "bob", bobs_tone);
    const call talk = alice.dial("bob");
    bob.answer();
    const auto both_hear = [&] {
        return await_new_tone(service.heard(), bobs_tone) && await_new_tone(bob.heard(), own_tone);
    };
    // A call that is held either way has closed its devices.
    const auto recorded = [&] { return read_sound(service.heard()).size(); };
    talk.reaches(vokla_state_connected);
    EXPECT_TRUE(both_hear());

    talk(vokla_hold_call);
    talk.reaches(vokla_state_held);
    const std::size_t before_hold = recorded();
    bob.expect("on hold");
    talk(vokla_hold_call);
    talk.reports(vokla_info_hold_refused);
    EXPECT_EQ(recorded(), before_hold);
    talk(vokla_resume_call);
    talk.reaches(vokla_state_connected);
    bob.expect("resumed");
    EXPECT_TRUE(both_hear());

    bob.tell("hold");
    talk.reports(vokla_info_remote_hold);
    bob.expect("state 7:");
    bob.tell("resume");
    talk.reports(vokla_info_remote_resume);
    EXPECT_TRUE(both_hear());
    EXPECT_TRUE(bob.quit()) << bob.output();
}

TEST(Sound, MutingDtmfAndSoundFilesReachThePeer) {
    const voice_service service;
    client alice(service, "alice");
    softphone bob(service, "bob", bobs_tone);
    const call talk = alice.dial("bob");
    bob.answer();
    talk.reaches(vokla_state_connected);
    EXPECT_TRUE(await_tone(bob.heard(), own_tone));

    talk(vokla_send_dtmf, vokla_dtmf_hash);
    bob.expect("the peer pressed #");
    bob.tell("dtmf 5");
    EXPECT_EQ(talk.take(vokla_ev_session_audio_event, vokla_audio_dtmf).detail, 5);

    const std::string track = service.file("track.wav");
    write_sound(track, sine(carols_tone, std::chrono::seconds(30)));
    const counted_string track_name = to_counted_string(track);
    talk(vokla_start_sound_track, &track_name, 1.0F, 0);
    EXPECT_TRUE(await_tone(bob.heard(), carols_tone));
    talk(vokla_stop_sound_track);
    talk.reports(vokla_info_sound_track_stopped);

    talk(vokla_mute_mic);
    talk.reports(vokla_info_mic_muted);
    EXPECT_TRUE(await_silence(bob.heard()));
    talk(vokla_unmute_mic);
    EXPECT_TRUE(await_tone(bob.heard(), own_tone));

    // A change of the media ends the track that plays, and the call that is connected again may play one again.
    talk(vokla_start_sound_track, &track_name, 1.0F, 0);
    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    talk(vokla_set_video_media, true, &video);
    talk(vokla_update_media);
    talk.reaches(vokla_state_connected);
    EXPECT_EQ(talk.take(vokla_ev_sound_track_status).value, 1);
    EXPECT_EQ(talk.take(vokla_ev_sound_track_status).value, 0);
    EXPECT_EQ(talk.take(vokla_ev_sound_track_status).value, 1);
}

TEST(Video, IsAddedInMidCallAndSeenAtBothEnds) {
    const voice_service service;
    client alice(service, "alice");
    softphone bob(service, "bob", bobs_tone);
    const call talk = alice.dial("bob");
    bob.answer();
    EXPECT_FALSE(talk.reaches(vokla_state_connected).has_video);

    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    talk(vokla_set_video_media, true, &video);
    talk(vokla_update_media);
    EXPECT_TRUE(talk.reaches(vokla_state_connected).has_video);
    EXPECT_TRUE(eventually([&] { return read_y4m(seen).size() > 1 && read_y4m(bob.seen()).size() > 1; }));
    EXPECT_TRUE(await_new_tone(service.heard(), bobs_tone));
    EXPECT_EQ(bob.states(), "3 5 6 9 5 6");
    EXPECT_TRUE(bob.quit()) << bob.output();
}

TEST(Video, TheSoftphoneRecordsThePeersPictureOnlyWhereItIsTold) {
    const voice_service service;
    client alice(service, "alice");
    softphone bob(service, "bob", bobs_tone, false, softphone::speaker::null, softphone::picture::none);
    const call talk = alice.dial("bob");
    bob.answer();
    talk.reaches(vokla_state_connected);

    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    talk(vokla_set_video_media, true, &video);
    talk(vokla_update_media);
    EXPECT_TRUE(talk.reaches(vokla_state_connected).has_video);
    bob.expect("the peer's picture is ");
    EXPECT_TRUE(bob.quit()) << bob.output();
    EXPECT_TRUE(std::filesystem::is_empty(bob.folder()));
    EXPECT_FALSE(std::filesystem::exists(bob.seen()));
}

// When the phone echoes, hearing oneself shows that sound travels in both directions.
class PlainPhone : public testing::Test {
protected:
    baresip make_phone(const std::string& answer_mode, baresip::voice says) {
        return baresip(service.plain_account("plain") + ";answermode=" + answer_mode, says);
    }

    const voice_service service{{.rules = plain_phone_rules}};
    client alice{service, "alice"};
};

TEST_F(PlainPhone, IsCalled) {
    const baresip phone = make_phone("auto", baresip::voice::echo);
    ASSERT_TRUE(service.await_sip_log("plain is here"));
    const call talk = alice.dial("plain");
    ASSERT_TRUE(phone.await_event("CALL_ESTABLISHED")) << phone.output();
    EXPECT_TRUE(await_new_tone(service.heard(), own_tone));

    talk(vokla_release_call);
    EXPECT_TRUE(phone.await_event("CALL_CLOSED"));
    EXPECT_EQ(talk.end_code(), vokla_end_local_hangup);
}

TEST_F(PlainPhone, Calls) {
    const baresip phone = make_phone("auto", baresip::voice::echo);
    ASSERT_TRUE(service.await_sip_log("plain is here"));
    phone.command("dial", "alice");
    const call talk = alice.ringing();
    talk(vokla_accept_in_call);
    talk.reaches(vokla_state_connected);
    EXPECT_TRUE(await_new_tone(service.heard(), own_tone));

    phone.command("hangup");
    EXPECT_EQ(talk.end_code(), vokla_end_remote_hangup);
}

// The far end is played here, since the stock phone sends nothing before it answers.
class EarlyMedia : public testing::Test {
protected:
    /// No sound that the library makes has this frequency, so hearing it can only be the far end.
    static constexpr int far_tone = 1250;

    /// One packet of PCMU that goes on with the tone.
    std::string next_packet() {
        constexpr std::size_t samples = 160;
        const auto big_endian = [](std::uint32_t value, int bytes) {
            std::string text;
            for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) text += static_cast<char>(value >> shift);
            return text;
        };
        // Version 2, PCMU, then the sequence number, the time stamp and the source.
        std::string packet = "\x80" + std::string(1, '\0') + big_endian(sequence_, 2) +
                             big_endian(static_cast<std::uint32_t>(sequence_ * samples), 4) + big_endian(0xFA12, 4);
        for (std::size_t i = 0; i < samples; ++i) packet += to_pcmu(tone_[(sequence_ * samples + i) % tone_.size()]);
        ++sequence_;
        return packet;
    }

    static char to_pcmu(std::int16_t sample) {
        constexpr int bias = 0x84, clip = 32635;
        const int sign = sample < 0 ? 0x80 : 0;
        const int value = std::min(std::abs(int{sample}), clip) + bias;
        int exponent = 7;
        for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
        const int mantissa = (value >> (exponent + 3)) & 0x0F;
        return static_cast<char>(~(sign | (exponent << 4) | mantissa));
    }

    /// Dials the far end, which the test plays, and waits for the invitation with its offer.
    std::pair<call, fake::sip_message> dial_far_end() {
        server.record();
        // The server still answers the request for relay tokens, an INVITE without a body.
        server.intercept([](const fake::sip_message& message) {
            return message.user_in("To") == "far" && (message.kind() != "INVITE" || !message.body.empty());
        });
        const call talk = alice.dial("far");
        fake::sip_message invite;
        while ((invite = server.await("INVITE")).body.empty()) {
        }
        return {talk, invite};
    }
    /// The far end's description, with its media on `media`.
    std::string far_description() const {
        return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
               std::to_string(media.local().port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    }
    /// Speaks the tone, paced by the client's own packets, one for one.
    std::jthread far_end_speaks() {
        return std::jthread([this](const std::stop_token& stop) {
            while (!stop.stop_requested())
                if (const auto heard = media.receive(std::chrono::milliseconds(100)))
                    media.send(next_packet(), heard->sender);
        });
    }

    fake::sip_server server;
    const voice_service service{{.sip_port = server.where().port}};
    client alice{service, "alice"};
    const test_support::udp_socket media;
    const sound tone_ = sine(far_tone, std::chrono::seconds(1), 8000);
    std::uint32_t sequence_ = 0;
};

TEST_F(EarlyMedia, IsHeardBeforeTheFarEndAnswers) {
    const auto [talk, invite] = dial_far_end();
    server.send(invite.answer(180));
    server.send(invite.answer(183).with_body("application/sdp", far_description()));
    const std::jthread far_end = far_end_speaks();
    EXPECT_TRUE(await_tone(service.heard(), far_tone));
    EXPECT_THAT(talk.states(), testing::MatchesRegex("1 2( 4)+"));

    talk(vokla_release_call);
    const fake::sip_message cancel = server.await("CANCEL");
    server.send(cancel.answer(200));
    server.send(invite.answer(487));
    EXPECT_EQ(talk.end_code(), vokla_end_local_hangup);
}

// A far end that falls silent, and speaks again.
TEST_F(EarlyMedia, SilenceFromTheFarEndIsReportedOnceAndSoIsItsEnd) {
    const auto [talk, invite] = dial_far_end();
    server.send(invite.answer(200).with_body("application/sdp", far_description()));
    server.await("ACK");
    talk.reaches(vokla_state_connected);
    talk.reports(vokla_info_audio_not_arriving);

    const std::jthread far_end = far_end_speaks();
    talk.reports(vokla_info_audio_arriving);
    EXPECT_TRUE(await_tone(service.heard(), far_tone));
    const auto reports = alice.events(&talk);
    EXPECT_EQ(std::ranges::count_if(reports,
                                    [](const event& seen) {
                                        return seen.code == vokla_ev_session_info &&
                                               seen.value == vokla_info_audio_not_arriving;
                                    }),
              1);
}

using FarEnd = EarlyMedia;

// An offer may refuse a line of audio before the one on which it speaks.
TEST_F(FarEnd, IsHeardOnItsLiveLinePastARefusedOneOfTheSameKind) {
    server.record();
    server.intercept([](const fake::sip_message& message) { return message.user_in("From") == "far"; });
    std::string offer = far_description();
    offer.insert(offer.find("m=audio"), "m=audio 0 RTP/AVP 0\r\n");
    server.send(fake::sip_request("INVITE", "<sip:far@127.0.0.1>;tag=far", "<sip:alice@127.0.0.1>", "far-call")
                    .with_body("application/sdp", offer));
    const call talk = alice.ringing();
    talk(vokla_accept_in_call);
    const fake::sip_message ok = server.await("200 INVITE");
    server.send(fake::sip_request("ACK", ok["From"], ok["To"], ok["Call-ID"]));
    talk.reaches(vokla_state_connected);
    const std::jthread far_end = far_end_speaks();
    EXPECT_TRUE(await_tone(service.heard(), far_tone));
}

}  // namespace
