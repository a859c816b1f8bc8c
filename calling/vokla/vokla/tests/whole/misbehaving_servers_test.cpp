// The library against a SIP server behind a peer that falls silent or cuts: every wait ends, and stopping is quick.
#include <gmock/gmock.h>
#include <malloc.h>

#include <regex>

#include "call_fixture/client.h"
#include "fake_media_servers/bandwidth_server.h"
#include "fake_sip/sip_server.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "quib/sys/clock.h"
#include "scribo/scribo.h"
#include "test_support/log_capture.h"

// The sanitizers replace the allocator, and offer this instead of its statistics.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

using namespace call_fixture;
using namespace std::chrono_literals;
using namespace test_support;
using quib::sys::clock;

namespace {

// Longer than any delay before a new login.
constexpr auto past_any_relogin_delay = 601s;

/// The SIP server behind a peer that falls silent or cuts on command.
class BehindAMisbehavingPeer : public testing::Test {
protected:
    /// The peer cuts the connection on which the server has just accepted a registration.
    void drop_each_registration() {
        server.intercept([this](const fake::sip_message& message) {
            if (message.kind() != "SUBSCRIBE" || !dropping) return false;
            peer.cut(0);
            EXPECT_TRUE(eventually([&] { return peer.open() == 0; }));
            peer.relay();
            return true;
        });
    }

    /// Stops the service, which must not wait for the server, and sees that nothing stays open.
    void stop_at_once(vokla_service* service) {
        const auto began = std::chrono::steady_clock::now();
        vokla_stop(service);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
        EXPECT_TRUE(eventually([&] { return peer.open() == 0; }));
    }

    fake::sip_server server;
    fake::MisbehavingPeer peer{{.server = server.where(), .where = {"127.0.0.1", 0}}};
    const voice_service service{{.sip_port = peer.where().port}};
    std::atomic<bool> dropping = true;
};

class MisbehavingServer : public BehindAMisbehavingPeer {
protected:
    /// The delays before each new login so far, in milliseconds.
    std::vector<int> relogin_delays() const {
        const std::string text = log.text();
        const std::regex delay(R"(\*\*\* the relogin timeout=\[(-?\d+)\])");
        std::vector<int> found;
        for (auto line = std::sregex_iterator(text.begin(), text.end(), delay); line != std::sregex_iterator(); ++line)
            found.push_back(std::stoi((*line)[1]));
        return found;
    }

    const log_capture log;
};

/// Keeps no log, which would grow with every login: it only counts the waits before a new login.
class LoginStorm : public BehindAMisbehavingPeer {
protected:
    LoginStorm() {
        scribo_capture(
            [](scribo_level, const char*, const char*, const char* text, void* user) {
                if (std::string_view(text).starts_with("*** the relogin timeout="))
                    ++*static_cast<std::atomic<int>*>(user);
            },
            &backing_off);
    }
    ~LoginStorm() override { scribo_capture(nullptr, nullptr); }

    /// Lets the server drop so many more registrations, then lets one last, and gives what the heap holds then.
    std::size_t storm(client& user, int registrations) {
        dropping = true;
        server.drop_connections();
        for (int dropped = 1; dropped <= registrations; ++dropped) {
            const int waited = backing_off;
            EXPECT_TRUE(eventually([&] { return backing_off > waited; }));
            dropping = dropped < registrations;
            user.forget();
            clock::advance(past_any_relogin_delay);
        }
        user.take(vokla_ev_account_info);
        return allocated_bytes();
    }

    static std::size_t allocated_bytes() {
        if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
        const struct mallinfo2 heap = mallinfo2();
        return heap.uordblks + heap.hblkhd;
    }

    std::atomic<int> backing_off = 0;
};

TEST_F(MisbehavingServer, ACallThatASilentServerNeverAnswersEndsUnansweredWithinHalfAMinute) {
    client alice(service, "alice");
    const int threads = running_threads();
    peer.goSilent();
    const call placed = alice.dial("bob");
    ASSERT_TRUE(log.await("Sent Allocation Invite message"));

    clock::advance(30s);
    EXPECT_EQ(placed.end_code(), vokla_end_timeout);
    placed.reaches(vokla_state_stopped);
    EXPECT_EQ(placed.states(), "1 10 11");
    placed(vokla_destroy_call);
    EXPECT_TRUE(eventually([&] { return running_threads() <= threads; }));
    stop_at_once(alice);
}

TEST_F(MisbehavingServer, OnlyARegistrationThatLastsEndsTheBackOff) {
    drop_each_registration();
    client alice(service, "alice", {.log_in = false});
    vokla_start(alice);
    constexpr int drops = 4;
    for (int drop = 1; drop <= drops; ++drop) {
        ASSERT_TRUE(log.await("*** the relogin timeout=", drop));
        EXPECT_TRUE(log.contains("*** the relogin attempt=[" + std::to_string(drop) + "]"));
        dropping = drop < drops;
        clock::advance(past_any_relogin_delay);
    }
    EXPECT_THAT(relogin_delays(), testing::Each(testing::Ge(500)));

    // Each registration is reported; from the second failure in a row on, so is the trouble.
    alice.take(vokla_ev_account_info);
    EXPECT_EQ(alice.history(), "1(1) 2 3(0) 1(2) 2 3(0) 1(2) 3(1) 2 3(0) 1(2) 3(1) 2 3(0) 1(2) 3(1) 2 3(0) 1(2) 11");
    EXPECT_EQ(peer.connections(), 1U + drops);

    clock::advance(30s);
    server.drop_connections();
    ASSERT_TRUE(log.await("*** the relogin timeout=", drops + 1));
    EXPECT_EQ(relogin_delays().back(), 10);
    alice.take(vokla_ev_account_info);
    stop_at_once(alice);
}

TEST_F(MisbehavingServer, BehindAProxyTheFirstFailedLoginIsToldAndTriedAgain) {
    const microsocks proxy;
    peer.cut(0);
    client alice(service, "alice",
                 {.proxy = {VOKLA_PROXY_SOCKS5, to_counted_string("127.0.0.1"), proxy.where().port,
                            to_counted_string(""), to_counted_string("")},
                  .log_in = false});
    vokla_start(alice);
    EXPECT_EQ(alice.take(vokla_ev_relogin_status).value, 1);
    ASSERT_TRUE(log.await("*** the relogin timeout="));
    EXPECT_THAT(relogin_delays(), testing::ElementsAre(testing::Ge(500)));

    peer.relay();
    clock::advance(past_any_relogin_delay);
    alice.take(vokla_ev_account_info);
    EXPECT_EQ(alice.history(), "1(1) 3(1) 2 3(0) 1(2) 11");
    EXPECT_EQ(peer.connections(), 2U);
    stop_at_once(alice);
}

TEST_F(MisbehavingServer, ABandwidthServerThatDripsIsGivenUpAfterHalfAMinuteAndStoppingDoesNotWait) {
    client alice(service, "alice");
    // The test goes to the port on which the login went through.
    const fake::bandwidth_server bandwidth({.address = service.address()});
    fake::MisbehavingPeer dripping(
        {.server = endpoint{service.address(), bandwidth.port()}, .where = {service.address(), peer.where().port}});
    dripping.drip(200ms);

    vokla_detect_bandwidth(alice);
    ASSERT_TRUE(log.await("Sent attribute header successfully"));
    clock::advance(30s);
    EXPECT_FALSE(alice.take(vokla_ev_bandwidth_result).value);
    EXPECT_TRUE(eventually([&] { return dripping.open() == 0; }));

    vokla_detect_bandwidth(alice);
    ASSERT_TRUE(log.await("Sent attribute header successfully", 2));
    stop_at_once(alice);
    EXPECT_TRUE(eventually([&] { return dripping.connections() == 2 && dripping.open() == 0; }));
}

// The first logins fill what the service keeps for good; the storm that follows adds nothing.
TEST_F(LoginStorm, KeepsTheMemoryFlatWhileTheServerDropsEachRegistration) {
    drop_each_registration();
    client alice(service, "alice", {.log_in = false});
    vokla_start(alice);
    const std::size_t warm = storm(alice, 100);
    const std::size_t after = storm(alice, 300);
    EXPECT_LT(after, warm + 64 * 1024) << "bytes on the heap after the first logins, and after the storm";
    stop_at_once(alice);
}

}  // namespace
