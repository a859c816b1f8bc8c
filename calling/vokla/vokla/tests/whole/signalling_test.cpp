// How calls begin, change and end, with both parties in this process.
#include <gmock/gmock.h>

#include <set>

#include "call_fixture/client.h"
#include "quib/sys/clock.h"
#include "quib/text.h"
#include "test_media/sound.h"

using namespace call_fixture;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

// Called names that the server answers itself.
constexpr auto special_names = R"(
    if (method == "ACK" && $tU =~ "^(busy|unallocated)$") exit;
    if ($tU == "5550100") $sht(users=>5550100) = $sht(users=>bob);
    if (method == "INVITE" && $tU == "unallocated") { sl_send_reply("503", "Service Unavailable"); exit; }
    if (method == "INVITE" && !is_present_hf("O-Need-Token")) {
        if ($tU == "busy") { sl_send_reply("486", "Busy Here"); exit; }
        if ($tU == "5550100") { xlog("L_ERR", "telephone: [$hdr(O-PSTN-Info)]\n"); t_on_reply("gateway"); }
    })";

constexpr auto gateway_replies = R"(
    onreply_route[gateway] { append_hf("O-PSTN-Info: rate=0.02; duration=600; carrier=acme; callzone=north\r\n"); })";

/// `from` offers the video that it sends and records, and `to` is asked to take it.
void offer_video(const voice_service& service, const call& from, const call& to) {
    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    from(vokla_set_video_media, true, &video);
    from(vokla_update_media);
    EXPECT_TRUE(to.reaches(vokla_state_remote_update).has_video);
}

/// `from` offers video, drops it, holds and resumes the call, and offers video again, each of which `to` takes. Each
/// offer keeps the lines of the call in their places, a dropped video at port 0, which takes nothing for video.
void drop_and_add_video_again(const voice_service& service, const call& from, const call& to) {
    const std::string seen = service.file("seen_there.y4m");
    const vokla_media_info audio{.direction = vokla_direction_send_receive}, video = recorded_video(seen);
    const vokla_media_list audio_only{.audio = &audio}, with_video{.audio = &audio, .video = &video};
    const auto answer = [&](const vokla_media_list& media) {
        to(vokla_accept_media_update, &media);
        const bool has_video = media.video != nullptr;
        EXPECT_EQ(from.reaches(vokla_state_connected).has_video, has_video);
        EXPECT_EQ(to.reaches(vokla_state_connected).has_video, has_video);
    };
    offer_video(service, from, to);
    answer(with_video);

    from(vokla_set_video_media, false, nullptr);
    from(vokla_update_media);
    EXPECT_FALSE(to.reaches(vokla_state_remote_update).has_video);
    answer(audio_only);

    from(vokla_hold_call);
    from.reaches(vokla_state_held);
    to.reports(vokla_info_remote_hold);
    from(vokla_resume_call);
    to.reports(vokla_info_remote_resume);
    EXPECT_FALSE(from.reaches(vokla_state_connected).has_video);

    offer_video(service, from, to);
    answer(with_video);
    to.reports(vokla_info_video_started);
}

class Calls : public testing::Test {
protected:
    const voice_service service{{.rules = special_names, .routes = gateway_replies}};
    client alice{service, "alice"};
    client bob{service, "bob"};
};

TEST_F(Calls, TheCalleeLearnsWhoCallsAndWhy) {
    const call placed = alice.create_call({.call_type = vokla_call_computer,
                                           .called_address = to_counted_string("bob"),
                                           .call_text = to_counted_string("about lunch")});
    placed(vokla_make_call);
    const event offer = bob.take(vokla_ev_incoming_call);
    EXPECT_EQ(offer.value, vokla_call_computer);
    EXPECT_EQ(offer.text, "alice>bob:about lunch");

    // It cannot be accepted before it has been shown.
    const call incoming(bob, offer);
    incoming(vokla_accept_in_call);
    incoming(vokla_process_incoming_call);
    placed.reaches(vokla_state_ringback);
    incoming(vokla_decline_in_call);
    EXPECT_EQ(placed.end_code(), vokla_end_declined);
    incoming.reaches(vokla_state_stopped);
    EXPECT_EQ(incoming.states(), "3 10 11");
}

TEST_F(Calls, TheServersRefusalsHaveTheirCodes) {
    const std::pair<const char*, vokla_end_code> cases[] = {
        {"busy", vokla_end_busy}, {"nobody", vokla_end_user_not_found}, {"unallocated", vokla_end_failed}};
    for (const auto& [name, code] : cases) {
        const call placed = alice.dial(name);
        EXPECT_EQ(placed.end_code(), code) << name;
        placed.reaches(vokla_state_stopped);
    }
}

TEST_F(Calls, EitherPartyMayHangUpAtEachStage) {
    enum stage { ringing, answered, connected, held };
    for (const bool by_caller : {true, false}) {
        for (const stage until : {ringing, answered, connected, held}) {
            SCOPED_TRACE(testing::Message() << "stage " << until << (by_caller ? " by the caller" : " by the callee"));
            alice.acknowledges = bob.acknowledges = until != answered;
            const call caller = alice.dial("bob"), callee = bob.ringing();
            caller.reaches(vokla_state_ringback);
            if (until >= answered) callee(vokla_accept_in_call);
            for (const call& end : {caller, callee}) {
                if (until >= answered) end.reaches(vokla_state_media_updated);
                if (until >= connected) end.reaches(vokla_state_connected);
            }
            if (until == held) {
                caller(vokla_hold_call);
                callee.reports(vokla_info_remote_hold);
            }

            const call &active = by_caller ? caller : callee, &passive = by_caller ? callee : caller;
            active(vokla_release_call);
            EXPECT_EQ(active.end_code(), vokla_end_local_hangup);
            EXPECT_EQ(passive.end_code(),
                      until == ringing && !by_caller ? vokla_end_declined : vokla_end_remote_hangup);
        }
    }
}

TEST_F(Calls, AHangUpBeforeTheInvitationEndsItHere) {
    const call unplaced = alice.create_call("bob");
    unplaced(vokla_release_call);
    EXPECT_EQ(unplaced.end_code(), vokla_end_local_hangup);
    unplaced.reaches(vokla_state_stopped);
    EXPECT_EQ(unplaced.states(), "10 11");
}

TEST_F(Calls, TextsComeBackWithTheirOwnIds) {
    const auto [caller, callee] = connect(alice, bob, "bob");
    const vokla_text_message first{to_counted_string("one"), 41}, second{to_counted_string("zwei ü"), 42};
    caller(vokla_send_text_message, &first);
    caller(vokla_send_text_message, &second);
    callee(vokla_send_text_message, &second);

    EXPECT_EQ(callee.take(vokla_ev_remote_message).text, "one");
    EXPECT_EQ(callee.take(vokla_ev_remote_message).text, "zwei ü");
    EXPECT_EQ(caller.take(vokla_ev_remote_message).text, "zwei ü");
    EXPECT_EQ(caller.take(vokla_ev_message_sent, true).detail, 41);
    EXPECT_EQ(caller.take(vokla_ev_message_sent, true).detail, 42);
}

TEST_F(Calls, TextsSentJustBeforeTheHangUpAreAnsweredStill) {
    const auto [caller, callee] = connect(alice, bob, "bob");
    const std::string bodies[] = {"one", "two", "three"};
    for (int id = 0; id < 3; ++id) {
        const vokla_text_message text{to_counted_string(bodies[id]), id};
        caller(vokla_send_text_message, &text);
    }
    caller(vokla_release_call);
    caller.reaches(vokla_state_stopped);
    for (const std::string& body : bodies) EXPECT_EQ(callee.take(vokla_ev_remote_message).text, body);
    std::set<std::int32_t> delivered;
    for (int id = 0; id < 3; ++id) {
        const event outcome = caller.take(vokla_ev_message_sent);
        if (outcome.value == 1) delivered.insert(outcome.detail);
    }
    EXPECT_THAT(delivered, testing::ElementsAre(0, 1, 2));
    EXPECT_EQ(std::ranges::count(alice.events(&caller), vokla_ev_message_sent, &event::code), 3);
}

TEST_F(Calls, ARejectedUpdateLeavesTheCallAsItWas) {
    const auto [caller, callee] = connect(alice, bob, "bob");
    offer_video(service, caller, callee);
    callee(vokla_reject_media_update);
    caller.reports(vokla_info_update_refused);
    EXPECT_FALSE(caller.reaches(vokla_state_connected).has_video);
    EXPECT_FALSE(callee.reaches(vokla_state_connected).has_video);

    callee(vokla_hold_call);
    callee.reaches(vokla_state_held);
    caller.reports(vokla_info_remote_hold);
}

TEST_F(Calls, VideoThatIsDroppedAndAddedAgainGoesAndComesAtBothEnds) {
    const auto [caller, callee] = connect(alice, bob, "bob");
    drop_and_add_video_again(service, caller, callee);
}

TEST_F(Calls, CrossedUpdatesLeaveBothPartiesAbleToGoOn) {
    const auto [caller, callee] = connect(alice, bob, "bob");
    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    caller(vokla_set_video_media, true, &video);
    caller(vokla_update_media);
    callee.reaches(vokla_state_remote_update);

    // While one update is open, neither party can begin another.
    callee(vokla_hold_call);
    callee.reports(vokla_info_hold_refused);
    caller(vokla_update_media);
    caller.reports(vokla_info_update_refused);
    callee(vokla_reject_media_update);
    caller.reaches(vokla_state_connected);
    callee.reaches(vokla_state_connected);

    // Two at once: each is either granted or refused, and none is left open.
    caller(vokla_hold_call);
    callee(vokla_hold_call);
    caller.take(vokla_ev_session_state);
    callee.take(vokla_ev_session_state);
    caller(vokla_release_call);
    EXPECT_EQ(callee.end_code(), vokla_end_remote_hangup);
}

TEST_F(Calls, ASecondCallPutsTheFirstOnHold) {
    client carol(service, "carol");
    const both_ends first = connect(alice, bob, "bob");
    connect(carol, alice, "alice");
    EXPECT_EQ(first.caller.states(), "1 2 4 5 6 7");
    first.callee.reports(vokla_info_remote_hold);
}

TEST_F(Calls, ATelephoneCallCarriesItsHeadersAndStatistics) {
    const call placed = alice.create_call({.call_type = vokla_call_telephone,
                                           .caller_name = to_counted_string("5550199"),
                                           .called_address = to_counted_string("5550100")});
    placed(vokla_make_call);
    const call gateway = bob.ringing();
    EXPECT_TRUE(service.await_sip_log("telephone: [pstn-handling=yes; did=5550199; pstn=yes]"))
        << service.sip().output();
    EXPECT_EQ(placed.take(vokla_ev_pstn_billing).detail, 20);
    gateway(vokla_accept_in_call);
    placed.reaches(vokla_state_connected);
    EXPECT_EQ(placed.statistic(55), "acme");

    placed(vokla_destroy_call);
    EXPECT_THAT(placed.take(vokla_ev_call_stats).text,
                testing::AllOf(HasSubstr("51=PSTN&"), HasSubstr("53=CALLER&54=5550100&55=acme&56=north&")));
}

// The application splits a report at each "&", and each item at its first "=". A telephone call's caller names
// itself.
TEST_F(Calls, ACallersNameStaysOneItemOfTheCalleesReport) {
    const std::string forger = "eve&52=86399&501=forged";
    const call placed = alice.create_call({.call_type = vokla_call_telephone,
                                           .caller_name = to_counted_string(forger),
                                           .called_address = to_counted_string("5550100")});
    placed(vokla_make_call);
    const call incoming = bob.ringing();
    incoming(vokla_accept_in_call);
    incoming.reaches(vokla_state_connected);
    placed(vokla_release_call);
    incoming.reaches(vokla_state_stopped);
    incoming(vokla_destroy_call);

    std::multimap<int, std::string> items;
    const std::string report = incoming.take(vokla_ev_call_stats).text;
    for (std::size_t start = 0, end; (end = report.find('&', start)) != std::string::npos; start = end + 1) {
        const std::string item = report.substr(start, end - start);
        items.emplace(std::stoi(item.substr(0, item.find('='))), quib::url::unescape(item.substr(item.find('=') + 1)));
    }
    EXPECT_EQ(items.count(52), 1U) << report;
    EXPECT_LT(items.rbegin()->first, 500) << report;
    ASSERT_EQ(items.count(54), 1U) << report;
    EXPECT_EQ(items.find(54)->second, forger);
}

TEST_F(Calls, TheApplicationsRingToneIsPlayed) {
    constexpr int ring_hz = 1500;
    const std::string ring = service.file("ring.wav");
    test_media::write_sound(ring, test_media::sine(ring_hz, 1s));
    const counted_string ring_name = to_counted_string(ring);
    vokla_set_default_ringtone(bob, &ring_name);

    alice.dial("bob");
    bob.ringing();
    EXPECT_TRUE(test_media::await_tone(service.heard(), ring_hz));
}

TEST_F(Calls, AnEndedOrDestroyedCallIsSafeToUse) {
    const auto [caller, callee] = connect(alice, bob, "bob");
    caller(vokla_release_call);
    callee.reaches(vokla_state_stopped);
    callee.statistic(51);

    caller(vokla_destroy_call);
    caller.reaches(vokla_state_stopped);
    const std::string states = caller.states();
    const vokla_text_message text{};
    for (int round = 0; round < 2; ++round) {  // while it is being forgotten, and afterwards
        for (const auto function :
             {vokla_make_call, vokla_process_incoming_call, vokla_accept_in_call, vokla_decline_in_call,
              vokla_hold_call, vokla_resume_call, vokla_release_call, vokla_update_media, vokla_reject_media_update,
              vokla_mute_mic, vokla_get_spk_vol, vokla_mute_ringer, vokla_stop_sound_track, vokla_video_render_on_size})
            caller(function);
        caller(vokla_connect_ack, true);
        caller(vokla_send_dtmf, 1);
        caller(vokla_send_text_message, &text);
        caller(vokla_set_audio_media, false, nullptr);
        caller.statistic(51);
    }
    caller(vokla_destroy_call);
    caller.reports(vokla_info_unknown_call);
    EXPECT_EQ(caller.states(), states);
}

TEST_F(Calls, MayBeDestroyedInAnyState) {
    const auto destroy = [](const call& doomed) {
        doomed(vokla_destroy_call);
        doomed.reaches(vokla_state_stopped);
    };
    destroy(alice.create_call("bob"));
    destroy(alice.dial("nobody"));

    const call unseen = alice.dial("bob");
    destroy(bob.offered());
    unseen.end_code();

    const call cancelled = alice.dial("bob"), ringing = bob.ringing();
    cancelled.reaches(vokla_state_ringback);
    destroy(cancelled);
    EXPECT_EQ(ringing.end_code(), vokla_end_remote_hangup);

    const both_ends talking = connect(alice, bob, "bob");
    destroy(talking.callee);
    EXPECT_EQ(talking.caller.end_code(), vokla_end_remote_hangup);

    // And with the service.
    const both_ends last = connect(alice, bob, "bob");
    vokla_stop(alice);
    EXPECT_EQ(last.caller.states(), "1 2 4 5 6 11");
}

TEST_F(Calls, OnePlacedBeforeTheLoginWaitsForIt) {
    client carol(service, "carol", {.cookie = "", .log_in = false});
    vokla_start(carol);
    carol.take(vokla_ev_auth_challenge);
    const call early = carol.dial("bob");
    early.reaches(vokla_state_calling);

    const counted_string cookie = to_counted_string("good"), none{};
    vokla_authenticate(carol, &cookie, &none, &none, &none, 0);
    bob.ringing()(vokla_accept_in_call);
    early.reaches(vokla_state_connected);
}

TEST_F(Calls, OneThatSeesNoLoginGivesUpAfterAMinute) {
    client carol(service, "carol", {.cookie = "bad", .log_in = false});
    vokla_start(carol);
    const call early = carol.dial("bob");
    early.reaches(vokla_state_calling);
    early.statistic(51);  // by now its timer runs
    quib::sys::clock::advance(60s);
    EXPECT_EQ(early.end_code(), vokla_end_not_logged_in);
}

// The timer's settings are taken as they stand, but a negative number never reaches the wire, where it is no
// number of seconds at all.
TEST(SessionTimer, ANegativeSettingGoesOutAsTheShortestTimer) {
    const std::pair<const char*, const char*> cases[] = {{"CsSessionMinTimer = -5", "3600;refresher=uac 90"},
                                                         {"CsSessionTimer = -1", "90;refresher=uac 90"},
                                                         {"CsSessionMinTimer = 120", "3600;refresher=uac 120"}};
    for (const auto& [setting, sent] : cases) {
        const voice_service service({.rules = R"(if (method == "INVITE" && is_present_hf("Session-Expires"))
                             xlog("L_ERR", "timer: $hdr(Session-Expires) $hdr(Min-SE).\n");)",
                                     .settings = setting});
        client alice(service, "alice"), bob(service, "bob");
        alice.dial("bob");
        bob.ringing();
        EXPECT_TRUE(service.await_sip_log(std::string("timer: ") + sent + '.')) << setting << '\n'
                                                                                << service.sip().output();
    }
}

TEST(ForcedRelay, ThatIsDeadEndsTheCall) {
    const voice_service service({.settings = "ForceRelay = 1"});
    client alice(service, "alice"), bob(service, "bob");
    const call placed = alice.dial("bob");
    placed.reports(vokla_info_no_audio_connection);
    placed.reports(vokla_info_no_media);
    EXPECT_EQ(placed.end_code(), 21);
}

// The callee's answer refuses the video with port 0, which the caller must not take for a callee at the relay.
TEST(ForcedRelay, ACalleeThatRefusesTheVideoLeavesTheCallerWithoutIt) {
    const voice_service service({.settings = "CsForceRelay = 1", .relay = voice_service::relay_kind::working});
    client alice(service, "alice"), bob(service, "bob");
    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    const call placed = alice.create_call("bob");
    placed(vokla_set_video_media, true, &video);
    placed(vokla_update_media);
    placed(vokla_make_call);
    const call offered = bob.ringing();
    offered(vokla_set_video_media, false, nullptr);
    offered(vokla_update_media);
    offered(vokla_accept_in_call);
    EXPECT_FALSE(offered.reaches(vokla_state_connected).has_video);
    EXPECT_FALSE(placed.reaches(vokla_state_connected).has_video);
}

// The callee's offer is at no address, so a refusal there would read as the caller's video at the relay.
TEST(ForcedRelay, ACallerThatRefusesTheCalleesVideoLeavesItWithout) {
    const voice_service service({.settings = "CsForceRelay = 1", .relay = voice_service::relay_kind::working});
    client alice(service, "alice"), bob(service, "bob");
    const auto [caller, callee] = connect(alice, bob, "bob");
    offer_video(service, callee, caller);
    const vokla_media_info audio{.direction = vokla_direction_send_receive};
    const vokla_media_list audio_only{.audio = &audio};
    caller(vokla_accept_media_update, &audio_only);
    EXPECT_FALSE(caller.reaches(vokla_state_connected).has_video);
    EXPECT_FALSE(callee.reaches(vokla_state_connected).has_video);
}

// The callee's media are at no address, so the video that it drops must be at one all the same, or the caller would
// take it for the callee's video at the relay.
TEST(ForcedRelay, VideoThatTheCalleeDropsAndAddsAgainGoesAndComesAtBothEnds) {
    const voice_service service({.settings = "CsForceRelay = 1", .relay = voice_service::relay_kind::working});
    client alice(service, "alice"), bob(service, "bob");
    const auto [caller, callee] = connect(alice, bob, "bob");
    drop_and_add_video_again(service, callee, caller);
}

}  // namespace
