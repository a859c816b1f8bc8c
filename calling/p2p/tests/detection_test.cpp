/*
 * Runs a STUN client and a bandwidth detector against fake servers on local addresses and checks
 * what they report through their callbacks. Each fixture is itself the callback object: it puts
 * every result into a mailbox, and the test body takes it from there. Pauses of up to half an hour
 * pass by advancing the program's clock, so a test first waits for a log line showing that the
 * code has reached the point where time matters. Servers are set to misbehave before the step that
 * has to meet the misbehaviour.
 */
#include <sys/socket.h>

#include "fake_media_servers/bandwidth_server.h"
#include "fake_media_servers/stun_server.h"
#include "helpers.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "p2p/bw_detector.h"
#include "p2p/stun_client.h"
#include "quib/settings.h"
#include "test_support/files.h"
#include "test_support/network_namespace.h"

namespace {

using fake::nat_kind;
using quib::sys::clock;
using testing::FieldsAre;
using testing::StartsWith;

// The callback base is protected, not private, because test bodies are derived classes and pass
// this to further clients that they create themselves. The client is the last member, so it is
// destroyed first, while the mailboxes that its callbacks write to still exist.
class StunClient : public testing::Test, protected IP2PCEStunClientCB {
protected:
    StunClient() { client.initialize(local, 0, this, ok); }

    void onStunResult(P2PCENatType type, const std::string& mapped, bool success) override {
        results.put({type, mapped, success});
    }
    void onPinholeDetected(int seconds, bool success) override { pinholes.put({seconds, success}); }

    /// Lets the pause pass that follows the client's `count`th message, once that has been answered.
    void sit_out(int count, std::chrono::seconds pause) {
        // The answer must be in before the clock moves, or the jump would come before the timer it
        // is meant to run out. The next check pins the length of the pause that the client chose.
        ASSERT_TRUE(log.await("recd respons at", count));
        ASSERT_TRUE(log.contains("resetting pinhole timer to " + std::to_string(pause.count())));
        clock::advance(pause);
    }

    log_capture log;
    const std::string local = private_loopback_address();
    const std::string address = private_loopback_address();
    mailbox<std::tuple<P2PCENatType, std::string, bool>> results;
    mailbox<std::tuple<int, bool>> pinholes;
    bool ok = false;
    P2PCEStunClient client;
};

// One kind of NAT, and the type that the client must report for it. A null last_answer means that
// the result comes without any time-out having to pass.
struct nat_case {
    const char* name;
    nat_kind nat;
    P2PCENatType expected;
    /// The last answer to expect; after it the client only waits for those that the NAT keeps out.
    const char* last_answer = nullptr;
};

class NatType : public StunClient, public testing::WithParamInterface<nat_case> {};

TEST_P(NatType, IsRecognised) {
    const nat_case& network = GetParam();
    const fake::stun_server server({address, private_loopback_address(), network.nat});
    client.detectNATType(address, ok);
    if (network.last_answer) {
        ASSERT_TRUE(log.await(network.last_answer));
    }
    const bool translated = network.nat != nat_kind::none && network.nat != nat_kind::firewall;
    EXPECT_THAT(network.last_answer ? take_hurriedly(results, 1600ms) : results.take(),
                FieldsAre(network.expected, StartsWith(translated ? "203.0.113.7:" : local + ':'), true));
}

// The two restricted cones differ in test 3: its answer passes the first and is the last to arrive
// there, while the port-restricted one keeps it out, so that the answer to test I2 is the last.
INSTANTIATE_TEST_SUITE_P(
    , NatType,
    testing::Values(nat_case{"Open", nat_kind::none, PNT_None},
                    nat_case{"Firewall", nat_kind::firewall, PNT_SymmetricFirewall, "response to test I2"},
                    nat_case{"FullCone", nat_kind::full_cone, PNT_FullCone},
                    nat_case{"Restricted", nat_kind::restricted_cone, PNT_RestrictedCone, "response to test 3"},
                    nat_case{"PortRestricted", nat_kind::port_restricted_cone, PNT_PortRestrictedCone,
                             "response to test I2"},
                    nat_case{"Symmetric", nat_kind::symmetric, PNT_Symmetric, "response to test I2"}),
    [](const auto& info) { return info.param.name; });

TEST_F(StunClient, ForgedAndBrokenAnswersCountForNothing) {
    fake::stun_server server({address});
    // The flag flips with each answer, starting with a forgery. Byte 9 lies in the transaction ID,
    // which fills bytes 4 to 19 of the STUN header, so the changed answer belongs to no request;
    // every second answer loses its last byte instead.
    server.tamper(
        [forge = false](auto& answer) mutable { (forge = !forge) ? void(answer[9] ^= 1) : answer.pop_back(); });
    client.detectNATType(address, ok);
    // Two received datagrams mean that one answer of each sort has reached the client before time
    // is hurried on.
    ASSERT_TRUE(log.await("recd data address", 2));
    EXPECT_THAT(take_hurriedly(results, 1600ms), FieldsAre(PNT_Error, "0.0.0.0:0", false));
    // Had either sort been accepted, the retries of the first test would have stopped early.
    EXPECT_EQ(log.count("retrying test 1,"), 9);
}

// Behind a NAT, a mapping to nobody, a group or everybody passed for an address of ours, and so for no NAT at all.
TEST_F(StunClient, AMappingToNoOneHostIsNoAnswer) {
    fake::stun_server server({address, private_loopback_address(), nat_kind::full_cone});
    for (const std::uint32_t mapped : {0x00000000u, 0xFFFFFFFFu, 0xE0000001u}) {
        server.tamper([mapped](std::vector<std::uint8_t>& answer) {
            const std::string wire(answer.begin(), answer.end());
            // Looks for the mapped address attribute: type 1, length 8, a zero byte and family 1
            // for IPv4. The search starts after the 20-byte header, so that a random transaction
            // ID can't match.
            const std::size_t at = wire.find(hex("0001 0008 0001"), 20);
            ASSERT_NE(at, std::string::npos);
            // The address follows 2 bytes each of type, length, family and port, hence 8 bytes in.
            p2p::byte_writer(p2p::byte_span(answer).subspan(at + 8)).u32(mapped);
        });
        // A new client for each round keeps the state and late answers of one detection out of the
        // next.
        P2PCEStunClient fresh;
        fresh.initialize(local, 0, this, ok);
        fresh.detectNATType(address, ok);
        EXPECT_THAT(take_hurriedly(results, 1600ms), FieldsAre(PNT_Error, "0.0.0.0:0", false)) << std::hex << mapped;
    }
}

// Off loopback no datagram comes from a loopback address, nor from this network's 0.x.y.z, so a server there that says
// it does is wrong; and a loopback address is one of ours, which passed for no NAT at all.
TEST_F(StunClient, AMappingThatTheServersNetworkCannotSeeIsNoAnswer) {
    if (const std::string why = network_namespace::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const network_namespace place;
    place.shell("ip addr add 192.0.2.1/32 dev lo && ip addr add 192.0.2.2/32 dev lo");
    // A socket belongs to the namespace in which it is created, so the servers and clients below
    // are made only after entering. The fixture's own client was set up outside and can't be used
    // here. The visit is declared after the namespace and so ends before it goes away.
    const network_namespace::visit there(place);
    for (const std::string seen : {"127.0.0.1", "127.9.9.9", "0.1.2.3", "203.0.113.7"}) {
        const fake::stun_server server({"192.0.2.1", "192.0.2.2", nat_kind::full_cone, seen});
        P2PCEStunClient fresh;
        fresh.initialize("192.0.2.1", 0, this, ok);
        fresh.detectNATType("192.0.2.1", ok);
        // The counter-check: an ordinary public address from the same server is accepted, so the
        // errors for the other three come from the address and not from the namespace.
        if (seen == "203.0.113.7") {
            EXPECT_THAT(results.take(), FieldsAre(PNT_FullCone, StartsWith(seen + ':'), true));
        } else {
            EXPECT_THAT(take_hurriedly(results, 1600ms), FieldsAre(PNT_Error, "0.0.0.0:0", false)) << seen;
        }
    }
}

TEST_F(StunClient, AServerWithoutAnAddressIsAnError) {
    // The top-level domain .invalid is reserved and never resolves.
    client.detectNATType("nowhere.invalid", ok);
    EXPECT_THAT(results.take(), FieldsAre(PNT_Error, testing::_, false));
    EXPECT_FALSE(log.contains("bytes from"));
}

TEST_F(StunClient, ReadsWhatArrivesAfterTheResult) {
    // A bare socket on the STUN port that answers nothing, so the detection fails by time-out. The
    // first request serves only to reveal the address of the client's socket.
    const udp_socket server({address, fake::stun_server::port});
    client.detectNATType(address, ok);
    const endpoint primary = server.receive().value().sender;
    take_hurriedly(results, 1600ms);
    server.send("late", primary);
    server.send("later", primary);
    // Both datagrams must be read although the detection is over and nothing waits for them. The
    // count after closing shows that closing adds no further such line.
    ASSERT_TRUE(log.await("callback=null", 2));
    client.close();
    EXPECT_EQ(log.count("callback=null"), 2);
}

TEST_F(StunClient, PinholePausesGrowToTheMaximum) {
    const fake::stun_server server({address});
    // The numbers are the first pause, the maximum and the step in seconds: 900, then 900 + 600 =
    // 1500, then 2100, which is cut to 1800. The flag before the last argument selects UDP.
    client.detectPinholeDuration(900, 1800, 600, address, server.port, true, ok);
    sit_out(1, 900s);
    sit_out(2, 1500s);
    sit_out(3, 1800s);
    EXPECT_THAT(pinholes.take(), FieldsAre(1800, true));
}

TEST_F(StunClient, PinholeIsTheLastPauseThatWasAnswered) {
    fake::stun_server server({address});
    client.detectPinholeDuration(900, 1800, 600, address, server.port, false, ok);
    // One answer has to arrive before the silence, since a server that was never heard yields a
    // failure. The silence has to begin before the clock moves, so that the message after the
    // pause goes unanswered.
    ASSERT_TRUE(log.await("recd respons at"));
    server.fall_silent();
    sit_out(1, 900s);
    EXPECT_THAT(take_hurriedly(pinholes, 1500s), FieldsAre(900, true));
}

TEST_F(StunClient, PinholeEndsWhenTheConnectionIsDropped) {
    fake::stun_server server({address});
    client.detectPinholeDuration(900, 1800, 600, address, server.port, false, ok);
    sit_out(1, 900s);
    // The second answer confirms the 900 seconds. The connection then drops during the next,
    // longer pause without the clock moving, so the drop itself must end the detection.
    ASSERT_TRUE(log.await("recd respons at", 2));
    server.drop_connections();
    EXPECT_THAT(pinholes.take(), FieldsAre(900, true));
}

TEST_F(StunClient, PinholeWithoutAServerFailsWithTheMaximum) {
    client.detectPinholeDuration(900, 1800, 600, "nowhere.invalid", 1, false, ok);
    EXPECT_THAT(pinholes.take(), FieldsAre(1800, false));
}

// Its owner keeps what it is told for later logins, so a server that was never heard must not give a duration.
TEST_F(StunClient, PinholeFailsWithTheMaximumWhenTheServerNeverAnswers) {
    const reserved_port closed({address});
    fake::stun_server silent({address});
    silent.fall_silent();
    for (const bool over_udp : {false, true}) {
        // A closed port refuses the connection, or answers the datagram with an error.
        for (const std::uint16_t port : {closed.local().port, silent.port}) {
            P2PCEStunClient fresh;
            fresh.initialize(local, 0, this, ok);
            fresh.detectPinholeDuration(900, 1800, 600, address, port, over_udp, ok);
            EXPECT_THAT(take_hurriedly(pinholes, 900s), FieldsAre(1800, false)) << over_udp << ' ' << port;
        }
    }
    // Two transports times two ports: a refusal and plain silence must end in the same report.
    EXPECT_EQ(log.count("no answer from " + address), 4);
}

// A listener whose queue is full drops each SYN, as a network that loses them does, and the system would try again
// for a couple of minutes.
TEST_F(StunClient, PinholeFailsWithTheMaximumWhenTheServerNeverTakesTheConnection) {
    const tcp_listener full({address});
    // Calling listen again shrinks the queue to a backlog of 0, which on Linux still holds one
    // connection. The stream below takes that place and has to stay open, never accepted, for the
    // rest of the test.
    ASSERT_EQ(listen(full.descriptor(), 0), 0);
    const tcp_stream queued = tcp_stream::connect(full.local());
    client.detectPinholeDuration(900, 1800, 600, address, full.local().port, false, ok);
    EXPECT_THAT(take_hurriedly(pinholes), FieldsAre(1800, false));
    EXPECT_TRUE(log.contains("no connection to " + address));
}

class Bandwidth : public testing::Test, IP2PCEBwDetectorCB {
protected:
    using ending = fake::bandwidth_server::ending;

    ~Bandwidth() override { quib::settings::release_root(root); }

    // Replaces any earlier detector, so one test can measure several times. The call must succeed
    // even when the measurement is bound to fail, because failures are reported through the
    // callback.
    void start(std::uint16_t port) { EXPECT_TRUE(detector.emplace().detect(this, "127.0.0.1", port)); }
    std::tuple<int, int, bool> measure(const fake::bandwidth_server& server) {
        start(server.port());
        return results.take();
    }
    void onBandwidthDetected(int download, int upload, bool success) override {
        results.put({download, upload, success});
    }

    // The order matters: the settings file lies in the folder, and the detector comes last so that
    // it is destroyed before the mailbox it reports to.
    const temp_folder folder;
    const quib::settings::root_handle root = quib::settings::init_root(1, folder / "settings.ini");
    mailbox<std::tuple<int, int, bool>> results;
    std::optional<P2PCEBwDetector> detector;
};

TEST_F(Bandwidth, MatchesAPacedServer) {
    const fake::bandwidth_server server(
        {.address = "127.0.0.1", .upload_kbps = 512, .download_kbps = 400, .download_blocks = 50});
    // The download takes a second; the margin is for a busy machine.
    EXPECT_THAT(measure(server), FieldsAre(testing::AllOf(testing::Gt(250), testing::Lt(700)), 512, true));
    // A 20-byte message header and 124 KiB of payload. These are 1,015,808 bits, which at 512
    // kbit/s take 1984 ms.
    EXPECT_EQ(server.uploaded(), 20 + 124 * 1024);
}

TEST_F(Bandwidth, CopesWithLargeUploadsAndInstantDownloads) {
    quib::settings("CallService").set_dword("BwTestPacketSize", 1000);
    const fake::bandwidth_server server({.address = "127.0.0.1", .upload_kbps = 8192, .download_blocks = 1});
    EXPECT_THAT(measure(server), FieldsAre(testing::Gt(0), 8192, true));
}

TEST_F(Bandwidth, EveryFailureIsReported) {
    const auto failure = FieldsAre(0, 0, false);
    EXPECT_THAT(measure(fake::bandwidth_server({.address = "127.0.0.1", .then = ending::close})), failure);
    EXPECT_THAT(measure(fake::bandwidth_server({.address = "127.0.0.1", .download_blocks = 0})), failure);
    // The port is reserved but nobody listens on it, so the connection is refused.
    const reserved_port closed;
    start(closed.local().port);
    EXPECT_THAT(results.take(), failure);
    // Comes last because the setting stays in force for the rest of the test and would make any
    // later measurement fail.
    quib::settings("CallService").set_dword("BwTestPacketSize", 0);
    EXPECT_THAT(measure(fake::bandwidth_server({"127.0.0.1"})), failure);
}

TEST_F(Bandwidth, TimeStampsThatMeasureNothingAreAFailure) {
    using stamps = std::array<fake::bandwidth_server::stamp, 2>;
    // In order: no times at all, a missing start, an end before the start, no time elapsed, and a
    // microsecond part that amounts to a full second and so is out of range.
    for (const stamps& sent : {stamps{{{0, 0}, {0, 0}}}, stamps{{{0, 0}, {1000, 10}}}, stamps{{{1000, 10}, {999, 10}}},
                               stamps{{{1000, 10}, {1000, 10}}}, stamps{{{1000, 10}, {1000, 1'000'000}}}}) {
        const fake::bandwidth_server server({.address = "127.0.0.1", .download_blocks = 1, .stamps = sent});
        EXPECT_THAT(measure(server), FieldsAre(0, 0, false)) << sent[0].seconds << ' ' << sent[1].microseconds;
    }
    // The stamps are 248 ms apart across a change of second, so the microseconds must borrow:
    // 1,015,808 bits in 248 ms make exactly 4096 kbit/s.
    const fake::bandwidth_server sound(
        {.address = "127.0.0.1", .download_blocks = 1, .stamps = {{{{1000, 999'000}, {1001, 247'000}}}}});
    EXPECT_THAT(measure(sound), FieldsAre(testing::Gt(0), 4096, true));
}

TEST_F(Bandwidth, ClosingEndsAnUploadThatNobodyReads) {
    quib::settings("CallService").set_dword("BwTestPacketSize", 65535);
    const tcp_listener server;
    start(server.local().port);
    const tcp_stream stream = server.accept();
    // Reads just the 20-byte message header and the 4-byte attribute header, then stops, so the
    // upload stalls once the socket buffers are full.
    EXPECT_EQ(stream.read(24), hex("900C FFFF") + std::string(16, '\0') + hex("0013 FFFE"));
    detector->close();
    // Closing is not a failure of the measurement, so no result may be reported for it.
    EXPECT_FALSE(results.try_take());
}

// A way for the peer to spoil the connection. The flag outlasts is true if only the 30-second
// limit ends the measurement, and false if the peer ends it sooner.
struct misbehaviour {
    const char* name;
    std::function<void(fake::MisbehavingPeer&)> order;
    bool outlasts = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const misbehaviour& peer, std::ostream* out) { *out << peer.name; }

class BandwidthServerThat : public Bandwidth, public testing::WithParamInterface<misbehaviour> {};

// The server's answer is 124 KiB, so one byte every 200 ms would take a week; each read is short all the same.
TEST_P(BandwidthServerThat, EndsTheMeasurementWithinItsDeadline) {
    const fake::bandwidth_server server({.address = "127.0.0.1"});
    // The peer sits between detector and server and takes any free port; the detector connects to
    // the peer, which passes the traffic on.
    fake::MisbehavingPeer peer({.server = endpoint{"127.0.0.1", server.port()}, .where = {"127.0.0.1", 0}});
    GetParam().order(peer);
    const log_capture log;
    start(peer.where().port);
    // Waits until the upload is under way, so that the jump of 30 seconds falls within the
    // measurement.
    ASSERT_TRUE(log.await("Sent attribute header successfully"));

    if (GetParam().outlasts) clock::advance(30s);
    EXPECT_THAT(results.take(), FieldsAre(0, 0, false));
    EXPECT_EQ(log.contains("the measurement took longer than 30s"), GetParam().outlasts);
    // Uses the real steady clock, since the program's own clock is moved by hand and would not
    // show a close that hangs.
    const auto closing = std::chrono::steady_clock::now();
    detector->close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
    // The peer may take the connection in only after the measurement has ended.
    EXPECT_TRUE(eventually([&] { return peer.connections() == 1 && peer.open() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(, BandwidthServerThat,
                         testing::Values(misbehaviour{"Drips", [](auto& peer) { peer.drip(200ms); }},
                                         misbehaviour{"FallsSilent", [](auto& peer) { peer.goSilent(); }},
                                         misbehaviour{"CutsItsAnswer", [](auto& peer) { peer.cut(30); }, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
