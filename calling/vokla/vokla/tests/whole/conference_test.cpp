/*
 * Runs conferences held by one client against guests, softphones and the far end of the
 * conference's own leg. The fixture gives each test a fresh service with a host and a bridge;
 * open() places the vokla_call_conference call and answers it at the bridge, and join() then
 * brings a guest in. The tests act on either end and check end codes, the sequence of states,
 * statistics and recorded sound. Progress arrives as events, so a test waits for a state before it
 * relies on it.
 */
#include <gmock/gmock.h>

#include "call_fixture/client.h"
#include "quib/sys/clock.h"
#include "test_media/sound.h"
#include "test_support/files.h"
#include "test_support/waiting.h"

using namespace call_fixture;
using namespace std::chrono_literals;
using namespace test_media;

namespace {

// The server marks calls to the host as meant for its conference, with a code that depends on the caller.
constexpr auto mark_callers = R"(
    if (method == "INVITE" && $tU == "host" && !is_present_hf("O-Need-Token")) {
        if ($fU == "stranger") { append_hf("O-Conf-Info: conf-id=000000\r\n"); } else { append_hf("O-Conf-Info: conf-id=271828\r\n"); }
    })";

class Conference : public testing::Test {
protected:
    /// A conference whose own leg has been answered, and the far end of that leg.
    both_ends open() {
        // Braced initialisers run left to right, so the host has dialled before the bridge waits
        // for the ringing.
        const both_ends ends{host.dial("bridge", vokla_call_conference), bridge.ringing()};
        ends.caller.reaches(vokla_state_ringback);
        ends.callee(vokla_accept_in_call);
        ends.caller.reaches(vokla_state_connected);
        ends.callee.reaches(vokla_state_connected);
        return ends;
    }

    // Needs open() first: nothing here accepts the guest's call for the host, so it connects only
    // because the conference takes it in.
    static call join(client& guest) {
        const call joined = guest.dial("host");
        joined.reaches(vokla_state_connected);
        return joined;
    }

    // The code in the settings must equal the one mark_callers gives to everyone but the stranger,
    // or the guests would come as ordinary calls. Declared first, the service outlives both
    // clients.
    const voice_service service{{.rules = mark_callers, .settings = "CsConferenceCode = 271828"}};
    client host{service, "host"};
    client bridge{service, "bridge"};
};

// Polls until the last 500 ms hold every tone in others, then looks for own in that same stretch.
// So own can be any tone that must be absent, not just the speaker's: for bob it is 700 at first,
// and 1500 once the stranger's call is accepted.
testing::AssertionResult hears_only(const std::string& speaker, std::initializer_list<int> others, int own) {
    sound end;
    const bool heard = test_support::eventually([&] {
        end = last(read_sound(speaker), 500ms);
        return std::ranges::all_of(others, [&](int tone) { return has_tone(end, tone); });
    });
    if (!heard) return testing::AssertionFailure() << speaker << " lacks a voice";
    return has_tone(end, own) ? testing::AssertionFailure() << speaker << " has its own voice"
                              : testing::AssertionSuccess();
}

TEST_F(Conference, EachPartyHearsTheOthersAndNotItself) {
    constexpr int bobs_tone = 700, carols_tone = 1100, strangers_tone = 1500;
    const both_ends ends = open();
    // The leg's far end shares this process's devices.
    ends.callee(vokla_mute_spk);
    ends.callee(vokla_mute_mic);
    softphone bob(service, "bob", bobs_tone), carol(service, "carol", carols_tone),
        stranger(service, "stranger", strangers_tone);
    bob.tell("call host");
    carol.tell("call host");
    EXPECT_TRUE(hears_only(bob.heard(), {own_tone, carols_tone}, bobs_tone));
    EXPECT_TRUE(hears_only(carol.heard(), {own_tone, bobs_tone}, carols_tone));
    EXPECT_TRUE(hears_only(service.heard(), {bobs_tone, carols_tone}, own_tone));

    // A wrong code makes an ordinary call, which stays out of the mix even when it is accepted.
    stranger.tell("call host");
    const event offer = host.take(vokla_ev_incoming_call);
    // Bob and Carol called earlier, so the name shows that this offer is not one of theirs.
    EXPECT_THAT(offer.text, testing::StartsWith("stranger>"));
    const call ordinary(host, offer);
    ordinary(vokla_process_incoming_call);
    ordinary(vokla_accept_in_call);
    EXPECT_TRUE(hears_only(service.heard(), {strangers_tone}, own_tone));
    EXPECT_TRUE(hears_only(stranger.heard(), {own_tone}, bobs_tone));
    EXPECT_TRUE(hears_only(bob.heard(), {own_tone, carols_tone}, strangers_tone));

    // Releasing the conference's own leg ends it for the guests too, though nothing is sent to
    // their calls one by one here.
    ends.caller(vokla_release_call);
    bob.expect("end code 4 ");
    carol.expect("end code 4 ");
    EXPECT_EQ(ends.caller.end_code(), vokla_end_local_hangup);
    ends.caller.reaches(vokla_state_stopped);
    EXPECT_EQ(ends.caller.statistic(51), "CONF");
    EXPECT_EQ(ends.caller.states(), "1 1 2 4 5 6 10 11");
}

TEST_F(Conference, EndsWithItsLeg) {
    client guest(service, "guest");
    const both_ends ends = open();
    const call joined = join(guest);

    ends.callee(vokla_release_call);
    EXPECT_EQ(joined.end_code(), vokla_end_remote_hangup);
    // Only the caller's end code tells this from a release by the host; the states below are the
    // same in both cases.
    EXPECT_EQ(ends.caller.end_code(), vokla_end_remote_hangup);
    ends.caller.reaches(vokla_state_stopped);
    EXPECT_EQ(ends.caller.statistic(51), "CONF");
    EXPECT_EQ(ends.caller.states(), "1 1 2 4 5 6 10 11");
}

TEST_F(Conference, TheApplicationAnswersTheOffersOfTheLegsFarEnd) {
    const both_ends ends = open();
    const std::string seen = service.file("seen.y4m");
    const vokla_media_info video = recorded_video(seen);
    // Runs twice on the same leg, refused first and accepted next, so a refusal must leave the leg
    // fit for another offer.
    const auto offer_video = [&] {
        ends.callee(vokla_set_video_media, true, &video);
        ends.callee(vokla_update_media);
        EXPECT_TRUE(ends.caller.reaches(vokla_state_remote_update).has_video);
    };

    offer_video();
    ends.caller(vokla_reject_media_update);
    ends.callee.reports(vokla_info_update_refused);
    EXPECT_FALSE(ends.callee.reaches(vokla_state_connected).has_video);
    EXPECT_FALSE(ends.caller.reaches(vokla_state_connected).has_video);

    offer_video();
    const vokla_media_info audio{.direction = vokla_direction_send_receive};
    const vokla_media_list accepted{.audio = &audio, .video = &video};
    ends.caller(vokla_accept_media_update, &accepted);
    // The change waits for its acknowledgement, which the client gives by itself.
    EXPECT_TRUE(ends.caller.reaches(vokla_state_connected).has_video);
    EXPECT_TRUE(ends.callee.reaches(vokla_state_connected).has_video);
}

TEST_F(Conference, ATextFailsAtOnce) {
    const both_ends ends = open();
    // Used while the leg is connected and again after it has stopped; the distinct ids, which come
    // back in detail, tie each failure to its own message.
    const auto refused = [&](std::int32_t id) {
        const vokla_text_message text{to_counted_string("hi"), id};
        ends.caller(vokla_send_text_message, &text);
        EXPECT_EQ(ends.caller.take(vokla_ev_message_sent, false).detail, id);
    };
    refused(5);
    ends.caller(vokla_release_call);
    ends.caller.reaches(vokla_state_stopped);
    refused(6);
}

TEST_F(Conference, ACallerWhoLeavesIsLetGoWhileItGoesOn) {
    client guest(service, "guest");
    const both_ends ends = open();
    const auto come_and_go = [&] {
        const call joined = join(guest);
        joined(vokla_release_call);
        joined.reaches(vokla_state_stopped);
        joined(vokla_destroy_call);
    };
    come_and_go();  // the libraries below keep a few things for the whole process
    // Counted after one complete visit, so that what stays for good is already included. One
    // thread left behind per caller would put the later count five above this one.
    const int threads = test_support::running_threads();
    for (int caller = 0; caller < 5; ++caller) come_and_go();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::running_threads() <= threads; }));

    ends.caller(vokla_release_call);
    ends.caller.reaches(vokla_state_stopped);
    EXPECT_EQ(ends.caller.statistic(504), "TRUE");
}

TEST_F(Conference, ReleasedBeforeItIsConnectedItEndsAsACallDoes) {
    const call unplaced = host.create_call("bridge", vokla_call_conference);
    // A conference counts its duration from its creation, on the clock that times a call's.
    quib::sys::clock::advance(5s);
    unplaced(vokla_release_call);
    EXPECT_EQ(unplaced.end_code(), vokla_end_local_hangup);
    // The pattern matches the whole pair: (^|&) keeps out 152=5, and the closing & keeps out
    // 52=50. The 5 is the advance above, in seconds.
    EXPECT_THAT(host.statistics(), testing::ContainsRegex("(^|&)52=5&"));
    unplaced.reaches(vokla_state_stopped);
    EXPECT_EQ(unplaced.states(), "1 10 11");
    unplaced(vokla_destroy_call);

    const call ringing = host.dial("bridge", vokla_call_conference), leg = bridge.ringing();
    ringing.reaches(vokla_state_ringback);
    ringing(vokla_release_call);
    EXPECT_EQ(ringing.end_code(), vokla_end_local_hangup);
    ringing.reaches(vokla_state_stopped);
    // With no answer, 5 and 6 are missing from the 1 1 2 4 5 6 10 11 of a connected conference.
    // The unplaced one above was never dialled and shows just 1 10 11.
    EXPECT_EQ(ringing.states(), "1 1 2 4 10 11");
    EXPECT_EQ(leg.end_code(), vokla_end_remote_hangup);
    ringing(vokla_destroy_call);
}

TEST_F(Conference, MayBeReleasedOrDestroyedInAnyState) {
    const call unplaced = host.create_call("bridge", vokla_call_conference);
    unplaced(vokla_release_call);
    EXPECT_EQ(unplaced.end_code(), vokla_end_local_hangup);
    unplaced(vokla_destroy_call);

    const call ringing = host.dial("bridge", vokla_call_conference), leg = bridge.ringing();
    ringing.reaches(vokla_state_ringback);
    // Still empty before the answer; the tests that expect CONF read it after the call has
    // stopped.
    EXPECT_EQ(ringing.statistic(51), "");
    // No release comes first, so destroying the call must itself hang up on the bridge.
    ringing(vokla_destroy_call);
    EXPECT_EQ(leg.end_code(), vokla_end_remote_hangup);

    client guest(service, "guest");
    // Destroying alone and releasing just before must look the same to the guest and the bridge.
    // Both clients serve again in the second round, so the first must leave them able to call.
    for (const bool release_first : {false, true}) {
        const both_ends ends = open();
        const call joined = join(guest);
        if (release_first) ends.caller(vokla_release_call);
        ends.caller(vokla_destroy_call);
        EXPECT_EQ(joined.end_code(), vokla_end_remote_hangup);
        EXPECT_EQ(ends.callee.end_code(), vokla_end_remote_hangup);
    }

    open();
    join(guest);
    // Stops the host while the conference and its guest are still connected, with no release or
    // destroy before it.
    vokla_stop(host);
}

}  // namespace
