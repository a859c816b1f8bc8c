// Many calls between two applications in this process, while the SIP server is killed and started again.
#include <gmock/gmock.h>

#include <chrono>
#include <iostream>

#include "call_fixture/client.h"
#include "quib/sys/clock.h"
#include "usage.h"

using namespace call_fixture;
using namespace std::chrono_literals;

namespace {

constexpr int total_calls = 500;
/// The server dies during every so many calls.
constexpr int calls_per_crash = 100;
/// Those before the first measurement. The first login after a crash makes threads and sockets that then stay.
constexpr int warm_up_calls = calls_per_crash + 10;

int count(const std::vector<event>& events, vokla_event_code code, std::optional<std::int32_t> value = {}) {
    return static_cast<int>(std::ranges::count_if(
        events, [&](const event& each) { return each.code == code && each.value == value.value_or(each.value); }));
}

/// Waits for the end of a call that has been released, destroys it and checks that each report came once.
void expect_one_ending(client& owner, const call& ended, std::optional<vokla_end_code> expected = {}) {
    const std::int32_t code = ended.end_code();
    if (expected) {
        EXPECT_EQ(code, *expected);
    }
    ended.reaches(vokla_state_stopped);
    ended.take(vokla_ev_call_stats);
    ended(vokla_destroy_call);
    // After two round trips a call that is being destroyed has made its last report.
    owner.statistics();
    owner.statistics();
    const std::vector<event> events = owner.events(&ended);
    EXPECT_EQ(count(events, vokla_ev_session_state, vokla_state_disconnected), 1) << ended.states();
    EXPECT_EQ(count(events, vokla_ev_session_state, vokla_state_stopped), 1) << ended.states();
    EXPECT_EQ(count(events, vokla_ev_call_stats), 1);
}

/// Lets time run until the client has logged in again.
[[nodiscard]] bool logs_in_again(const client& owner) {
    return test_support::eventually([&] {
        quib::sys::clock::advance(1s);
        return count(owner.events(), vokla_ev_service_status, vokla_status_logged_in) > 0;
    });
}

TEST(Soak, EveryCallEndsOnceWhileTheServerComesAndGoes) {
    voice_service service;
    client alice(service, "alice"), bob(service, "bob");
    std::optional<soak::usage> warm;
    int crashes = 0;
    const auto began = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    for (int number = 1; number <= total_calls; ++number) {
        SCOPED_TRACE(number);
        alice.forget();
        bob.forget();
        const auto [caller, callee] = connect(alice, bob, "bob");
        const bool crash = number % calls_per_crash == 0;
        if (crash) {
            // Neither end may hear of the other's hang-up now, so each hangs up itself.
            service.sip().restart();
            ++crashes;
            caller(vokla_release_call);
            callee(vokla_release_call);
            expect_one_ending(alice, caller);
            expect_one_ending(bob, callee);
            ASSERT_TRUE(logs_in_again(alice)) << alice.history();
            ASSERT_TRUE(logs_in_again(bob)) << bob.history();
            std::cout << number << " calls after " << seconds() << " s" << std::endl;
        } else {
            const bool by_caller = number % 2;
            (by_caller ? caller : callee)(vokla_release_call);
            expect_one_ending(alice, caller, by_caller ? vokla_end_local_hangup : vokla_end_remote_hangup);
            expect_one_ending(bob, callee, by_caller ? vokla_end_remote_hangup : vokla_end_local_hangup);
        }
        if (HasFailure()) return;
        if (number == warm_up_calls) warm.emplace();
    }
    std::cout << total_calls << " calls, " << crashes << " server crashes, in " << seconds() << " s\n";
    soak::expect_flat(*warm);
}

}  // namespace
