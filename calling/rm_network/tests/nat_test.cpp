// Real NATs: two homes, each behind a router of its own, and an Internet that holds the servers.
#include "fake_media_servers/relay_server.h"
#include "p2p/stun_client.h"
#include "stream.h"
#include "test_support/network_namespace.h"

namespace {

using visit = network_namespace::visit;

const std::string server_address = "198.51.100.10";
const std::string other_server_address = "198.51.100.11";

using home = home_network;

struct nat {
    const char* name;
    const char* translation;
    P2PCENatType type;
    rm_network_channel_kind best_channel;
};

/// An Internet with a STUN server, into which the tests put homes behind routers.
class NatTest : public MediaNetworkTest {
protected:
    void SetUp() override {
        if (const std::string why = network_namespace::unavailable(); !why.empty()) GTEST_SKIP() << why;
        make_internet(internet.emplace(), {server_address, other_server_address});
        stund.emplace(internet->inside({"stund", "-h", server_address, "-a", other_server_address}));
        ASSERT_TRUE(eventually([&] {
            return run_program(internet->inside({"ss", "-uln"})).output.find(other_server_address + ":3479") !=
                   std::string::npos;
        }));
    }

    /// The services' threads, and so their sockets, stay where they were created.
    static stream stream_in(const home& place, bool callee) { return stream_at(place.inside, place.address, callee); }
    static stream stream_at(const network_namespace& place, const std::string& address, bool callee) {
        const visit there(place);
        return stream(create_info(callee, address, server_address, server_address));
    }

    std::optional<network_namespace> internet;
    std::optional<child_process> stund;
};

class RealNat : public NatTest, public testing::WithParamInterface<nat>, IP2PCEStunClientCB {
protected:
    void detect_from(const home& place) {
        const visit there(place.inside);
        bool ok = false;
        client.initialize(place.address, 0, this, ok);
        client.detectNATType(server_address, ok);
    }
    void onStunResult(P2PCENatType type, const std::string& mapped, bool) override { results.put({type, mapped}); }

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

// A plain peer: a phone that knows nothing of checks, nor of the NAT that may stand between it and the Internet.
class PlainPeer : public NatTest {
protected:
    static constexpr std::uint8_t pcmu = 0;
    /// Ours and the phone's, on the Internet.
    const std::string public_address = "198.51.100.20";

    void SetUp() override {
        NatTest::SetUp();
        if (!IsSkipped()) internet->shell("ip addr add " + public_address + "/32 dev lo");
    }

    static udp_socket phone_at(const network_namespace& place, const std::string& address) {
        const visit there(place);
        return udp_socket({address});
    }
    static rm_network::component described(const udp_socket& phone, const std::string& address) {
        return {address, phone.local().port};
    }
    static std::string sound(std::uint16_t sequence) {
        return std::string{'\x80', pcmu, static_cast<char>(sequence >> 8), static_cast<char>(sequence)} +
               "timessrcsound";
    }
    static endpoint where(const rm_network::component& own) { return {own.address, own.port}; }
    /// Ours, as a stream gives it, but with no keep-alive due during the test.
    static tag_rm_network_create_info with_keep_alive(tag_rm_network_create_info info) {
        static constexpr std::array<char, 12> payload{};
        info.keep_alive = {{static_cast<std::int32_t>(payload.size()), payload.data()}, 3'600'000};
        return info;
    }
};

TEST_F(PlainPeer, BehindANatIsHeardWhereItsPacketsComeFrom) {
    const home its(*internet, "1", "masquerade");
    const udp_socket phone = phone_at(its.inside, its.address);
    stream us = stream_at(*internet, public_address, false);
    us.gather();
    us.rtp.connect(described(phone, its.address), {pcmu});
    ASSERT_EQ(us.rtp.statuses.take().first, rm_network_connected);

    for (std::uint16_t sequence = 0; sequence < 3; ++sequence) phone.send(sound(sequence), where(us.rtp_component));
    EXPECT_EQ(us.rtp.packets.take(), sound(2));
    EXPECT_EQ(us.rtp.send(sound(0)), std::ssize(sound(0)));
    const auto heard = phone.receive();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->bytes, sound(0));
    EXPECT_EQ(heard->sender, where(us.rtp_component));
}

// Behind a plain masquerade the peer's first packet, if it came before any of ours, would take the port of our
// media for itself.
TEST_F(PlainPeer, ThatSendsAtOnceIsHeardBehindAMasquerade) {
    const home ours(*internet, "1", "masquerade", home::strangers::answered);
    const std::string phone_address = "198.51.100.30";
    internet->shell("ip addr add " + phone_address + "/32 dev lo");
    const udp_socket phone = phone_at(*internet, phone_address);
    stream us = [&] {
        const visit there(ours.inside);
        return stream(with_keep_alive(create_info(true, ours.address, server_address, server_address)));
    }();
    us.gather();
    ASSERT_EQ(us.rtp_component.address, ours.public_address);
    // The callee answers once it is connected, and the phone sends as soon as it has the answer.
    us.rtp.connect(described(phone, phone_address), {pcmu});
    ASSERT_EQ(us.rtp.statuses.take().first, rm_network_connected);
    phone.send(sound(0), where(us.rtp_component));
    EXPECT_EQ(us.rtp.packets.take(), sound(0));

    EXPECT_EQ(us.rtp.send(sound(1)), std::ssize(sound(1)));
    for (const std::string& expected : {std::string(12, '\0'), sound(1)}) {
        const auto heard = phone.receive();
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->bytes, expected);
        EXPECT_EQ(heard->sender, where(us.rtp_component));
    }
}

}  // namespace
