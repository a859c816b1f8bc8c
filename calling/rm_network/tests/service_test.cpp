/*
 * Drives pairs of media streams, caller and callee, through gathering, connecting and sending,
 * against a STUN server and a relay that run on loopback in the test process. A test first starts
 * the relay if it needs one, then makes a creation record, builds the stream, takes its candidates
 * and connects it to the other end or to a bare UDP socket. Results come back through the streams'
 * mailboxes, while the shared log capture shows steps that no callback reports. Time-outs and
 * keep-alives pass by advancing a test clock, so a wait has to see the awaited timer started
 * before it moves the clock.
 */
#include <ctime>
#include <future>
#include <thread>

#include "brisk/dns.h"
#include "candidates.h"
#include "fake_media_servers/relay_server.h"
#include "fake_media_servers/stun_server.h"
#include "p2p/settings.h"
#include "p2p/stun_client.h"
#include "quib/text.h"
#include "stream.h"
#include "test_support/stock_servers.h"

namespace {

using quib::sys::clock;
using testing::HasSubstr;
using testing::Pair;
using request_type = fake::relay_server::request_type;
using fault = fake::relay_server::fault;

// The order of use matters: `info` names the relay only if `start_relay` ran before it, so a
// record made earlier describes a call without one.
class Service : public MediaNetworkTest {
protected:
    // The streams are locals of the test bodies, so they are gone before the statistics that the
    // caller's record points to.
    ~Service() override { callstat_destroy(statistics); }

    // Overrides the address and token of the options passed in, because the records made by `info`
    // rely on both. The relay's own port goes into the settings, which is how a stream learns it.
    void start_relay(fake::relay_server::options options = {}, const std::string& more_settings = {}) {
        options.address = servers;
        options.token = "relay-token";
        configure("CsTurnPortStr=" + std::to_string(relay.emplace(options).port()) + '\n' + more_settings);
    }
    tag_rm_network_create_info info(bool callee) const {
        // Both branches of the inner conditional are members, so it yields a reference. A
        // temporary string would die at the end of this statement while the record still pointed
        // into it.
        auto record = create_info(callee, callee ? callee_address : caller_address, servers, relay ? servers : nothing);
        // With statistics on the caller alone, whatever `statistic` returns comes from that end,
        // even when both ends run at once.
        record.statistics = callee ? nullptr : statistics;
        return record;
    }
    /// For a call to an end that knows neither checks nor relays.
    tag_rm_network_create_info plain_info(P2PCENatType nat = PNT_None) const {
        auto record = info(false);
        record.remote_profile.ice_version_ = rm_network_no_ice;
        record.local_profile.nat_type_ = nat;
        return record;
    }
    // The component carries no attributes, so the peer offers no candidates and no relay session,
    // just an address and a port.
    static rm_network::component described(const udp_socket& plain) {
        return {plain.local().address, plain.local().port};
    }
    std::string statistic(std::int32_t key) const {
        std::string text;
        callstat_getstat(statistics, key, text);
        return text;
    }

    const std::string nothing;
    const std::string servers = private_loopback_address();
    const std::string caller_address = private_loopback_address();
    const std::string callee_address = private_loopback_address();
    // Declared after `servers`, which it is built from; members are initialised in the order of
    // their declaration.
    const fake::stun_server stun{{servers}};
    std::optional<fake::relay_server> relay;
    const callstat_handle statistics = callstat_create();
};

const auto connected = Pair(rm_network_connected, "");

/// A name server that never answers, until it goes.
class silent_name_server {
public:
    // The lookup owns its share of the counter and of the future, so a thread still inside it may
    // finish after this object is gone. The future is shared because several lookups may wait on
    // it at once.
    silent_name_server() {
        brisk::dns::replace_lookup([asked = asked_, silence = silence_.get_future().share()](const std::string& name) {
            ++*asked;
            silence.wait();
            return brisk::dns::result(brisk::dns::error_info{name});
        });
    }
    silent_name_server(const silent_name_server&) = delete;
    silent_name_server& operator=(const silent_name_server&) = delete;
    // Lookups that are already waiting are released first, then the replacement is withdrawn so
    // that later names do not come here.
    ~silent_name_server() {
        silence_.set_value();
        brisk::dns::replace_lookup({});
    }

    int asked() const { return *asked_; }

private:
    std::promise<void> silence_;
    std::shared_ptr<std::atomic<int>> asked_ = std::make_shared<std::atomic<int>>(0);
};

/// `described` with `candidates` ahead of its own.
rm_network::component with_candidates(const rm_network::component& described,
                                      const std::vector<std::string>& candidates) {
    // Order counts here: a receiver that takes only the first candidates gets the added ones and
    // never reaches the peer's own. Note that `add_entry` takes the value before the name.
    rm_network::component mixed{described.address, described.port};
    for (const std::string& candidate : candidates) mixed.attributes.add_entry(candidate, "candidate");
    for (const auto& [name, value] : described.attributes) mixed.attributes.add_entry(value, name);
    return mixed;
}

TEST_F(Service, WithoutARelayTheEndsConnectDirectly) {
    stream caller(info(false)), callee(info(true));
    // Nothing is connected yet, so the packet is refused with 0 bytes sent, as it is again after
    // the stop below.
    EXPECT_EQ(caller.rtp.send("early"), 0);
    caller.gather();
    callee.gather();
    EXPECT_EQ(caller.rtp_component.address, caller_address);
    EXPECT_FALSE(caller.rtp_component.attributes.contains("sid1"));

    caller.connect_to(callee);
    callee.connect_to(caller);
    caller.await_active(rm_network_channel_host);
    callee.await_active(rm_network_channel_host);
    EXPECT_THAT(callee.rtcp.statuses.take(), connected);
    expect_media_both_ways(caller, callee);

    // A thread that spins would use all of this time.
    const std::clock_t before = std::clock();
    EXPECT_FALSE(caller.rtp.packets.try_take(200ms));
    // `std::clock` counts the processor time of the whole process, so all threads together may use
    // 50 ms while the test waits 200 ms.
    EXPECT_LT(std::clock() - before, CLOCKS_PER_SEC / 20);

    rm_network_stop(caller.rtp.handle);
    EXPECT_EQ(caller.rtp.send("late"), 0);
}

// The callee connects first and alone, which leaves the relay as the one working path; the
// caller's real connect then opens the direct one.
TEST_F(Service, TheRelayCarriesTheCallUntilTheHostChannelTakesOver) {
    start_relay();
    stream caller(info(false)), callee(info(true));
    caller.gather();
    callee.gather();
    EXPECT_EQ(caller.rtcp_component.port, caller.rtp_component.port + 1);

    // The caller has not seen the callee's candidates yet, so no check can pass.
    caller.rtp.connect({});
    caller.rtcp.connect({});
    callee.connect_to(caller);
    EXPECT_EQ(callee.rtp.await_active(rm_network_channel_relay_udp).destination,
              (endpoint{servers, caller.rtp_component.port}));
    callee.rtcp.await_active(rm_network_channel_relay_udp);
    for (auto* service : {&caller.rtp, &caller.rtcp}) EXPECT_THAT(service->statuses.take(), connected);
    expect_media_both_ways(caller, callee);
    // Each end sends one RTP and one RTCP packet, so 2 x 2 = 4 go through the relay. Whether it
    // used UDP or TCP towards an end does not matter here.
    EXPECT_EQ(relay->forwarded_over_udp() + relay->forwarded_over_tcp(), 4);

    caller.connect_to(callee);
    caller.await_active(rm_network_channel_host);
    callee.await_active(rm_network_channel_host);
    expect_media_both_ways(caller, callee);
    // The count still stands at 4 after four more packets arrived, so those went past the relay.
    // Both ends had to report the host channel first, or an early packet could still have been
    // relayed.
    EXPECT_EQ(relay->forwarded_over_udp() + relay->forwarded_over_tcp(), 4);
    EXPECT_EQ(statistic(802), "LocalUdp");
    EXPECT_THAT(statistic(801), HasSubstr("comp=2 channel=1 local_ip=" + caller_address));

    std::string candidate;
    caller.rtp_component.attributes.get(candidate, "candidate");
    // The password is read back from the candidate that the caller really offered, so the check
    // follows whatever value this run produced.
    EXPECT_FALSE(log.contains(rm_network::decode_component(candidate).value().password));
    EXPECT_FALSE(log.contains("relay-token"));
}

struct route {
    const char* name;
    vokla_proxy_type proxy;
    bool byte_by_byte = false;
};

// The relay takes no UDP and `ForceRelay` is set, so TCP to the relay, directly or through the
// proxy, is the one way left for media.
class UdpBlocked : public Service, public testing::WithParamInterface<route> {
protected:
    stream end(bool callee) {
        auto record = info(callee);
        record.proxy = {GetParam().proxy, vokla::to_counted_string(proxy_at.address), proxy_at.port,
                        vokla::to_counted_string("user"), vokla::to_counted_string("proxy-password")};
        return stream(record);
    }

    // Chosen in an initialiser so that the proxy already listens when `proxy_at` below asks for
    // its address. A direct route leaves the pointer null and `proxy_at` at its default.
    std::shared_ptr<stock_server> proxy = [&]() -> std::shared_ptr<stock_server> {
        if (GetParam().proxy == VOKLA_PROXY_SOCKS4) return std::make_shared<dante>();
        if (GetParam().proxy == VOKLA_PROXY_SOCKS5) return std::make_shared<microsocks>("user", "proxy-password");
        return GetParam().proxy == VOKLA_PROXY_HTTPS ? std::make_shared<tinyproxy>() : nullptr;
    }();
    const endpoint proxy_at = proxy ? proxy->where() : endpoint();
};

TEST_P(UdpBlocked, MediaGoesThroughTheRelayOverTcp) {
    start_relay({.block_udp = true, .byte_by_byte = GetParam().byte_by_byte}, "ForceRelay=1");
    stream caller = end(false), callee = end(true);
    caller.build();
    // One allocation and two sessions; then only the UDP channels are left, to give up.
    ASSERT_TRUE(log.await("RELAY_TCP Setting AVAILABLE", 3));
    // Each poll moves the clock on by a second, until RTP and RTCP have both given up on UDP. Both
    // ends write to the one log, so this count is taken before the callee starts to gather.
    ASSERT_TRUE(eventually([&] { return clock::advance(1s), log.count("submitting detect ok") == 2; }));
    caller.await_candidates();
    callee.gather();
    // The callee offers no candidates and still connects below, because it joins the session whose
    // details came with the caller's component.
    EXPECT_TRUE(callee.rtp_component.attributes.empty());

    caller.connect_to(callee);
    callee.connect_to(caller);
    caller.await_active(rm_network_channel_relay_tcp);
    callee.await_active(rm_network_channel_relay_tcp);
    expect_media_both_ways(caller, callee);
    EXPECT_EQ(relay->forwarded_over_tcp(), 4);
    EXPECT_FALSE(log.contains("proxy-password"));
}

INSTANTIATE_TEST_SUITE_P(, UdpBlocked,
                         testing::Values(route{"Directly", VOKLA_PROXY_NONE},
                                         route{"ByteByByte", VOKLA_PROXY_NONE, true},
                                         route{"Dante", VOKLA_PROXY_SOCKS4}, route{"Microsocks", VOKLA_PROXY_SOCKS5},
                                         route{"Tinyproxy", VOKLA_PROXY_HTTPS}),
                         [](const auto& info) { return info.param.name; });

// Four streams in turn meet dead:closed, dead:open, live:closed and live:open, so only the fourth
// gets an allocation. The position in that rotation has to outlive each stream, since every round
// creates a new one.
TEST_F(Service, AFailingRelayIsLeftPortByPortAndThenAddressByAddress) {
    const std::string dead = private_loopback_address();
    start_relay();
    const reserved_port closed({servers});
    // Puts the closed port ahead of the relay's own, in place of the single port that
    // `start_relay` had set.
    configure(quib::format("CsTurnPortStr=%d,%d", closed.local().port, relay->port()));
    brisk::dns::replace_lookup([&](const std::string& name) { return brisk::dns::host_info{name, {dead, servers}}; });

    const std::string name = "relay.invalid";
    for (const bool allocated : {false, false, false, true}) {
        stream caller(create_info(false, caller_address, servers, name));
        caller.gather();
        // A component at the relay's address means the allocation worked; otherwise the stream
        // falls back to its own host address.
        EXPECT_EQ(caller.rtp_component.address, allocated ? servers : caller_address);
    }
    // The lookup refers to `dead`, a local of this test, so it has to be withdrawn before the test
    // returns.
    brisk::dns::replace_lookup({});
    // The port that worked is remembered as a setting of its own.
    EXPECT_EQ(p2p::number_setting("CsTurnPort", 0), relay->port());
}

// The relay is out of reach in two ways: a proxy that wants a login gets none, and a relay gets a
// token other than its own. With the relay forced there is no falling back to a host address, so
// both services must report the failure.
TEST_F(Service, AForcedRelayThatCannotBeHadEndsBothServices) {
    start_relay({}, "ForceRelay=1");
    const microsocks proxy("user", "password");
    const endpoint where = proxy.where();
    auto refused_by_proxy = info(false);
    refused_by_proxy.proxy = {VOKLA_PROXY_SOCKS5, vokla::to_counted_string(where.address), where.port};
    auto refused_by_relay = info(false);
    refused_by_relay.local_profile.relay_token_ = vokla::to_counted_string("stale");

    for (const auto& record : {refused_by_proxy, refused_by_relay}) {
        stream caller(record);
        caller.build();
        for (auto* service : {&caller.rtp, &caller.rtcp})
            EXPECT_THAT(service->reports.take(), testing::FieldsAre(1, "Failed to allocate relay", testing::_));
    }
}

// The peer answers no checks, the NAT is symmetric and no relay is running, so no kind of channel
// is left to offer.
TEST_F(Service, HavingNoChannelAtAllIsReported) {
    stream caller(plain_info(PNT_Symmetric));
    caller.build();
    EXPECT_EQ(caller.rtp.reports.take().result, 1);
}

// The peer never answers a check, so the connection is reported at once on the strength of its
// description. The second round adds a relay and a symmetric NAT.
TEST_F(Service, APlainPeerIsTakenOnTrustAndOnlyARelayOwnerCanFollowIt) {
    const udp_socket plain({callee_address}), moved({callee_address});
    for (const bool with_relay : {false, true}) {
        if (with_relay) start_relay();
        rm_network::network_config::instance().reset();
        stream caller(plain_info(with_relay ? PNT_Symmetric : PNT_None));
        caller.gather();
        caller.rtp.connect(described(plain));
        EXPECT_THAT(caller.rtp.statuses.take(), connected);
        plain.send("\x80in", {caller.rtp_component.address, caller.rtp_component.port});
        EXPECT_EQ(caller.rtp.packets.take(), "\x80in");

        // Connecting again to the same address must report success without another connect in the
        // engine, so the log count has to stay as it is.
        const int engine_connects = log.count("connect called successfuly");
        caller.rtp.connect(described(plain));
        EXPECT_THAT(caller.rtp.statuses.take(), connected);
        EXPECT_EQ(log.count("connect called successfuly"), engine_connects);

        // The peer now has another port. Without a relay the first attempt fails with status 1,
        // and the same connect made once more succeeds; the owner of a relay session follows at
        // the first attempt.
        caller.rtp.connect(described(moved));
        if (!with_relay) {
            EXPECT_THAT(caller.rtp.statuses.take(), Pair(1, "Cant re-connect. Not the relay owner"));
            caller.rtp.connect(described(moved));
        }
        EXPECT_THAT(caller.rtp.statuses.take(), connected);
        caller.rtp.send("\x80out");
        EXPECT_EQ(moved.receive().value().bytes, "\x80out");
    }
}

// Such a callee's relay channel could only join the peer's session, which a plain peer has not got.
TEST_F(Service, ACalleeBehindANatReachesAPlainPeerWithOrWithoutARelay) {
    const std::string nat_address = private_loopback_address();
    const fake::stun_server behind_nat({.address = nat_address, .nat = fake::nat_kind::full_cone});
    const udp_socket plain({callee_address});
    for (const bool with_relay : {false, true}) {
        if (with_relay) start_relay();
        rm_network::network_config::instance().reset();
        auto record = info(true);
        record.remote_profile.ice_version_ = rm_network_no_ice;
        record.local_profile.nat_type_ = PNT_FullCone;
        // Sends this callee to the STUN server that acts as a full cone NAT, in place of the
        // fixture's own. `nat_address` is declared outside the loop because the record only points
        // to it.
        record.host_profile.stun_vip_.address = vokla::to_counted_string(nat_address);
        stream callee(record);
        const rm_network::component peer = described(plain);
        const rm_network_remote_info offer{stream_service::connection_id, peer.c_form()};
        // Called directly, since `stream::build` passes no remote description and this callee must
        // know its peer's while it gathers. Only the RTP service is built.
        rm_network_build_channel(callee.rtp.handle, &offer, stream_service::timeout);
        ASSERT_EQ(callee.rtp.reports.take().result, 0);
        // The log runs on through both rounds, but the first adds nothing, so the 1 belongs wholly
        // to the second.
        EXPECT_EQ(log.count("sending turn message"), with_relay ? 1 : 0);
        callee.rtp.connect(peer);
        EXPECT_THAT(callee.rtp.statuses.take(), connected) << "with a relay: " << with_relay;
        EXPECT_EQ(callee.rtp.send("\x80out"), 4);
        EXPECT_EQ(plain.receive().value().bytes, "\x80out");
    }
}

TEST_F(Service, AConnectThatNobodyAnswersTimesOut) {
    stream caller(info(false)), callee(info(true));
    caller.gather();
    callee.gather();
    caller.rtp.connect(callee.rtp_component);
    // The detection must have begun before the clock moves. If the 60 seconds passed earlier, the
    // time-out would be counted from the later time and never come due.
    ASSERT_TRUE(log.await("Starting IceDetection"));
    clock::advance(std::chrono::milliseconds(stream_service::timeout));
    EXPECT_THAT(caller.rtp.statuses.take(), Pair(rm_network_connect_timeout, "TIMEOUT"));
}

// Each name would be looked up on the connection's network thread, for as long as the name server keeps silent.
TEST_F(Service, APeersCandidatesThatNameHostsAreRefusedUnlookedUp) {
    // Declared before the streams and so destroyed after them: a lookup started by mistake would
    // still be blocked while its stream stops.
    const silent_name_server names;
    stream caller(info(false)), callee(info(true));
    caller.gather();
    callee.gather();
    std::vector<std::string> named;
    named.reserve(4);
    for (int index = 0; index < 4; ++index)
        named.push_back(quib::format("peer%d 1 pw UDP 1 host%d.invalid 5000 channel-type 1", index, index));
    caller.rtp.connect(with_candidates(callee.rtp_component, named));
    callee.rtp.connect(caller.rtp_component);
    caller.rtp.await_active(rm_network_channel_host);
    EXPECT_EQ(log.count("it is not a dotted IPv4 address of one host"), 4);

    // Measured on the real clock, not the one that tests advance, because a stop held up by a
    // blocked lookup would cost real time.
    const auto before = std::chrono::steady_clock::now();
    rm_network_stop(caller.rtp.handle);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(names.asked(), 0);
}

// A peer could otherwise name another host in each of a thousand candidates, and have each of our direct channels
// check them all, twice a second until the time-out.
TEST_F(Service, ADescriptionCannotTurnOurChecksIntoAFloodOfAnotherHost) {
    const udp_socket victim({callee_address});
    const std::string aimed =
        quib::format("UDP 1 %s %d channel-type 1", victim.local().address.c_str(), victim.local().port);
    std::vector<std::string> flood;
    flood.reserve(1000);
    // The candidates differ in their first field, t0 to t999, while all of them aim at the
    // victim's one port.
    for (int index = 0; index < 1000; ++index) flood.push_back(quib::format("t%d 1 pw %s", index, aimed.c_str()));
    stream caller(info(false));
    caller.gather();
    caller.rtp.connect(with_candidates({caller_address, 5000}, flood));
    EXPECT_TRUE(log.await("left out the last 990 of the peer's candidates"));

    // Twelve rounds of checks, of the time-out's 120. On loopback the STUN channel finds the host channel's address,
    // so that one alone checks.
    ASSERT_TRUE(eventually([&] { return clock::advance(100ms), log.count("retrycnt=") >= 12; }));
    ASSERT_EQ(log.count("Starting IceDetection"), 1);
    int received = 0;
    while (victim.receive(0ms)) ++received;
    // Eight checks to each of the ten candidates taken.
    EXPECT_EQ(received, 80);
}

// Joining a session sends our relay token, which a description could otherwise send to any host it named.
TEST_F(Service, ACalleeJoinsARelaySessionOnlyOnARelayOfItsOwn) {
    start_relay();
    const udp_socket stranger({callee_address});
    stream callee(info(true));
    callee.gather();
    // The lure has all that joining takes, a session id and a relay candidate, but the candidate
    // points at the stranger's socket.
    rm_network::component lure{caller_address, 5000};
    lure.attributes.add("session", "sid1");
    lure.attributes.add_entry(
        quib::format("peer 1 pw UDP 1 %s %d channel-type 3", stranger.local().address.c_str(), stranger.local().port),
        "candidate");
    callee.rtp.connect(lure);
    EXPECT_TRUE(log.await("refusing the peer's relay session at " + stranger.local().address));
    std::optional<std::pair<std::int32_t, std::string>> status;
    // The clock moves a second per poll, so the time-out of 60 seconds needs about sixty polls.
    // `try_take` does not block, which keeps the clock moving.
    ASSERT_TRUE(eventually([&] { return clock::advance(1s), (status = callee.rtp.statuses.try_take()).has_value(); }));
    EXPECT_EQ(status->first, rm_network_connect_timeout);
    EXPECT_FALSE(stranger.readable(0ms));
}

TEST_F(Service, KeepAlivesGoAloneOrAheadOfMediaAsTheModeSays) {
    const udp_socket plain({callee_address});
    auto record = plain_info();
    // The interval is one hour in milliseconds, so each advance of 1h below makes exactly one more
    // keep-alive due.
    record.keep_alive = {{5, "alive"}, 3'600'000};
    stream caller(record);
    caller.gather();
    rm_network_set_media_stopped(caller.rtp.handle);
    caller.rtp.connect(described(plain));
    caller.rtp.statuses.take();
    // The first is on its way before the connection is reported, to open the way through a NAT.
    EXPECT_TRUE(plain.readable(0ms));
    EXPECT_EQ(plain.receive().value().bytes, "alive");
    clock::advance(1h);
    EXPECT_EQ(plain.receive().value().bytes, "alive");

    rm_network_set_media_started(caller.rtp.handle);
    clock::advance(1h);
    // Waits until the due keep-alive has been handled; checked any sooner, the silent socket would
    // prove nothing.
    ASSERT_TRUE(log.await("Sending keep alive message", 2));
    EXPECT_FALSE(plain.readable(0ms));
    caller.rtp.send("one");
    caller.rtp.send("two");
    // The keep-alive that was held back goes out just ahead of the first media packet, and the
    // second packet has none before it.
    for (const char* expected : {"alive", "one", "two"}) EXPECT_EQ(plain.receive().value().bytes, expected);
}

TEST_F(Service, RunsOnItsOwnersThreadWhenItHasNone) {
    auto record = plain_info();
    record.thread = 0;
    stream caller(record);
    caller.build();
    // With no thread of its own the service moves only when pumped, so the poll has to pump and
    // look in turn. `gather` would wait in vain for a report.
    EXPECT_TRUE(eventually([&] { return rm_network_pump(caller.rtp.handle) && caller.rtp.reports.try_take(); }));
}

TEST_F(Service, StoppingDuringAllocationLeavesNothingBehind) {
    start_relay();
    relay->misbehave(request_type::allocate, fault::silence);
    // A first stream comes and goes before the threads are counted, so that any which stay on
    // after it belong to the baseline.
    stream(info(false)).build();
    const int threads = running_threads();
    // With silence the request is still open when the stream goes; with an answer the reply may
    // arrive in the middle of the stop.
    for (const fault what : {fault::silence, fault::none}) {
        relay->misbehave(request_type::allocate, what);
        for (int round = 0; round < 10; ++round) {
            const int asked = log.count("sending turn message");
            stream caller(info(false));
            caller.build();
            // The request must be on its way before the stream leaves scope, or the round would
            // stop a service that had not begun to allocate.
            ASSERT_TRUE(log.await("sending turn message", asked + 1));
        }
    }
    EXPECT_TRUE(eventually([&] { return running_threads() <= threads; }));
}

TEST_F(Service, StoppingUnderLoadIsSafeAndEndsTheCallbacks) {
    start_relay();
    stream caller(info(false)), callee(info(true));
    caller.gather();
    callee.gather();
    const auto flood = [](std::stop_token stop, stream_service* service) {
        for (; !stop.stop_requested(); std::this_thread::yield()) service->send("\x80load");
    };
    caller.connect_to(callee);
    callee.connect_to(caller);
    caller.rtp.statuses.take();
    callee.rtp.statuses.take();
    // Declared after the streams, so both threads are told to stop and joined before the services
    // they send on are released. Until then they go on sending even on a stopped service.
    const std::jthread first(flood, &caller.rtp), second(flood, &callee.rtp);
    caller.rtp.packets.take(100);

    rm_network_stop(caller.rtp.handle);
    // Packets that arrived before the stop are thrown away, so one found at the end can only come
    // from a callback made after `rm_network_stop` returned.
    caller.rtp.packets.drain();
    rm_network_stop(callee.rtp.handle);
    EXPECT_FALSE(caller.rtp.packets.try_take());
}

}  // namespace
