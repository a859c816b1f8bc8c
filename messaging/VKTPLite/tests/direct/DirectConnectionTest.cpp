/*
 * Exercises the direct connections that two chat clients, alice and bob, open between themselves
 * so that their messages bypass the test server. The fixtures build on each other: a base points
 * each client at the other's port, later ones put a proxy between them or replace bob with a bare
 * socket that the test drives by hand. A usual test logs both on, has alice offer a connection
 * through the server, and then compares the two sides' logs of validated, failed and invalidated
 * peers with the packets the server received. Both clients must be logged on before goDirect.
 * Waiting goes through settle, runUntil and advance, so counts are taken only after earlier
 * traffic has come to rest. Two plain tests at the end cover address decoding and the listening
 * socket.
 */
#include <atomic>
#include <thread>

#include "direct/VKTPConnectionListener.h"
#include "direct/VKTPP2PMessages.h"
#include "fixture/Direct.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "test_support/process.h"
#include "test_support/waiting.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPresenceModule.h"
#include "vktp/modules/VKTPProfilesModule.h"

namespace {

using test_support::reserved_port;
using test_support::tcp_stream;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// 127.0.0.1 as it travels: the Base64 form of "16777343".
const std::string loopback = "MTY3NzczNDM=";

// Wires alice and bob to each other but switches direct connections on for alice alone. Direct
// adds bob, while Intruder leaves him off so that a bare socket can take his place.
class DirectTest : protected Environment, public MessagingTest {
protected:
    // The ports are crossed: each side dials the other's listener. Tests override this with a
    // later connectsTo, to the firewalled port for instance, before they make an offer.
    DirectTest() {
        server.befriend("alice", "bob");
        alices.connectsTo(bobs.port);
        bobs.connectsTo(alices.port);
        alices.enable();
    }

    void logOnBoth() {
        alice.logOn();
        bob.logOn();
        settle(alice);
    }

    DirectSide alices{alice};
    DirectSide bobs{bob};
    /// Nobody listens here.
    const reserved_port firewalled;
};

class Direct : public DirectTest {
protected:
    Direct() { bobs.enable(); }

    // Clearing both logs first makes await(1) see this connection's result and not one left from
    // an earlier attempt. A failed ASSERT returns from this helper only, so the calling test runs
    // on.
    void goDirect() {
        alices.log->calls.clear();
        bobs.log->calls.clear();
        alices.offer("bob");
        ASSERT_THAT(alices.log->await(1), ElementsAre("validated bob"));
        ASSERT_THAT(bobs.log->await(1), ElementsAre("validated alice"));
        settle(alice);
    }
};

// The first message still goes by the server and also sets off the offer; the later ones must
// leave the server's packet count unchanged.
TEST_F(Direct, AfterTheFirstMessageTheServerSeesNoMore) {
    const std::string counter = folder / "Software/Orsolo/Beacon.ini";
    test_support::write_file(counter, "P2PCount=40\n");
    const auto log = LogRecorder::attach();
    logOnBoth();
    alice.send(bob, "relayed");
    bob.awaitLines(1);
    alices.log->await(1);
    EXPECT_THAT(
        awaitPackets(OES_P2P_START),
        ElementsAre("79/0 CURRENT_ID=alice SENDER=alice TARGET_USER=bob FLAG=0 WEBCAM_TOKEN=0 ACTIVE_ID= IP_ADDRESS=" +
                    loopback + " APPNAME=PEERTOPEER"));
    // The two views mirror each other: alice sent the offer with her address, so bob dialled her,
    // and his side counts as the one that opened the connection.
    EXPECT_EQ(alices.module->getConnectionType(user("bob")), VKTPP2PModule::openedByPeer);
    EXPECT_EQ(bobs.module->getConnectionType(user("alice")), VKTPP2PModule::openedLocally);

    // What is left of the relayed message must reach the server before the count is taken, or it
    // would look like traffic caused by the direct messages.
    settle(bob);
    const std::size_t seenByServer = server.received().size();
    alice.send(bob, "one");
    alice.send(bob, "two");
    EXPECT_THAT(bob.awaitLines(3), ElementsAre("relayed", "one", "two"));
    EXPECT_THAT(show(bob.chat->messages.back()), testing::StartsWith("6/1 SENDER=alice TARGET_USER=bob MSG=two"));
    bob.send(alice, "three");
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("three"));
    EXPECT_EQ(server.received().size(), seenByServer);

    // The count on disk still reads 40 after the direct messages and shows 42 only once alice has
    // logged off, so logging off is what writes it out.
    EXPECT_EQ(test_support::read_file(counter), "P2PCount=40\n");
    alice.logOff();
    EXPECT_THAT(test_support::read_file(counter), HasSubstr("42"));
    // Both ids have the top bit set, so they print differently as unsigned and signed numbers.
    // 0xC0DE0001 is 3235774465 or -1059192831, and the log may contain neither form.
    for (const unsigned id : {0xC0DE0001, 0xC0DE0002}) {
        EXPECT_THAT(log->text(), Not(HasSubstr(std::to_string(id))));
        EXPECT_THAT(log->text(), Not(HasSubstr(std::to_string(static_cast<int>(id)))));
    }
}

TEST_F(Direct, WhatMayNotTravelDirectlyStillTakesTheServer) {
    server.addAccount("alice", {.buddies = {"bob"}, .profiles = {"work"}});
    logOnBoth();
    goDirect();
    // The result tells whether the message took the direct connection, not whether it was sent:
    // the last call below gives false, and its text still reaches bob.
    const auto send = [&](const char* packet, const char* from) {
        return alice.service->sendMessage(messageOf(packet), user(from), user("bob"));
    };
    // The application name decides here: the same 75/22 packet goes directly for TYPING and by the
    // server for OTHER. The last packet stays off the connection because it comes from alice's
    // profile, not from alice herself.
    EXPECT_TRUE(send("75/22 CURRENT_ID=alice TARGET_USER=bob APPNAME=TYPING", "alice"));
    EXPECT_FALSE(send("75/22 CURRENT_ID=alice TARGET_USER=bob APPNAME=OTHER", "alice"));
    EXPECT_FALSE(send("233/0 CURRENT_ID=alice TARGET_USER=bob", "alice"));
    EXPECT_FALSE(send("6/0 CURRENT_ID=work TARGET_USER=bob MSG=from-a-profile", "work"));
    EXPECT_THAT(bob.awaitLines(1), ElementsAre("from-a-profile"));
}

// Bob cannot reach alice, so he asks her through the server, with FLAG=2 and his own address, to
// dial him instead. The roles are then reversed, and alice's side is the one that opened the
// connection.
TEST_F(Direct, ConnectsBackWhenOneSideIsUnreachable) {
    bobs.connectsTo(firewalled);
    logOnBoth();
    goDirect();
    EXPECT_THAT(awaitPackets(OES_SEND_DATA_THRU),
                ElementsAre("77/0 SENDER=bob TARGET_USER=alice FLAG=2 APPNAME=PEERTOPEER IP_ADDRESS=" + loopback +
                            " WEBCAM_TOKEN=0"));
    EXPECT_EQ(alices.module->getConnectionType(user("bob")), VKTPP2PModule::openedLocally);
    alice.send(bob, "there");
    bob.send(alice, "back");
    EXPECT_THAT(bob.awaitLines(1), ElementsAre("there"));
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("back"));
    // Neither message was relayed; without this check, delivery by the server would pass the test
    // as well.
    EXPECT_THAT(server.received(OES_USER_HAS_MSG), IsEmpty());
}

TEST_F(Direct, BothAreToldWhenNeitherIsReachableAndTryAgainAfterTheSweep) {
    alices.connectsTo(firewalled);
    bobs.connectsTo(firewalled);
    logOnBoth();
    alices.offer("bob");
    EXPECT_THAT(alices.log->await(1), ElementsAre("failed bob"));
    EXPECT_THAT(bobs.log->await(1), ElementsAre("failed alice"));
    // Two packets are awaited because bob's request to be dialled comes first. The last is alice's
    // FLAG=3, which tells bob that her attempt failed too.
    EXPECT_EQ(awaitPackets(OES_SEND_DATA_THRU, 2).back(),
              "77/0 SENDER=alice TARGET_USER=bob FLAG=3 APPNAME=PEERTOPEER");

    // Fourteen minutes after the failure bob is still held as unreachable, and an offer to him
    // sends nothing. The next step brings the total to 15 minutes 15 seconds, by which time the
    // entry has been swept and an offer goes out again.
    advance(14min);
    EXPECT_THAT(requestsOf(alice, [&] { alices.offer("bob"); }), IsEmpty());
    advance(75s);
    bobs.connectsTo(alices.port);
    goDirect();
}

TEST_F(Direct, ABuddyWhoLogsOnAgainMayBeOfferedAConnectionAtOnce) {
    alices.connectsTo(firewalled);
    bobs.connectsTo(firewalled);
    logOnBoth();
    alices.offer("bob");
    EXPECT_THAT(alices.log->await(1), ElementsAre("failed bob"));
    // The failure is remembered: a second offer sends no request at all. This is the state that
    // the news of bob's log on must clear below.
    EXPECT_THAT(requestsOf(alice, [&] { alices.offer("bob"); }), IsEmpty());

    // Only alice's own offers count, since bob may send some of his own and would otherwise
    // satisfy the final check.
    const auto offersFromAlice = [&] {
        return std::ranges::count_if(server.received(OES_P2P_START), [](const fake::Packet& offer) {
            return offer.value(VKTP_FLD_CURRENT_ID) == "alice";
        });
    };
    const auto offered = offersFromAlice();
    const auto log = LogRecorder::attach();
    alice.receive("240/1 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=bob AWAY_STATUS=0 FLAG=1 END_OF_RECORD=315 "
                  "END_OF_LIST=315");
    // The module shows what it holds when a message passes it, and offers a connection again.
    alice.send(bob, "through-the-server");
    EXPECT_THAT(bob.awaitLines(1), ElementsAre("through-the-server"));
    // An empty table prints as its heading followed at once by the next heading, so this text
    // matches only when m_deadPeerClients has no entries left.
    EXPECT_THAT(log->text(), HasSubstr("m_deadPeerClients:\n    m_peerFailures:\n")) << "the dead connection is gone";
    EXPECT_TRUE(runUntil([&] { return offersFromAlice() > offered; }));
}

// Each side dials its own listener, which must count as a failure and not as a connection to the
// buddy. Bob's log has one entry against alice's two, as the offer to carol does not concern him.
TEST_F(Direct, DoesNotConnectToItsOwnListenerOrOfferToAnAbsentUser) {
    alices.connectsTo(alices.port);
    bobs.connectsTo(bobs.port);
    logOnBoth();
    alices.offer("carol");
    alices.offer("bob");
    EXPECT_THAT(alices.log->await(2), ElementsAre("failed carol", "failed bob"));
    EXPECT_THAT(bobs.log->await(1), ElementsAre("failed alice"));
}

TEST_F(Direct, OffersThatCrossGiveAWorkingConnection) {
    logOnBoth();
    // Both offers are held until the server has the two of them, so each side has committed to its
    // own offer before it sees the other's. Releasing one early would turn this into an ordinary
    // offer and answer.
    server.holdNext(OES_P2P_START);
    server.holdNext(OES_P2P_START);
    alices.offer("bob");
    bobs.offer("alice");
    awaitPackets(OES_P2P_START, 2);
    server.releaseHeld();
    // Which side ends up as the opener is not fixed when offers cross, so the log entries are only
    // waited for and the messages alone are checked.
    alices.log->await(1);
    bobs.log->await(1);
    settle(alice);
    settle(bob);

    alice.send(bob, "there");
    bob.send(alice, "back");
    EXPECT_THAT(bob.awaitLines(1), ElementsAre("there"));
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("back"));
    EXPECT_THAT(server.received(OES_USER_HAS_MSG), IsEmpty());
}

// The test itself plays the wire: bob dials the middle listener, a second socket goes on to alice,
// and bytes move only when pass copies them. Withholding a call to pass therefore loses data at a
// chosen point.
TEST_F(Direct, MessagesInFlightWhenItBreaksArriveOnceAndInOrder) {
    const test_support::tcp_listener middle;
    bobs.connectsTo(middle);
    logOnBoth();
    alices.offer("bob");
    ASSERT_TRUE(runUntil([&] { return middle.readable(0ms); }));
    tcp_stream toBob = middle.accept();
    tcp_stream toAlice = tcp_stream::connect(alices.port.local());
    // Copies at most one read and does not wait, so that the clients get their turn between calls
    // from runUntil.
    const auto pass = [](const tcp_stream& from, const tcp_stream& to) {
        if (from.readable(0ms)) to.write(from.read_some());
    };
    // The comma expression copies in both directions on each round, and its value is the last
    // operand alone: whether alice has logged the handshake's result.
    ASSERT_TRUE(runUntil([&] { return pass(toBob, toAlice), pass(toAlice, toBob), !alices.log->calls.empty(); }));
    settle(alice);

    // The first arrives but its acknowledgement does not. The second is lost, the third cancelled.
    alice.send(bob, "one");
    // Only the direction towards bob is copied here. His acknowledgement stays in the socket, so
    // alice will send "one" again although he already has it.
    ASSERT_TRUE(runUntil([&] { return pass(toAlice, toBob), bob.chat->lines.size() == 1; }));
    const auto lost = alice.send(bob, "two");
    ASSERT_TRUE(runUntil([&] { return alice.session->sent.back() == lost; }));
    toAlice.reset();
    alice.send(bob, "three");
    toBob.reset();
    EXPECT_THAT(alices.log->await(2), ElementsAre("validated bob", "invalidated bob"));
    alice.send(bob, "four");
    settle(alice);
    advance(4s);

    // The resends reach the server, then bob; his acknowledgements reach the server, then alice.
    for (Client* client : {&alice, &bob, &bob, &alice}) settle(*client);
    advance(1min);
    // "one" was sent twice but is shown once, and "two" keeps its place ahead of "four" although
    // it had to be sent again.
    EXPECT_THAT(bob.chat->lines, ElementsAre("one", "two", "three", "four"));
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
    EXPECT_THAT(server.received(OES_SEND_DATA_THRU), IsEmpty());
    // A message that moves from the direct connection to the server must shed its session id, a
    // field that belongs to the direct form.
    for (const fake::Packet& packet : server.received(OES_USER_HAS_MSG)) EXPECT_FALSE(packet.has(VKTP_FLD_SESSION_ID));
}

/// A direct connection through a misbehaving peer in front of alice, with one message already carried.
class ProxiedDirect : public Direct {
protected:
    void SetUp() override {
        // Bob now dials the proxy, which passes the traffic on to alice's listener. The cast keeps
        // the port's bits but not its value above 32767: 40000 becomes -25536.
        bob.configuration->setP2PConnectionPort(static_cast<std::int16_t>(nat.where().port));
        logOnBoth();
        goDirect();
        alice.send(bob, "direct");
        ASSERT_THAT(bob.awaitLines(1), ElementsAre("direct"));
    }

    fake::MisbehavingPeer nat{{.server = alices.port.local()}};
};

/// Through a NAT that will forget it.
class QuietDirect : public ProxiedDirect {
protected:
    void SetUp() override {
        ProxiedDirect::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so this one has to stop by
        // itself.
        if (HasFatalFailure()) return;
        settle(bob);
        // The baseline against which the tests count messages relayed by the server after the
        // proxy has gone quiet.
        relayed = server.received(OES_USER_HAS_MSG).size();
        // Bob's acknowledgement of the first message comes back through it, and the silence would hold that.
        ASSERT_TRUE(runUntil(
            [&] { return !show(alice.service->getReliableMessagingStats()->rcvdAckP2POrig()).starts_with("0,"); }));
        nat.goSilent();
    }

    std::size_t relayed = 0;
};

/// Through a peer that will flood bob.
using FloodedDirect = ProxiedDirect;

// A buddy that sends without end holds no pump: each returns after what was queued when it began, so that the
// application's own work, queued meanwhile, is done by the next.
TEST_F(FloodedDirect, HoldsNoPump) {
    constexpr int commands = 20;
    // The packet names alice and carries bob's current session id, so it passes for her own
    // traffic on the connection that is already validated.
    nat.flood(fake::encode(fake::parsePacket("6/1 CURRENT_ID=alice TARGET_USER=bob MSG=again SESSION_ID=" +
                                             std::to_string(server.sessionIdOf("bob")))));
    test_support::mailbox<bool> done;
    // A pump that is held would never return: the flood is then cut, which the test sees.
    std::atomic<bool> cut = false;
    // The thread is declared after the mailbox and the flag it uses, so its destructor joins
    // before they are destroyed. If an ASSERT leaves the test early, it waits out its patience,
    // cuts the proxy and ends.
    const std::jthread watchdog([&] {
        if (done.try_take(test_support::patience)) return;
        cut = true;
        nat.cut(0);
    });

    ASSERT_THAT(bob.awaitLines(2), testing::Contains("again")) << "the flood has begun";
    ASSERT_FALSE(cut) << "its first packets came in a pump that returned";

    // The commands go on until more of the flood has reached bob between them: when the socket's thread gets its turn
    // is for the machine to say.
    const auto application = jxfMake<jxf_fixture::EventRecorder>();
    std::size_t firstLines = 0;
    // Runs at least twenty rounds, and then on until bob has more lines than after the first.
    // Should the flood dry up, the watchdog's cut ends the loop through the ASSERT inside it.
    for (int command = 1; command <= commands || bob.chat->lines.size() == firstLines; ++command) {
        JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(application), jxfMake<JXFEvent>(nullptr, "quit"));
        jxfPumpMessages(0);
        ASSERT_FALSE(cut) << "a pump was held, or the flood stopped reaching bob";
        // After round n exactly n events have been handled, so each pump does the work posted just
        // before it and leaves none for a later one.
        EXPECT_EQ(application->count("quit"), command);
        if (command == 1) firstLines = bob.chat->lines.size();
    }
    // Stands the watchdog down before the connection is counted, as its cut would close the very
    // connection that should still be open.
    done.put(true);
    EXPECT_EQ(nat.open(), 1U) << "the direct connection stays open";
}

TEST_F(QuietDirect, IsGivenUpOnceAResendThroughItIsLostAndTheServerCarriesTheRest) {
    alice.send(bob, "one");
    bob.send(alice, "back");
    // The first resend still takes the connection; when that too goes unanswered, both give it up.
    advance(4s);
    // Four seconds in, the resend has gone into the silent connection, so the server's count has
    // not moved. It is the second interval without an answer that ends the connection.
    EXPECT_EQ(server.received(OES_USER_HAS_MSG).size(), relayed);
    advance(4s);
    EXPECT_THAT(alices.log->await(2), ElementsAre("validated bob", "invalidated bob"));
    EXPECT_THAT(bobs.log->await(2), ElementsAre("validated alice", "invalidated alice"));
    alice.send(bob, "two");
    for (Client* client : {&alice, &bob, &bob, &alice}) settle(*client);
    EXPECT_THAT(bob.awaitLines(3), ElementsAre("direct", "one", "two"));
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("back"));
    // Their acknowledgements reach the server, then the senders.
    for (Client* client : {&bob, &alice, &bob}) settle(*client);

    advance(1min);
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
    EXPECT_THAT(bob.session->unacknowledged, IsEmpty());
    EXPECT_TRUE(runUntil([&] { return nat.open() == 0; })) << "the quiet connection is closed at both ends";
    settle(alice);
    EXPECT_THAT(alices.log->calls, ElementsAre("validated bob", "invalidated bob")) << "its end is heard of once";
}

// One resend is lost in the silent connection and one copy is dropped by the server. After three
// minutes the server has still received just that single copy, and the message stays listed as
// unacknowledged.
TEST_F(QuietDirect, LeavesAMessageThatTheServerLosesTooToBeReportedAfterOneResendThroughIt) {
    server.dropAll(OES_USER_HAS_MSG);
    const auto lost = alice.send(bob, "lost");
    for (int minute = 0; minute < 3; ++minute) advance(1min);
    EXPECT_THAT(alice.session->unacknowledged, ElementsAre(lost->getMsgIdentifier()));
    settle(alice);
    EXPECT_EQ(server.received(OES_USER_HAS_MSG).size(), relayed + 1) << "the server's copy is not resent for ever";
    EXPECT_THAT(alices.log->await(2), ElementsAre("validated bob", "invalidated bob"));
}

TEST_F(Direct, EndsWithTheBuddyship) {
    // Most kinds of news come in pairs that differ in one field. A missing ERROR_CODE counts as
    // success for 132/1 but not for 186/1, which has to say ERROR_CODE=0 before the connection
    // ends.
    const struct {
        const char* news;
        bool ends;
    } cases[] = {
        {"2/1 BUDDY=bob", true},
        {"2/1 BUDDY=bob CLOUD_ID=2", false},
        {"132/1 CURRENT_ID=alice BUDDY=bob BUDDY_GRP_NAME=Friends", true},
        {"132/1 CURRENT_ID=alice BUDDY=bob BUDDY_GRP_NAME=Friends ERROR_CODE=3", false},
        {"133/1 CURRENT_ID=alice USER_NAME=bob FLAG=1", true},
        {"133/1 CURRENT_ID=alice USER_NAME=bob FLAG=2", false},
        {"186/1 COMMAND=3 FLAG=1 ERROR_CODE=0", true},
        {"186/1 COMMAND=3 FLAG=1", false},
        {"240/1 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=bob AWAY_STATUS=0 FLAG=1 END_OF_RECORD=315 END_OF_LIST=315",
         true},
    };
    for (const auto& [news, ends] : cases) {
        SCOPED_TRACE(news);
        logOnBoth();
        goDirect();
        alice.receive(news);
        EXPECT_EQ(alices.module->getConnectionType(user("bob")) == VKTPP2PModule::noConnection, ends);
        // Where the news leaves the connection standing, logging off ends it, so both logs read
        // the same in every case and the next round starts without a connection.
        if (!ends) alice.logOff();
        EXPECT_THAT(alices.log->calls, ElementsAre("validated bob", "invalidated bob"));
        EXPECT_THAT(bobs.log->await(2), ElementsAre("validated alice", "invalidated alice"));
    }
}

TEST_F(Direct, ActsOnlyOnOffersThatAreMeantForUs) {
    const test_support::tcp_listener offerer;
    alices.connectsTo(offerer);
    server.addAccount("alice", {.ignored = {"pest"}});
    const auto log = LogRecorder::attach();
    const auto connects = [&](const std::string& offer) {
        // The search starts at the log's former length, so an attempt caused by an earlier offer
        // cannot answer for this one.
        const std::size_t before = log->text().size();
        alice.receive(offer + " APPNAME=PEERTOPEER IP_ADDRESS=" + loopback);
        return log->text().find("Attempting Peer VKTP connection to 127.0.0.1", before) != std::string::npos;
    };

    // The same offer is accepted at the end of the test; here it is refused only because alice has
    // not logged on yet.
    EXPECT_FALSE(connects("79/1 SENDER=carol TARGET_USER=alice SESSION_ID=7 FLAG=0"));
    alice.logOn();
    // Each refused offer has one flaw: an ignored sender, another target, a session id that is no
    // number, no sender at all, or a 77/1 packet whose FLAG is 0 and not 2.
    for (const char* offer :
         {"79/1 SENDER=pest TARGET_USER=alice SESSION_ID=7 FLAG=0", "77/1 SENDER=pest TARGET_USER=alice FLAG=2",
          "79/1 SENDER=carol TARGET_USER=other SESSION_ID=7 FLAG=0",
          "79/1 SENDER=carol TARGET_USER=alice SESSION_ID=mq FLAG=0", "79/1 TARGET_USER=alice SESSION_ID=7 FLAG=0",
          "77/1 SENDER=carol TARGET_USER=alice SESSION_ID=7 FLAG=0"})
        EXPECT_FALSE(connects(offer)) << offer;
    EXPECT_TRUE(connects("79/1 SENDER=carol TARGET_USER=alice SESSION_ID=7 FLAG=0"));
}

/// Bob's client makes no direct connections; a bare socket claims to be him.
class Intruder : public DirectTest {
protected:
    void SetUp() override {
        server.befriend("alice", "carol");
        logOnBoth();
        // The session id exists only after the log on. The leading space lets the stamp be
        // appended to any packet text as one more field.
        stamp = " SESSION_ID=" + std::to_string(server.sessionIdOf("alice"));
        // Makes alice expect a connection from bob, which the bare socket then claims to be.
        alices.offer("bob");
        settle(alice);
    }

    static std::string control(int code, const std::string& from = "bob") {
        return "77/0 SENDER=" + from + " TARGET_USER=alice CLOUD_ID=0 APPNAME=PEERTOPEER FLAG=" + std::to_string(code);
    }

    void connect() {
        socket = tcp_stream::connect(alices.port.local());
        // A fresh reader drops any half packet left over from the previous socket, which would
        // garble the first one read from this one.
        reader = {};
    }
    void write(const std::string& packet) const { socket.write(fake::encode(fake::parsePacket(packet))); }

    /// The next packet from alice, or "closed".
    std::string read() {
        // Packets already buffered are given out before the socket is read again, since one read
        // may bring several. A read that yields no bytes means that the other end has closed.
        for (;;) {
            if (const auto packet = reader.next()) return packet->text();
            EXPECT_TRUE(runUntil([&] { return socket.readable(0ms); }));
            const std::string bytes = socket.read_some(0ms);
            if (bytes.empty()) return "closed";
            reader.feed(bytes);
        }
    }

    // The socket acts as the side that dialled: its hello is answered with FLAG=5 and its
    // acknowledgement with FLAG=7, after which alice counts bob as validated.
    void shakeHands() {
        connect();
        write(control(p2pHello));
        ASSERT_EQ(read(), "77/0 SENDER=alice TARGET_USER=bob CLOUD_ID=0 APPNAME=PEERTOPEER FLAG=5");
        write(control(p2pAcknowledged));
        ASSERT_EQ(read(), "77/0 SENDER=alice TARGET_USER=bob CLOUD_ID=0 APPNAME=PEERTOPEER FLAG=7");
    }

    /// Sends a message that passes, and gives everything that reached alice's modules since the last call.
    Texts delivered() {
        // Serves as an end marker: the stream keeps its order, so once this packet has come
        // through, everything written before it has been accepted or dropped.
        write("32/0 CURRENT_ID=bob" + stamp);
        auto& messages = alice.chat->messages;
        EXPECT_TRUE(runUntil([&] { return !messages.empty() && messages.back()->getCommand() == OES_CHAT_MSG; }));
        Texts shown;
        // Stops before the last entry, which is the marker. Comparing index + 1 also avoids
        // subtracting from an unsigned size, which would wrap if the list were empty.
        for (std::size_t index = 0; index + 1 < messages.size(); ++index) shown.push_back(show(messages[index]));
        messages.clear();
        return shown;
    }

    std::string stamp;
    tcp_stream socket;
    fake::PacketReader reader;
};

TEST_F(Intruder, GetsNowhereWithoutTheHandshake) {
    alice.chat->messages.clear();
    // Covers messages sent before any handshake, a hello under a name alice made no offer to, and
    // handshake steps out of turn. In the last one substr(4) cuts off "77/0", so a correct hello
    // goes out as 77/1.
    for (const std::string& first :
         {"6/0 CURRENT_ID=bob TARGET_USER=alice MSG=hi MSG_SEQ=0000000000000001" + stamp, "2/1 BUDDY=bob" + stamp,
          std::string("6/0 CURRENT_ID=bob TARGET_USER=alice"), control(p2pHello, "carol"), control(p2pHelloAccepted),
          control(p2pAcknowledged), "77/1" + control(p2pHello).substr(4)}) {
        connect();
        write(first);
        EXPECT_EQ(read(), "closed") << first;
    }
    EXPECT_THAT(requestsOf(alice, [] {}), IsEmpty());
    EXPECT_THAT(server.received(OES_MSGACK), IsEmpty());
    EXPECT_THAT(alice.chat->messages, IsEmpty());
    EXPECT_THAT(alices.log->calls, IsEmpty());

    // The real bob is still welcome and still online, but only once.
    shakeHands();
    EXPECT_TRUE(alice.service->sendMessage(messageOf("32/0"), user("alice"), user("bob")));
    // Moving the validated socket out keeps it open while connect assigns a new one; otherwise the
    // second attempt would not meet an existing connection.
    const tcp_stream genuine = std::move(socket);
    connect();
    write(control(p2pHello));
    EXPECT_EQ(read(), "closed");
    EXPECT_THAT(alices.log->calls, ElementsAre("validated bob"));
}

TEST_F(Intruder, CannotFinishTheHandshakeUnderAnotherName) {
    connect();
    write(control(p2pHello));
    read();
    write(control(p2pAcknowledged, "carol"));
    EXPECT_EQ(read(), "closed");
    // The hello had already named bob, so the broken handshake is reported as his, without a
    // "validated" before it. A socket that says nothing at all leaves the log empty, as the next
    // test shows.
    EXPECT_THAT(alices.log->calls, ElementsAre("invalidated bob"));
}

TEST_F(Intruder, IsDroppedWhenItSaysNothing) {
    const auto log = LogRecorder::attach();
    connect();
    // Alice must have accepted the socket before the clock moves, or her wait for a handshake
    // would start after the 45 seconds had passed.
    ASSERT_TRUE(runUntil([&] { return log->text().find("Awaiting for handshake") != std::string::npos; }));
    advance(45s);
    EXPECT_EQ(read(), "closed");
    EXPECT_THAT(alices.log->calls, IsEmpty());
}

TEST_F(Intruder, AsAPeerSpeaksOnlyForItself) {
    shakeHands();
    delivered();
    // These packets carry the right session id, and each is wrong in what it claims: another
    // sender or target, a command not meant for peers, or a field given twice so that a check on
    // one copy could miss the other.
    for (const char* forged :
         {"6/0 CURRENT_ID=carol TARGET_USER=alice", "6/0 CURRENT_ID=bob TARGET_USER=alice CURRENT_ID=carol",
          "6/0 SENDER=bob TARGET_USER=alice", "6/0 CURRENT_ID=bob TARGET_USER=other",
          "77/0 SENDER=carol TARGET_USER=alice", "2/1 BUDDY=bob", "240/0", "2/-1 ERROR_CODE=42",
          "234/1 CURRENT_ID=bob TARGET_USER=alice", "75/0 CURRENT_ID=bob TARGET_USER=alice APPNAME=GAME APPNAME=OTHER",
          "75/22 CURRENT_ID=bob TARGET_USER=alice APPNAME=TYPING APPNAME=OTHER",
          "77/0 SENDER=bob TARGET_USER=alice APPNAME=PEERTOPEER FLAG=2 APPNAME=OTHER"})
        write(forged + stamp);
    write("215/18 CURRENT_ID=bob TARGET_USER=alice" + stamp);
    // Only the honest packet got through, with CURRENT_ID turned into SENDER as in messages that
    // come from the server.
    EXPECT_THAT(delivered(), ElementsAre("215/18 SENDER=bob TARGET_USER=alice" + stamp));

    advance(1min);
    EXPECT_THAT(read(), testing::EndsWith("FLAG=7"));
    // A wrong session id costs the whole connection, whereas the forged packets above were merely
    // dropped.
    write("6/0 CURRENT_ID=bob TARGET_USER=alice SESSION_ID=12345");
    EXPECT_EQ(read(), "closed");
    EXPECT_THAT(alices.log->calls, ElementsAre("validated bob", "invalidated bob"));
    EXPECT_THAT(alice.chat->lines, IsEmpty());
}

TEST_F(Intruder, CannotAcknowledgeForSomebodyElse) {
    shakeHands();
    const auto message = alice.chat->send("alice", "carol", "is anybody there?");
    settle(alice);
    // The sequence number is the right one, so the acknowledgement can only be refused for its
    // sender: it names carol but comes over bob's connection.
    write("251/0 CURRENT_ID=carol TARGET_USER=alice START_OF_LIST=430 MSG_ACK=" +
          show(message->getField(VKTP_FLD_MSG_SEQ)) + " END_OF_LIST=430" + stamp);
    delivered();
    advance(40s);
    EXPECT_THAT(alice.session->unacknowledged, ElementsAre(message->getMsgIdentifier()));
}

TEST_F(Intruder, HasOnlyTheAliasesThatTheServerConfirms) {
    const test_support::tcp_listener listener;
    alices.connectsTo(listener);
    alice.chat->messages.clear();
    // The server ties bob-at-work to session 7 and carol to session 8. The offer below comes from
    // session 7 and claims both names, so only bob-at-work is confirmed as an alias.
    server.send(
        "alice",
        fake::parsePacket(
            "240/1 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=bob-at-work AWAY_STATUS=0 FLAG=1 SESSION_ID=7 "
            "END_OF_RECORD=315 "
            "START_OF_RECORD=315 BUDDY=carol AWAY_STATUS=0 FLAG=1 SESSION_ID=8 END_OF_RECORD=315 END_OF_LIST=315"));
    // The Base64 form of "bob-at-work,carol".
    server.send(
        "alice",
        fake::parsePacket(
            "79/1 SENDER=bob TARGET_USER=alice SESSION_ID=7 FLAG=0 ACTIVE_ID=Ym9iLWF0LXdvcmssY2Fyb2w= IP_ADDRESS=" +
            loopback));
    ASSERT_TRUE(runUntil([&] { return listener.readable(0ms); }));
    socket = listener.accept();
    // Alice dialled this time, so she speaks first and the test replies with the acceptance, the
    // reverse of shakeHands.
    EXPECT_THAT(read(), testing::EndsWith("FLAG=1"));
    write(control(p2pHelloAccepted));
    delivered();

    write("6/0 CURRENT_ID=carol TARGET_USER=alice" + stamp);
    write("6/0 CURRENT_ID=bob-at-work TARGET_USER=alice" + stamp);
    EXPECT_THAT(delivered(), ElementsAre("6/1 SENDER=bob-at-work TARGET_USER=alice" + stamp));
    EXPECT_EQ(alices.module->getConnectionType(user("bob-at-work")), VKTPP2PModule::openedLocally);
    EXPECT_EQ(alices.module->getConnectionType(user("carol")), VKTPP2PModule::noConnection);
}

TEST(SessionData, AnAddressThatCannotBeDecodedIsAllZeros) {
    const auto address = [](const std::string& field) {
        return show(readSessionData(*messageOf("79/1 IP_ADDRESS=" + field))->ipAddress());
    };
    EXPECT_EQ(address("MTY3NzcyMjY="), "10.0.0.1");
    EXPECT_EQ(address("LTE="), "255.255.255.255");
    EXPECT_EQ(address("NDI5NDk2NzI5NQ=="), "255.255.255.255");
    EXPECT_EQ(address("!"), "0.0.0.0");
    // 4294967306 is beyond 32 bits, and no address: its low bits would name 10.0.0.0.
    EXPECT_EQ(address("NDI5NDk2NzMwNg=="), "0.0.0.0");
}

TEST(ConnectionListener, HoldsOnePortAtATime) {
    // Declared first and so destroyed last, after the listener and the sockets that are used under
    // it.
    const Library library;
    const test_support::tcp_listener taken;
    const reserved_port free;
    const auto listener = jxfMake<VKTPConnectionListener>();
    int accepted = 0;
    listener->setAcceptor([&](const auto&) { ++accepted; }, listener);

    ASSERT_TRUE(listener->start(free.local().port));
    EXPECT_EQ(listener->port(), free.local().port);
    const tcp_stream visitor = tcp_stream::connect(free.local());
    EXPECT_TRUE(runUntil([&] { return accepted == 1; }));

    // A failed start does not fall back to the old port: the listener gives that up too, so port()
    // is 0 and a new visitor to the first port is turned away.
    EXPECT_FALSE(listener->start(taken.local().port));
    EXPECT_EQ(listener->port(), 0);
    EXPECT_FALSE(tcp_stream::connect(free.local()));
}

}  // namespace
