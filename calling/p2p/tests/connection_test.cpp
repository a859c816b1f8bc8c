#include "p2p/connection.h"

#include <semaphore>
#include <thread>

#include "fake_media_servers/relay_server.h"
#include "fake_media_servers/stun_server.h"
#include "helpers.h"
#include "test_support/stock_servers.h"

namespace {

using quib::sys::clock;
using testing::FieldsAre;
using RelayInfo = P2PCERelayInfo;
using Result = P2PCEConnectResult;

/// One end, driven through the facade.
struct party : IP2PCEConnectionCB {
    void start(const std::vector<P2PCEChannelSpec>& specs, std::chrono::seconds timeout = 0s) {
        bool ok = true;
        connection.setCallback(this);
        connection.initialize(specs, ok);
        connection.startLocalConnectInfo(timeout, ok);
        ASSERT_TRUE(ok);
    }
    std::vector<P2PCEConnInfo> gather(const std::vector<P2PCEChannelSpec>& specs) {
        start(specs);
        auto [success, candidates] = gathered.take();
        EXPECT_TRUE(success);
        return candidates;
    }
    void connect(const std::vector<P2PCEConnInfo>& candidates, bool ice = true, std::chrono::seconds timeout = 60s,
                 const P2PCEPeerMedia& media = {}) {
        bool ok = true;
        connection.connect(candidates, timeout, ice, ok, media);
    }
    int send(const std::string& packet) { return connection.sendData(p2p::as_bytes(packet)); }

    void onLocalConnectInfo(bool success, const std::vector<P2PCEConnInfo>& found) override {
        gathered.put({success, found});
    }
    void onConnect(Result result) override { results.put(result); }
    void onData(p2p::byte_view data) override {
        packets.put(std::string(p2p::as_text(data)));
        if (std::binary_semaphore* held = hold.exchange(nullptr)) held->acquire();
    }
    void channelStatus(int, const P2PCEConnInfo& endpoint, bool connected, bool active) override {
        statuses.put({endpoint.type, connected, active});
    }

    mailbox<std::pair<bool, std::vector<P2PCEConnInfo>>> gathered;
    mailbox<Result> results;
    mailbox<std::string> packets;
    mailbox<std::tuple<P2PCEChannelType, bool, bool>> statuses;
    /// When set, the network thread waits in the next delivery until it is released.
    std::atomic<std::binary_semaphore*> hold = nullptr;
    P2PCEConnection connection;
};

const std::string media = "\x80media";

/// A peer that speaks the checks by hand.
struct scripted_peer {
    explicit scripted_peer(std::string name = "BBBB") : tid(std::move(name)) {}

    P2PCEConnInfo candidate() const {
        return {.host = socket.local().address, .port = socket.local().port, .tid = tid, .password = "theirs"};
    }
    /// The next datagram that begins with `start`.
    std::string next(const std::string& start) const {
        for (;;)
            if (std::string bytes = socket.receive().value().bytes; bytes.starts_with(start)) return bytes;
    }
    std::string next_check() const {
        for (;;)
            if (std::string bytes = next(hex("0001")); bytes.substr(24).starts_with(tid)) return bytes;
    }
    std::string check(const std::string& password = hex("6f757273 21000000")) const {
        return message(1, attribute(6, "AAAA" + tid) + attribute(7, password));
    }
    static std::string answer_to(const std::string& check) {
        const std::size_t user_size = 4 + static_cast<unsigned char>(check[23]);
        return message(0x101, check.substr(20, user_size), check.substr(4, 16));
    }
    void complete_checks(const endpoint& channel) const {
        socket.send(answer_to(next_check()), channel);
        socket.send(check(), channel);
        next(hex("0101"));
    }

    std::string tid;
    udp_socket socket{{private_loopback_address()}};
};

class HostChannel : public testing::Test {
protected:
    HostChannel() {
        const auto own =
            us.gather({{.tid = "AAAA", .password = "ours!", .localHost = private_loopback_address()}}).at(0);
        channel = {own.host, own.port};
    }

    /// Everything sent to the channel so far has been handled, and none of it was delivered.
    void expect_nothing_delivered() {
        peer.socket.send(media + "marker", channel);
        EXPECT_EQ(us.packets.take(), media + "marker");
    }

    log_capture log;
    party us;
    endpoint channel;
    scripted_peer peer;
};

TEST_F(HostChannel, ConnectsOnceChecksHavePassedBothWays) {
    us.connect({peer.candidate()});
    const std::string check = peer.next_check();
    EXPECT_EQ(check[4], 10);
    EXPECT_EQ(check.substr(20), attribute(6, "BBBBAAAA") + attribute(7, std::string("theirs\0\0", 8)));
    peer.socket.send(peer.answer_to(check), channel);
    expect_nothing_delivered();
    EXPECT_EQ(us.send(media), 0);

    peer.socket.send(peer.check(), channel);
    EXPECT_EQ(us.results.take(), Result::connected);
    EXPECT_EQ(us.send(media), std::ssize(media));
    EXPECT_EQ(peer.next("\x80"), media);
    EXPECT_FALSE(log.contains("ours!") || log.contains("theirs"));
}

// Checks without our password, as many as are held, come after the peer's and must not push it out.
TEST_F(HostChannel, AnswersACheckThatCameBeforeThePeersCandidatesAsSoonAsItKnowsThem) {
    constexpr int held = 16;
    std::string early = peer.check();
    const std::string id = "early check id..";
    early.replace(4, id.size(), id);
    // One at a time, since the channel's receive buffer takes only a few.
    peer.socket.send(early, channel);
    for (int sent = 1; sent <= held; ++sent) {
        peer.socket.send(peer.check("evil"), channel);
        ASSERT_TRUE(log.await("Calling processIceRequest", sent + 1));
    }
    us.connect({peer.candidate()});
    EXPECT_EQ(peer.next(hex("0101")).substr(4, id.size()), id);
    peer.socket.send(peer.answer_to(peer.next_check()), channel);
    EXPECT_EQ(us.results.take(), Result::connected);
    EXPECT_EQ(log.count("retrycnt="), 0);
    EXPECT_EQ(log.count("holding the check"), 1);
    EXPECT_EQ(log.count("wrong password"), held);
}

TEST_F(HostChannel, StrangersAndMalformedBytesChangeNothing) {
    us.connect({peer.candidate()});
    peer.complete_checks(channel);
    const udp_socket stranger({private_loopback_address()});
    std::string overlong = peer.check();
    overlong[2] = '\x7F';
    for (const std::string& bytes :
         {peer.check("evil"), peer.check(""), overlong, message(0x101, attribute(6, "BBBBAAAA")),
          message(1, hex("0009 0001 00")), media}) {
        stranger.send(bytes, channel);
    }
    expect_nothing_delivered();
    EXPECT_FALSE(stranger.readable(0ms));
    us.send(media);
    EXPECT_EQ(peer.next("\x80"), media);
}

TEST_F(HostChannel, DeliversABurstWholeAndInOrderWithoutTheStrangerInIt) {
    // Its socket holds the whole burst, which takes more than one read.
    party roomy;
    const auto own = roomy
                         .gather({{.tid = "AAAA",
                                   .password = "ours!",
                                   .localHost = private_loopback_address(),
                                   .recvBufferSize = 65536}})
                         .at(0);
    const endpoint roomy_channel{own.host, own.port};
    roomy.connect({peer.candidate()});
    peer.complete_checks(roomy_channel);
    ASSERT_EQ(roomy.results.take(), Result::connected);
    std::binary_semaphore all_sent(0);
    roomy.hold = &all_sent;
    peer.socket.send(media, roomy_channel);
    ASSERT_EQ(roomy.packets.take(), media);

    // Queued while the network thread waits in the delivery above, so that it finds them all at once.
    const udp_socket stranger({private_loopback_address()});
    std::vector<std::string> burst;
    for (int index = 1; index <= 19; ++index) {
        if (index == 10) stranger.send(media + "stranger", roomy_channel);
        burst.push_back(media + std::string(3 * index, static_cast<char>('a' + index)));
        peer.socket.send(burst.back(), roomy_channel);
    }
    all_sent.release();
    EXPECT_EQ(roomy.packets.take(burst.size()), burst);
    peer.socket.send(media + "marker", roomy_channel);
    EXPECT_EQ(roomy.packets.take(), media + "marker");
}

TEST_F(HostChannel, FollowsACandidateToWhereItsChecksComeFrom) {
    const scripted_peer behind_nat;
    us.connect({behind_nat.candidate()});
    behind_nat.next_check();
    peer.socket.send(peer.check(), channel);
    const std::string check = peer.next_check();
    EXPECT_THAT(check, testing::HasSubstr("BBBB" + peer.socket.local().text() + "AAAA"));
    peer.socket.send(peer.answer_to(check), channel);
    EXPECT_EQ(us.results.take(), Result::connected);
    us.send(media);
    EXPECT_EQ(peer.next("\x80"), media);
}

TEST_F(HostChannel, MovesOnlyToABetterCandidate) {
    const scripted_peer best("CCCC"), worst("DDDD");
    us.connect({best.candidate(), peer.candidate(), worst.candidate()});
    const std::pair<const scripted_peer*, const scripted_peer*> steps[] = {
        {&peer, &peer}, {&worst, &peer}, {&best, &best}};
    for (const auto& [checked, chosen] : steps) {
        checked->complete_checks(channel);
        expect_nothing_delivered();
        us.send(media);
        EXPECT_EQ(chosen->next("\x80"), media);
    }
}

TEST_F(HostChannel, AfterItsOwnChecksItStillAnswersThePeersAndDeliversKeepAlives) {
    const std::string keep_alive(12, '\0');
    us.connect({peer.candidate()});
    peer.complete_checks(channel);
    peer.socket.send(keep_alive, channel);
    expect_nothing_delivered();

    ASSERT_TRUE(eventually([&] { return clock::advance(500ms), log.contains("Connection Success"); }));
    peer.socket.send(peer.check(), channel);
    peer.next(hex("0101"));
    peer.socket.send(keep_alive, channel);
    EXPECT_EQ(us.packets.take(), keep_alive);
}

TEST_F(HostChannel, ACheckThatClaimsMoreThanItHoldsIsDroppedDuringAndAfterTheChecks) {
    us.connect({peer.candidate()});
    peer.complete_checks(channel);
    std::vector<std::string> overlong = {peer.check(), message(0x101, attribute(6, "BBBBAAAA"))};
    for (std::string& bytes : overlong) bytes[2] = '\x7F';
    // Here the head is true and the password attribute claims more than the message holds.
    overlong.push_back(message(1, attribute(6, "AAAABBBB") + hex("0007 0040 6f757273")));
    for (const bool checks_over : {false, true}) {
        if (checks_over) {
            ASSERT_TRUE(eventually([&] { return clock::advance(500ms), log.contains("Connection Success"); }));
        }
        for (const std::string& bytes : overlong) peer.socket.send(bytes, channel);
        expect_nothing_delivered();
    }
}

// Two checks a second, eight in all, so that a candidate naming somebody else's address does not flood that host;
// a check of the peer's own starts them again.
TEST_F(HostChannel, ChecksASilentPeerEightTimesAgainOnceItChecksUsAndGivesUpAtTheTimeOut) {
    us.connect({peer.candidate()}, true, 30s);
    ASSERT_TRUE(eventually([&] { return clock::advance(100ms), log.count("retrycnt=") >= 10; }));
    EXPECT_EQ(log.count("Request Len="), 8);
    peer.socket.send(peer.check(), channel);
    peer.next(hex("0101"));
    EXPECT_EQ(take_hurriedly(us.results), Result::timeout);
    EXPECT_THAT(take_hurriedly(us.statuses), FieldsAre(PCT_localUdp, false, false));
    EXPECT_EQ(log.count("Request Len="), 16);
}

// Only the candidate's own check shows that it is there: checks that somebody sends from another port of its host, as a
// peer behind the same NAT as the host it names could, leave it at its eight checks.
TEST_F(HostChannel, ChecksFromAnotherPortOfACandidatesHostDoNotKeepOurChecksToItGoing) {
    const udp_socket elsewhere({peer.socket.local().address});
    us.connect({peer.candidate()}, true, 30s);
    for (int round = 1; round <= 20; ++round) {
        elsewhere.send(peer.check(), channel);
        ASSERT_TRUE(elsewhere.receive().value().bytes.starts_with(hex("0101")));
        ASSERT_TRUE(eventually([&] { return clock::advance(100ms), log.count("retrycnt=") >= round; }));
    }
    EXPECT_EQ(log.count("Request Len="), 8);
}

TEST_F(HostChannel, ASecondConnectThatConfirmsTheRemoteSucceeds) {
    us.connect({peer.candidate()});
    peer.complete_checks(channel);
    EXPECT_EQ(us.results.take(), Result::connected);
    peer.tid = "EEEE";
    us.connect({peer.candidate()});
    peer.complete_checks(channel);
    EXPECT_EQ(us.results.take(), Result::connected);
}

TEST_F(HostChannel, SurvivesAPlainPeerWhosePortIsNotOpenYet) {
    const endpoint where = peer.socket.local();
    const P2PCEConnInfo candidate = peer.candidate();
    peer.socket.close();
    us.connect({candidate}, false);
    EXPECT_EQ(us.results.take(), Result::connected);
    // The socket is not connected to the peer, which may send from elsewhere, so the refusal is no error of its own.
    EXPECT_EQ(us.send(media), std::ssize(media));
    peer.socket = udp_socket(where);
    expect_nothing_delivered();
    EXPECT_EQ(log.count("NET_POLL_ERR"), 0);
}

/// A plain peer behind a NAT that it knows nothing of: it gives its own address, and its packets come from the NAT's.
class PlainPeerBehindANat : public HostChannel {
protected:
    PlainPeerBehindANat() {
        us.connect({peer.candidate()}, false, 60s, {.payloadTypes = {pcmu, telephone_event}});
        EXPECT_EQ(us.results.take(), Result::connected);
    }

    static constexpr char pcmu = 0, pcma = 8, telephone_event = 101;

    /// A packet of RTP, or of something that looks like it.
    static std::string rtp(char type, std::uint32_t ssrc, char first = '\x80') {
        const std::string sequence_and_time(6, '\x01');
        return std::string{first, type} + sequence_and_time + number16(ssrc >> 16) + number16(ssrc) + "sound";
    }
    void send_from_nat(const std::vector<std::string>& packets) const {
        for (const std::string& packet : packets) nat.socket.send(packet, channel);
    }

    scripted_peer nat{"NNNN"};
};

TEST_F(PlainPeerBehindANat, IsFollowedToWhereItsStreamComesFrom) {
    send_from_nat({rtp(pcmu, 7), rtp(telephone_event, 7), rtp(pcmu, 7)});
    // The third of the packets has made the source the peer's.
    EXPECT_EQ(us.packets.take(), rtp(pcmu, 7));
    EXPECT_EQ(us.send(media), std::ssize(media));
    EXPECT_EQ(nat.next("\x80"), media);
    // It is kept there: a stranger's stream does not move it.
    const scripted_peer stranger{"SSSS"};
    for (int packet = 0; packet < 3; ++packet) stranger.socket.send(rtp(pcmu, 9), channel);
    nat.socket.send(media + "marker", channel);
    EXPECT_EQ(us.packets.take(), media + "marker");
}

TEST_F(PlainPeerBehindANat, IsTakenBackToWhereItSaidFromAStrangerThatCameFirst) {
    // A stranger that sends a few packets of the stream before the peer does is followed at first,
    send_from_nat({rtp(pcmu, 9), rtp(pcmu, 9), rtp(pcmu, 9)});
    EXPECT_EQ(us.packets.take(), rtp(pcmu, 9));
    // but the address that the peer gave is its own: its first packet of the stream takes the call back, for good.
    peer.socket.send(rtp(pcmu, 7), channel);
    EXPECT_EQ(us.packets.take(), rtp(pcmu, 7));
    EXPECT_EQ(us.send(media), std::ssize(media));
    EXPECT_EQ(peer.next("\x80"), media);
    send_from_nat({rtp(pcmu, 9), rtp(pcmu, 9), rtp(pcmu, 9)});
    expect_nothing_delivered();
}

TEST_F(PlainPeerBehindANat, IsNotFollowedOnPacketsThatAreNotOfItsStream) {
    const struct {
        const char* name;
        std::vector<std::string> packets;
    } cases[] = {
        {"too few", {rtp(pcmu, 7), rtp(pcmu, 7)}},
        {"another payload type", {rtp(pcmu, 7), rtp(pcma, 7), rtp(pcmu, 7)}},
        {"another version", {rtp(pcmu, 7), rtp(pcmu, 7, '\x40'), rtp(pcmu, 7)}},
        {"two sources", {rtp(pcmu, 7), rtp(pcmu, 8), rtp(pcmu, 7)}},
        {"cut short", {rtp(pcmu, 7), rtp(pcmu, 7).substr(0, 11), rtp(pcmu, 7)}},
    };
    for (const auto& [name, packets] : cases) {
        SCOPED_TRACE(name);
        send_from_nat(packets);
        // The marker is of no payload type of the stream's, so the peer is not kept where it said by it.
        expect_nothing_delivered();
        // What follows must make up three in a row of its own.
        send_from_nat({rtp(pcmu, 9)});
    }
    EXPECT_EQ(us.send(media), std::ssize(media));
    EXPECT_EQ(peer.next("\x80"), media);
}

TEST_F(PlainPeerBehindANat, IsKeptWhereItSaidOnceItsStreamHasComeFromThere) {
    peer.socket.send(rtp(pcmu, 7), channel);
    EXPECT_EQ(us.packets.take(), rtp(pcmu, 7));
    send_from_nat({rtp(pcmu, 7), rtp(pcmu, 7), rtp(pcmu, 7)});
    expect_nothing_delivered();
    EXPECT_EQ(us.send(media), std::ssize(media));
    EXPECT_EQ(peer.next("\x80"), media);
}

TEST(Gathering, ATakenPortIsReplacedByOneOfTheSameParity) {
    const udp_socket taken({private_loopback_address()});
    const auto own = party().gather({{.localPort = taken.local().port, .localHost = taken.local().address}}).at(0);
    EXPECT_NE(own.port, taken.local().port);
    EXPECT_EQ(own.port % 2, taken.local().port % 2);
}

// A server that says it sees us at nobody's address, at everybody's or at a group's would have the peers send there.
TEST(Gathering, AStunChannelIsACandidateOnlyBehindANatAndAtOneHostsAddress) {
    const std::pair<fake::nat_kind, const char*> networks[] = {{fake::nat_kind::full_cone, "203.0.113.7"},
                                                               {fake::nat_kind::none, "203.0.113.7"},
                                                               {fake::nat_kind::full_cone, "0.0.0.0"},
                                                               {fake::nat_kind::full_cone, "255.255.255.255"},
                                                               {fake::nat_kind::full_cone, "224.0.0.1"}};
    for (const auto& [nat, seen_at] : networks) {
        const std::string address = private_loopback_address();
        const fake::stun_server server({.address = address, .nat = nat, .public_address = seen_at});
        party us;
        us.start({{.type = PCT_Stun, .serverHost = address, .serverPort = server.port, .tid = "AAAA"}});
        const auto [success, candidates] = us.gathered.take();
        const bool usable = nat != fake::nat_kind::none && seen_at == std::string("203.0.113.7");
        ASSERT_EQ(success, usable) << seen_at;
        if (!success) continue;
        EXPECT_EQ(candidates.at(0).host, "203.0.113.7");
        EXPECT_EQ(candidates.at(0).tid, "AAAA");
    }
}

class RelayChannel : public testing::Test {
protected:
    using request_type = fake::relay_server::request_type;
    using fault = fake::relay_server::fault;

    void start_relay(fake::relay_server::options options = {}) {
        options.address = address;
        relay.emplace(options);
    }
    P2PCEChannelSpec spec(RelayInfo task, std::uint16_t port = 0) const {
        return {.type = PCT_RelayTcp,
                .serverHost = address,
                .serverPort = relay->port(),
                .relayToken = "token",
                .relayInfo = task,
                .localPort = port,
                .localHost = "127.0.0.1",
                .recvBufferSize = 65536};
    }
    std::uint16_t allocate() const { return party().gather({spec(RelayInfo::allocate)}).at(0).port; }

    /// Opens a session. Where UDP is blocked, it takes the time that the UDP channel needs to give up.
    P2PCEConnInfo open_session(bool udp_blocked) {
        owner.start({spec(RelayInfo::open, allocate())});
        EXPECT_TRUE(log.await("RELAY_TCP Setting AVAILABLE", 2));
        return (udp_blocked ? take_hurriedly(owner.gathered) : owner.gathered.take()).second.at(0);
    }
    void join(P2PCEConnInfo session) {
        session.type = PCT_RelayTcp;
        session.relayInfo = RelayInfo::associate;
        guest.connect({session});
    }
    void connect_over_tcp() {
        const auto session = open_session(true);
        EXPECT_THAT(guest.gather({spec(RelayInfo::none)}), testing::IsEmpty());
        owner.connect({});
        join(session);
        ASSERT_EQ(owner.results.take(), Result::connected);
        ASSERT_THAT(guest.statuses.take(), FieldsAre(PCT_RelayTcp, true, true));
    }

    log_capture log;
    const std::string address = private_loopback_address();
    std::optional<fake::relay_server> relay;
    party owner, guest;
};

TEST_F(RelayChannel, ABadAnswerFailsAtOnce) {
    start_relay();
    for (const auto request : {request_type::allocate, request_type::open_session}) {
        for (const auto what : {fault::refusal, fault::empty_answer, fault::garbage}) {
            relay->misbehave(request, what);
            party us;
            us.start({spec(RelayInfo::allocate_and_open)});
            EXPECT_FALSE(us.gathered.take().first);
        }
        relay->misbehave(request, fault::none);
    }
    EXPECT_EQ(party().gather({spec(RelayInfo::allocate_and_open)}).size(), 2);
}

TEST_F(RelayChannel, ASilentRelayIsAskedFourTimesOverUdpAndFailsAtTheDeadline) {
    start_relay();
    relay->misbehave(request_type::open_session, fault::silence);
    owner.start({spec(RelayInfo::open, allocate())}, 1h);
    ASSERT_TRUE(eventually([&] { return clock::advance(1s), log.contains("RELAY_UDP Setting NOT_AVAILABLE"); }));
    EXPECT_EQ(log.count("openSession: UDP sent"), 4);
    clock::advance(1h);
    EXPECT_FALSE(owner.gathered.take().first);
}

// Our UDP session is at a relay that answers the second Open Session at once and the first one late: after the session
// is in use, or while the Remote Associate to a plain peer waits for its own answer.
TEST_F(RelayChannel, AnAnswerThatComesAgainOverUdpIsNeitherMediaNorTheNextAnswer) {
    start_relay({.block_udp = true});
    const std::string answer = message(0x9103, attribute(0x1004, "s777"));
    for (const bool forwarding : {false, true}) {
        const udp_socket relay_udp({address});
        party us;
        us.start({spec(RelayInfo::open, relay_udp.local().port)}, 60s);
        const datagram first = relay_udp.receive().value();
        clock::advance(1s);
        const datagram second = relay_udp.receive().value();
        ASSERT_EQ(first.bytes.substr(0, 2), hex("9003"));
        ASSERT_EQ(second.bytes, first.bytes);
        relay_udp.send(answer, second.sender);
        ASSERT_TRUE(us.gathered.take().first);

        if (!forwarding) {
            us.connect({});
            ASSERT_EQ(us.results.take(), Result::connected);
            relay_udp.send(answer, second.sender);
            relay_udp.send(media, second.sender);
            EXPECT_EQ(us.packets.take(), media);
            continue;
        }
        const scripted_peer plain;
        P2PCEConnInfo candidate = plain.candidate();
        candidate.relayInfo = RelayInfo::remote_associate;
        us.connect({candidate}, false, 1h);
        ASSERT_EQ(relay_udp.receive().value().bytes.substr(0, 2), hex("9000"));
        relay_udp.send(answer, second.sender);
        // Unanswered, the Remote Associate is sent four times and fails; the connect then times out.
        EXPECT_EQ(take_hurriedly(us.results, 1min), Result::timeout);
        for (int again = 1; again < 4; ++again) EXPECT_EQ(relay_udp.receive().value().bytes.substr(0, 2), hex("9000"));
    }
}

TEST_F(RelayChannel, WithoutChecksAGuestStillJoinsThePeersSession) {
    start_relay();
    auto session = open_session(false);
    guest.gather({spec(RelayInfo::none)});
    owner.connect({});
    session.type = PCT_RelayTcp;
    session.relayInfo = RelayInfo::associate;
    guest.connect({session}, false);
    ASSERT_EQ(guest.results.take(), Result::connected);
    // The owner's connect goes on on its own thread, and what reaches its channel before that has ended is dropped.
    ASSERT_EQ(owner.results.take(), Result::connected);
    EXPECT_EQ(guest.send(media), std::ssize(media));
    EXPECT_EQ(owner.packets.take(), media);
}

TEST_F(RelayChannel, ARefusedAssociateFailsBothTransports) {
    start_relay();
    auto session = open_session(false);
    EXPECT_EQ(session.sessionID, "s" + std::to_string(session.port));
    session.sessionID = "guessed";
    guest.gather({spec(RelayInfo::none)});
    join(session);
    EXPECT_THAT(guest.statuses.take(2), testing::Each(FieldsAre(testing::_, false, false)));
}

TEST_F(RelayChannel, ARecordBehindTheAnswerIsDeliveredAtOnce) {
    start_relay({.block_udp = true});
    relay->append_to_associate_answers({0, 0, 0, 2, 'h', 'i'});
    connect_over_tcp();
    EXPECT_EQ(guest.packets.take(), "hi");
}

TEST_F(RelayChannel, ABadRecordLengthEndsTheConnection) {
    start_relay({.block_udp = true});
    relay->append_to_associate_answers({0, 0, 0, 0});
    connect_over_tcp();
    EXPECT_THAT(guest.statuses.take_until([](auto status) { return std::get<0>(status) == PCT_RelayTcp; }),
                FieldsAre(PCT_RelayTcp, false, true));
    EXPECT_EQ(guest.send(media), 0);
}

TEST_F(RelayChannel, RecordsStayWholeWhenTheStreamBacksUp) {
    start_relay({.block_udp = true});
    connect_over_tcp();
    EXPECT_EQ(owner.send(std::string(5117, 'x')), -1);
    std::vector<std::string> begun;
    for (int count = 0; count < 300; ++count) {
        const std::string packet(5116 - count, static_cast<char>(count));
        if (owner.send(packet) > 0) begun.push_back(packet);
    }
    // A record that has begun is finished by a later send.
    ASSERT_TRUE(eventually([&] { return owner.send(media) == std::ssize(media); }));
    for (const std::string& packet : begun) ASSERT_EQ(guest.packets.take(), packet);
}

TEST_F(RelayChannel, JoiningAgainWhileSendingReplacesTheSession) {
    start_relay();
    const auto session = open_session(false);
    guest.gather({spec(RelayInfo::none)});
    const std::jthread sender([&](std::stop_token stop) {
        while (!stop.stop_requested()) guest.send(media), std::this_thread::yield();
    });
    for (int round = 0; round < 3; ++round) {
        join(session);
        EXPECT_EQ(guest.results.take(), Result::connected);
    }
}

class Forwarding : public RelayChannel, public testing::WithParamInterface<bool> {};

TEST_P(Forwarding, ReachesAPlainPeerAndFollowsItToAnotherAddress) {
    start_relay();
    P2PCEChannelSpec channel = spec(RelayInfo::open, allocate());
    // A proxy leaves only the TCP channel.
    std::optional<microsocks> proxy;
    if (GetParam()) {
        channel.proxy.type = VOKLA_PROXY_SOCKS5;
        channel.proxy.address = proxy.emplace().where().address;
        channel.proxy.port = proxy->where().port;
    }
    owner.gather({channel});
    for (const scripted_peer& plain : {scripted_peer(), scripted_peer()}) {
        P2PCEConnInfo candidate = plain.candidate();
        candidate.relayInfo = RelayInfo::remote_associate;
        owner.connect({candidate}, false);
        ASSERT_EQ(owner.results.take(), Result::connected);
        owner.send(media);
        const datagram forwarded = plain.socket.receive().value();
        EXPECT_EQ(forwarded.bytes, media);
        plain.socket.send(media + "back", forwarded.sender);
        owner.packets.take_until([](const std::string& packet) { return packet == media + "back"; });
    }
    EXPECT_EQ(relay->requests().back().type, GetParam() ? request_type::reconnect : request_type::remote_associate);
}

INSTANTIATE_TEST_SUITE_P(, Forwarding, testing::Bool(), [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

}  // namespace
