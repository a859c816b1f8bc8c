// Calls between the example softphone and a stock phone that knows nothing of checks, across an Internet of their own
// with NATs in the way.
#include <gmock/gmock.h>

#include <optional>

#include "call_fixture/voice_service.h"
#include "test_media/baresip.h"
#include "test_media/sound.h"
#include "test_support/network_namespace.h"

using namespace call_fixture;
using test_media::baresip;
using test_support::home_network;
using test_support::network_namespace;
using visit = network_namespace::visit;
using strangers = home_network::strangers;

namespace {

const std::string servers = "198.51.100.10";
const std::string other_servers = "198.51.100.11";

struct layout {
    const char* name;
    const char* phones_translation;  ///< that of the stock phone's home; none puts it on the Internet
    const char* ours;                ///< likewise, for the softphone's
    strangers unasked;               ///< at the softphone's router
    bool phone_calls;
};

class ThroughNats : public testing::TestWithParam<layout> {
protected:
    void SetUp() override {
        if (const std::string why = network_namespace::unavailable(); !why.empty()) GTEST_SKIP() << why;
        test_support::make_internet(internet.emplace(), {servers, other_servers});
        phones_home.emplace(*internet, "1", GetParam().phones_translation);
        our_home.emplace(*internet, "2", GetParam().ours, GetParam().unasked);
        {
            const visit there(*internet);
            service.emplace(
                voice_service::options{.rules = plain_phone_rules, .addresses = {{servers, other_servers}}});
        }
        {
            const visit there(phones_home->inside);
            phone.emplace(service->plain_account("plain"), baresip::voice::echo, phones_home->address);
        }
        ASSERT_TRUE(service->await_sip_log("plain is here"));
        const visit there(our_home->inside);
        alice.emplace(*service, "alice", own_tone);
    }

    std::optional<network_namespace> internet;
    std::optional<home_network> phones_home, our_home;
    std::optional<voice_service> service;
    std::optional<baresip> phone;
    std::optional<softphone> alice;
};

// The phone says what it hears, so the softphone's own tone comes back only if sound goes both ways.
TEST_P(ThroughNats, TheSoftphoneAndAStockPhoneHearEachOther) {
    if (GetParam().phone_calls) {
        phone->command("dial", "alice");
        alice->answer();
    } else {
        alice->tell("call plain");
        ASSERT_TRUE(phone->await_event("CALL_ESTABLISHED")) << phone->output();
        alice->expect("state 6:");
    }
    EXPECT_TRUE(test_media::await_tone(alice->heard(), own_tone)) << alice->output();

    alice->tell("hangup");
    alice->expect("state 11:");
    EXPECT_TRUE(alice->quit()) << alice->output();
}

INSTANTIATE_TEST_SUITE_P(
    , ThroughNats,
    testing::Values(
        // Its packets come from its router's address, not from the one it gives.
        layout{"APhoneBehindANatCalls", "masquerade", "", strangers::dropped, true},
        layout{"APhoneBehindANatIsCalled", "masquerade", "", strangers::dropped, false},
        // It sends as soon as it has the answer, which a plain masquerade of ours must not take for a stranger's.
        layout{"APhoneCallsUsBehindAMasquerade", "", "masquerade", strangers::answered, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
