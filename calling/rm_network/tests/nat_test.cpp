// Real NATs: two homes, each behind a router of its own, and an Internet that holds the servers.
#include "fake_media_servers/relay_server.h"
#include "p2p/stun_client.h"
#include "stream.h"
#include "test_support/network_namespace.h"

namespace {

using visit = network_namespace::visit;

const std::string server_address = "198.51.100.10";
const std::string other_server_address = "198.51.100.11";

struct home {
    home(const network_namespace& internet, const std::string& number, const std::string& translation)
        : address("10.9." + number + ".2"), public_address("203.0." + number + ".2") {
        router.shell("n=" + number + " lan=" + inside.name() + " wan=" + internet.name() + " rule='" + translation +
                     R"('
            ip link add lan type veth peer name eth0 netns $lan
            ip link add wan type veth peer name home$n netns $wan
            ip addr add 10.9.$n.1/24 dev lan; ip link set lan up
            ip addr add 203.0.$n.2/24 dev wan; ip link set wan up
            ip route add default via 203.0.$n.1
            echo 1 > /proc/sys/net/ipv4/ip_forward
            nft "add table ip nat; add chain ip nat out { type nat hook postrouting priority 100; }"
            nft "add rule ip nat out oifname wan $rule"
            # Unless they are dropped, early packets from a peer occupy the very mapping that they are meant for.
            nft "add table ip filter; add chain ip filter in { type filter hook input priority 0; }"
            nft "add rule ip filter in iifname wan drop")");
        inside.shell("ip addr add " + address + "/24 dev eth0; ip link set eth0 up; ip route add default via 10.9." +
                     number + ".1");
        internet.shell("ip addr add 203.0." + number + ".1/24 dev home" + number + "; ip link set home" + number +
                       " up");
    }

    const std::string address;
    const std::string public_address;
    const network_namespace inside;
    const network_namespace router;
};

struct nat {
    const char* name;
    const char* translation;
    P2PCENatType type;
    rm_network_channel_kind best_channel;
};

class RealNat : public MediaNetworkTest, public testing::WithParamInterface<nat>, IP2PCEStunClientCB {
protected:
    void SetUp() override {
        if (const std::string why = network_namespace::unavailable(); !why.empty()) GTEST_SKIP() << why;
        internet.emplace().shell("ip addr add " + server_address + "/32 dev lo; ip addr add " + other_server_address +
                                 "/32 dev lo; echo 1 > /proc/sys/net/ipv4/ip_forward");
        stund.emplace(internet->inside({"stund", "-h", server_address, "-a", other_server_address}));
        ASSERT_TRUE(eventually([&] {
            return run_program(internet->inside({"ss", "-uln"})).output.find(other_server_address + ":3479") !=
                   std::string::npos;
        }));
    }

    void detect_from(const home& place) {
        const visit there(place.inside);
        bool ok = false;
        client.initialize(place.address, 0, this, ok);
        client.detectNATType(server_address, ok);
    }
    void onStunResult(P2PCENatType type, const std::string& mapped, bool) override { results.put({type, mapped}); }

    /// The services' threads, and so their sockets, stay where they were created.
    static stream stream_in(const home& place, bool callee) {
        const visit there(place.inside);
        return stream(create_info(callee, place.address, server_address, server_address));
    }

    std::optional<network_namespace> internet;
    std::optional<child_process> stund;
    mailbox<std::pair<P2PCENatType, std::string>> results;
    P2PCEStunClient client;
};

TEST_P(RealNat, IsRecognised) {
    const home place(*internet, "1", GetParam().translation);
    detect_from(place);
    ASSERT_TRUE(log.await("recd response to test I2"));
    ASSERT_TRUE(eventually([&] { return quib::sys::clock::advance(1600ms), log.contains("detected NAT type"); }));
    EXPECT_THAT(results.take(), testing::Pair(GetParam().type, testing::StartsWith(place.public_address)));
}

TEST_P(RealNat, IsCrossedByTheBestChannelThatItLetsThrough) {
    const home first(*internet, "1", GetParam().translation), second(*internet, "2", GetParam().translation);
    std::optional<fake::relay_server> relay;
    {
        const visit there(*internet);
        configure("CsTurnPortStr=" + std::to_string(relay.emplace(fake::relay_server::options{server_address}).port()));
    }
    stream caller = stream_in(first, false), callee = stream_in(second, true);
    caller.gather();
    callee.gather();
    caller.connect_to(callee);
    callee.connect_to(caller);
    caller.await_active(GetParam().best_channel);
    callee.await_active(GetParam().best_channel);
    const bool relayed = GetParam().best_channel == rm_network_channel_relay_udp;
    if (relayed) {
        // A host and a STUN channel for each of the four services.
        ASSERT_TRUE(
            eventually([&] { return quib::sys::clock::advance(500ms), log.count("ICE detection timed out") == 8; }));
    }
    expect_media_both_ways(caller, callee);
    EXPECT_EQ(relay->forwarded_over_udp(), relayed ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    , RealNat,
    testing::Values(nat{"PortRestricted", "masquerade", PNT_PortRestrictedCone, rm_network_channel_stun},
                    nat{"Symmetric", "masquerade fully-random", PNT_Symmetric, rm_network_channel_relay_udp}),
    [](const auto& info) { return info.param.name; });

}  // namespace
