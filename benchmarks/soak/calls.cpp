// Many calls between two applications in this process, while the SIP server, the STUN server and the media relay are
// killed and started again.
#include <gmock/gmock.h>

#include <chrono>
#include <iostream>

#include "call_fixture/client.h"
#include "quib/sys/clock.h"
#include "usage.h"

using namespace call_fixture;
using namespace std::chrono_literals;

namespace {

using media_server = voice_service::media_server;

constexpr int total_calls = 500;
/// The SIP server dies during every so many calls.
constexpr int calls_per_crash = 100;
/// And the STUN server and the relay during every so many others. No two of the three meet within the run.
constexpr int calls_per_stun_crash = 70;
constexpr int calls_per_relay_crash = 45;
/// Those before the first measurement. The first login after a crash makes threads and sockets that then stay.
constexpr int warm_up_calls = calls_per_crash + 10;
/// How long a call lasts without its media server: past a keep-alive of every channel, which then meets a closed port.
constexpr auto media_outage = 30s;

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

/// One end hangs up, and each hears of it as such.
void hang_up(client& calling, const call& caller, client& called, const call& callee, bool by_caller) {
    (by_caller ? caller : callee)(vokla_release_call);
    expect_one_ending(calling, caller, by_caller ? vokla_end_local_hangup : vokla_end_remote_hangup);
    expect_one_ending(called, callee, by_caller ? vokla_end_remote_hangup : vokla_end_local_hangup);
}

/// The media server that dies during this call, if one does.
std::optional<media_server> dying_media_server(int number) {
    if (number % calls_per_stun_crash == 0) return media_server::stun;
    if (number % calls_per_relay_crash == 0) return media_server::relay;
    return {};
}

/// Whether the server has been asked anything since it was started.
bool was_used(const voice_service& service, media_server which) {
    return which == media_server::stun ? service.stun().requests() > 0 : !service.relay().requests().empty();
}

/// Lets the clock run for so long, a second at a time, while each client's service keeps up with it.
void let_time_pass(std::chrono::seconds length, const client& one, const client& other) {
    for (auto passed = 0s; passed < length; passed += 1s) {
        quib::sys::clock::advance(1s);
        one.statistics();
        other.statistics();
    }
}

/// Lets time run until the client has logged in again.
[[nodiscard]] bool logs_in_again(const client& owner) {
    return test_support::eventually([&] {
        quib::sys::clock::advance(1s);
        return count(owner.events(), vokla_ev_service_status, vokla_status_logged_in) > 0;
    });
}

TEST(Soak, EveryCallEndsOnceWhileTheServerComesAndGoes) {
    voice_service service({.relay = voice_service::relay_kind::working});
    client alice(service, "alice"), bob(service, "bob");
    std::optional<soak::usage> warm;
    int crashes = 0, stun_crashes = 0, relay_crashes = 0;
    const auto began = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    for (int number = 1; number <= total_calls; ++number) {
        SCOPED_TRACE(number);
        alice.forget();
        bob.forget();
        const auto [caller, callee] = connect(alice, bob, "bob");
        // A server that came back at the end of the last call serves this one.
        if (const auto restarted = number > 1 ? dying_media_server(number - 1) : std::nullopt) {
            EXPECT_TRUE(was_used(service, *restarted)) << "the server that came back was not asked";
        }
        const bool crash = number % calls_per_crash == 0;
        const auto media_crash = dying_media_server(number);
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
        } else if (media_crash) {
            // A call that is connected needs neither server again: a relayed channel that loses its relay is only
            // no longer connected, the media network stays connected, and nothing ends a call for want of media.
            const std::string caller_states = caller.states(), callee_states = callee.states();
            service.stop(*media_crash);
            ++(*media_crash == media_server::stun ? stun_crashes : relay_crashes);
            let_time_pass(media_outage, alice, bob);
            EXPECT_EQ(caller.states(), caller_states) << "while the server was down";
            EXPECT_EQ(callee.states(), callee_states) << "while the server was down";
            hang_up(alice, caller, bob, callee, number % 2);
            service.start(*media_crash);
        } else {
            hang_up(alice, caller, bob, callee, number % 2);
        }
        if (HasFailure()) return;
        if (number == warm_up_calls) warm.emplace();
    }
    std::cout << total_calls << " calls, with " << crashes << " SIP server, " << stun_crashes << " STUN server and "
              << relay_crashes << " relay crashes, in " << seconds() << " s\n";
    soak::expect_flat(*warm);
}

}  // namespace
