// How soon the sound begins after the answer, between two phones of ours on a clean network.
#include <gmock/gmock.h>

#include <chrono>

#include "call_fixture/client.h"
#include "test_support/log_capture.h"

using namespace call_fixture;

namespace {

using steady = std::chrono::steady_clock;

/// When the client's sound last started.
client::options stamping(std::atomic<steady::time_point>& started) {
    return {.on_event = [&started](vokla_service*, const event& seen) {
        if (seen.code == vokla_ev_session_info && seen.value == vokla_info_audio_started) started = steady::now();
    }};
}

// The caller checks as soon as the answer brings the callee's candidates, and the callee learns the caller's only
// from the acknowledgement, which comes later. Time is judged in the checks' own terms, which a busy machine does not
// change: the sound must start before either end has had to repeat a check, 500 ms after its first. Every call's delay
// is recorded beside the test's result.
TEST(FirstWords, AreHeardWithTheFirstChecksInEveryCall) {
    constexpr int calls = 20;
    const test_support::log_capture log;
    const voice_service service;
    std::atomic<steady::time_point> caller_started, callee_started;
    client alice{service, "alice", stamping(caller_started)};
    client bob{service, "bob", stamping(callee_started)};
    std::string delays;
    for (int round = 0; round < calls; ++round) {
        const int retries = log.count("retrycnt="), unanswered = log.count("GetRemoteConnFail");
        const call placed = alice.dial("bob");
        const call incoming = bob.ringing();
        placed.reaches(vokla_state_ringback);
        const steady::time_point answered = steady::now();
        incoming(vokla_accept_in_call);
        placed.reports(vokla_info_audio_started);
        incoming.reports(vokla_info_audio_started);
        const int retried = log.count("retrycnt=") - retries;
        EXPECT_EQ(retried, 0) << "in call " << round;
        EXPECT_EQ(log.count("GetRemoteConnFail"), unanswered) << "in call " << round;

        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(caller_started.load(), callee_started.load()) - answered);
        delays += std::to_string(delay.count()) + ' ';
        placed(vokla_release_call);
        placed.reaches(vokla_state_stopped);
        incoming.reaches(vokla_state_stopped);
        placed(vokla_destroy_call);
        incoming(vokla_destroy_call);
        alice.forget();
        bob.forget();
    }
    testing::Test::RecordProperty("milliseconds_from_answer_to_sound", delays);
    std::printf("from the answer to the sound at both ends, in ms: %s\n", delays.c_str());
}

}  // namespace
