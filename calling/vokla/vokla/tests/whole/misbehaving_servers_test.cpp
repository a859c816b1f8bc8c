// The library against a SIP server behind a peer that falls silent or cuts: every wait ends, and stopping is quick.
#include <gmock/gmock.h>

#include "call_fixture/client.h"
#include "fake_sip/sip_server.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "quib/sys/clock.h"
#include "test_support/log_capture.h"

using namespace call_fixture;
using namespace std::chrono_literals;
using namespace test_support;
using quib::sys::clock;

namespace {

class MisbehavingServer : public testing::Test {
protected:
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
    const log_capture log;
};

TEST_F(MisbehavingServer, ACallThatASilentServerNeverAnswersEndsUnansweredWithinHalfAMinute) {
    client alice(service, "alice");
    peer.goSilent();
    const call placed = alice.dial("bob");
    ASSERT_TRUE(log.await("-> [state::wait_for_allocation_info]"));

    clock::advance(30s);
    EXPECT_EQ(placed.end_code(), vokla_end_timeout);
    placed.reaches(vokla_state_stopped);
    EXPECT_EQ(placed.states(), "1 10 11");
    stop_at_once(alice);
}

}  // namespace
