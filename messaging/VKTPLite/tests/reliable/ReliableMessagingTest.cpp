// Reliable messaging as two applications see it, through their services and the fake server.

#include <set>

#include "fixture/Messaging.h"
#include "vktp/VKTPTransport.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

namespace {

constexpr auto resendDelay = 4s;
constexpr auto reportDelay = 30s;

struct ReliableMessaging : MessagingTest {
    ReliableMessaging() {
        alice.logOn();
        bob.logOn();
    }

    /// Lets a message reach bob and its acknowledgement alice.
    void settleBoth() {
        settle(alice);
        settle(bob);
        settle(bob);
        settle(alice);
    }

    // Settling first lets packets under way land before the clock jumps, so that they do not look
    // late; settling again carries what the elapsed timers have sent.
    void letPass(JXFClock::duration time) {
        settleBoth();
        advance(time);
        settleBoth();
    }

    // Settles first, so that the cut does not catch packets still under way. A failed
    // `ASSERT_TRUE` leaves only this helper, and the calling test goes on.
    void loseConnection(Client& client) {
        settleBoth();
        server.disconnect(client.name);
        ASSERT_TRUE(client.await(VKS_Offline));
    }

    // One value per message packet that reached the server, in order of arrival. Packets that the
    // server then drops count too, which is how a test sees both a lost message and its resend.
    Texts sentValues(unsigned field) const {
        Texts values;
        for (const fake::Packet& packet : server.received(OES_USER_HAS_MSG)) values.push_back(packet.value(field));
        return values;
    }
};

}  // namespace

TEST_F(ReliableMessaging, ResendsOnceWhenTheServerDropsTheMessage) {
    server.dropNext(OES_USER_HAS_MSG);
    alice.send(bob, "hello");
    letPass(resendDelay);
    // Another 34 seconds give a second resend or a report the time to show up. The resend counts
    // stay at "0", "1" because the acknowledgement of the first resend has ended both.
    letPass(resendDelay + reportDelay);

    EXPECT_THAT(bob.chat->lines, ElementsAre("hello"));
    EXPECT_THAT(sentValues(VKTP_FLD_RESEND_COUNT), ElementsAre("0", "1"));
    EXPECT_EQ(sentValues(VKTP_FLD_MSG_SEQ).front(), sentValues(VKTP_FLD_MSG_SEQ).back());
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
}

TEST_F(ReliableMessaging, DeliversOnceWhenTheServerDropsTheAcknowledgement) {
    server.dropNext(OES_MSGACK);
    alice.send(bob, "hello");
    letPass(resendDelay);
    letPass(resendDelay + reportDelay);

    // Bob acknowledges the repeat as well, although he does not show it again. Without that second
    // acknowledgement alice would report a message that has arrived.
    EXPECT_THAT(server.received(OES_MSGACK), SizeIs(2));
    EXPECT_THAT(bob.chat->lines, ElementsAre("hello"));
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
}

TEST_F(ReliableMessaging, ReportsEachMessageThatVanishesExactlyOnce) {
    alice.send(bob, "arrives");
    settleBoth();
    server.dropAll(OES_USER_HAS_MSG);
    const auto first = alice.send(bob, "with a retry");
    letPass(2 * resendDelay + reportDelay);

    // The new settings apply to the running session: the message before them goes out twice, the
    // one after them once. The server keeps dropping all messages, so both end in a report.
    const auto settings = jxfMake<VKTPReliableMessagingSettings>();
    settings->numberRetries(0);
    alice.service->setReliableMessagingSettings(settings);
    const auto second = alice.send(bob, "without");
    letPass(2 * (resendDelay + reportDelay));

    EXPECT_THAT(alice.session->unacknowledged, ElementsAre(first->getMsgIdentifier(), second->getMsgIdentifier()));
    // "arrives" took identifier 1, so the two lost messages have 2 and 3. The 68 seconds since the
    // second was sent would also have revealed a repeated report of the first.
    EXPECT_THAT(alice.session->unacknowledged, ElementsAre(2, 3));
    EXPECT_THAT(sentValues(VKTP_FLD_MSG), ElementsAre("arrives", "with a retry", "with a retry", "without"));
}

TEST_F(ReliableMessaging, PutsOvertakenMessagesInOrderAndReleasesThemWhenTheConnectionIsLost) {
    alice.send(bob, "1");
    settleBoth();
    server.holdNext(OES_USER_HAS_MSG);
    alice.send(bob, "2");
    alice.send(bob, "3");
    settleBoth();
    // 3 has overtaken 2 and is held back until the gap closes.
    EXPECT_THAT(bob.chat->lines, ElementsAre("1"));
    server.releaseHeld();
    EXPECT_THAT(bob.awaitLines(3), ElementsAre("1", "2", "3"));

    server.dropNext(OES_USER_HAS_MSG);
    alice.send(bob, "4");
    alice.send(bob, "5");
    // 5 waits behind the missing 4. The lost connection ends that wait, and bob gets 5 without 4
    // rather than losing both.
    loseConnection(bob);
    EXPECT_THAT(bob.chat->lines, ElementsAre("1", "2", "3", "5"));
}

TEST_F(ReliableMessaging, TheSameUserBackInTimeSendsWhatWasWaiting) {
    server.dropNext(OES_USER_HAS_MSG);
    alice.send(bob, "written");
    settleBoth();
    // Nothing settles between this send and the new logon, so the message is still waiting when
    // the session changes, while "written" has already left and been dropped.
    alice.send(bob, "behind the rate limiter");
    alice.startLogon();
    ASSERT_TRUE(alice.await(VKS_Online));
    letPass(2 * resendDelay + reportDelay);
    EXPECT_THAT(bob.chat->lines, ElementsAre("written", "behind the rate limiter"));
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
}

TEST_F(ReliableMessaging, AnotherUserSendsNoneOfItAndTheLostSessionReportsIt) {
    server.dropNext(OES_USER_HAS_MSG);
    alice.send(bob, "written");
    loseConnection(alice);
    // The rename has to follow `loseConnection`, which tells the server by name whom to
    // disconnect.
    alice.name = "carol";
    alice.logOn();
    letPass(2 * resendDelay + reportDelay);
    // The one packet is alice's own first attempt; nothing is resent under carol's name. The
    // report still arrives, with the identifier from the lost session.
    EXPECT_THAT(sentValues(VKTP_FLD_MSG), SizeIs(1));
    EXPECT_THAT(alice.session->unacknowledged, ElementsAre(1));
}

TEST_F(ReliableMessaging, EachMessageQueuedWhenTheServerDiesIsDeliveredOrReportedOnce) {
    constexpr int typed = 30;
    constexpr std::size_t arrivedBeforeTheEnd = 8;
    std::vector<VKTPMessagePtr> messages;
    messages.reserve(typed);
    for (int number = 0; number < typed; ++number) messages.push_back(alice.send(bob, std::to_string(number)));
    // Behind them, messages that reliable messaging only passes on; their outcome is their own.
    constexpr std::uint16_t plainCommand = 4998;
    std::vector<VKTPMessagePtr> plain;
    for (int status = 0; status < 3; ++status) {
        plain.push_back(VKTPMessage::make(plainCommand, status));
        alice.service->sendMessage(plain.back());
    }
    // Stops with at least 8 of the 30 shown, so that the connection can break while others are
    // still queued, under way or unacknowledged.
    ASSERT_TRUE(runUntil([&] { return bob.chat->lines.size() >= arrivedBeforeTheEnd; }));
    server.disconnect("bob");
    server.disconnect("alice");
    // With the clock held, nothing more leaves the rate limiter: what a dying server has not read is lost unseen.
    ASSERT_TRUE(jxf_fixture::pumpUntil([&] { return alice.service->connectionState() == VKS_Offline; }));
    advance(1h);

    const auto& reports = alice.session->unacknowledgedMessages;
    // Looks for the message itself and ignores the error beside it. A typed message may end here
    // or among the unacknowledged ones, so the two counts are added and may not exceed 1.
    const auto failures = [&](const VKTPMessagePtr& message) {
        return std::ranges::count(alice.session->failed, message, &std::pair<VKTPMessagePtr, JXFError>::first);
    };
    for (int number = 0; number < typed; ++number) {
        const auto reported = std::ranges::count(reports, messages[number]) + failures(messages[number]);
        const bool arrived = std::ranges::count(bob.chat->lines, std::to_string(number)) > 0;
        EXPECT_LE(reported, 1) << number;
        // Both may hold: a message that bob has shown is also reported when its acknowledgement
        // was lost with the server.
        EXPECT_TRUE(arrived || reported == 1) << number << " is unaccounted for";
    }
    EXPECT_THAT(std::set(alice.session->unacknowledged.begin(), alice.session->unacknowledged.end()),
                SizeIs(reports.size()))
        << "each report has an identifier of its own";
    std::size_t failed = 0;
    for (const VKTPMessagePtr& message : plain) {
        EXPECT_LE(failures(message), 1) << message->getStatus();
        failed += failures(message) > 0;
    }
    // The three plain messages have to add up: if one reached the server, two must have failed.
    EXPECT_EQ(server.received(plainCommand).size() + failed, plain.size()) << "each sent or failed";
}

TEST_F(ReliableMessaging, EachWayThatTheSessionEndsForGoodReportsWhatWaitsOnce) {
    const struct {
        const char* ending;
        std::function<void()> end;
    } cases[] = {
        {"logoff", [&] { alice.logOff(); }},
        {"forced logoff", [&] { server.kick("alice", 42, "elsewhere"); }},
        {"refused logon",
         [&] {
             // The refusal must be in place before the logon starts, or the server would answer
             // that logon in its usual way.
             server.answerNext(OES_USER_LOGIN_2, fake::parsePacket("84/-1 ERROR_CODE=7"));
             alice.startLogon();
         }},
    };
    server.dropAll(OES_USER_HAS_MSG);
    for (const auto& [ending, end] : cases) {
        SCOPED_TRACE(ending);
        // Each ending leaves alice offline, so the next case needs a new logon, and the cleared
        // list makes its count start from zero.
        if (!alice.service->isConnected()) alice.logOn();
        alice.session->unacknowledged.clear();
        alice.send(bob, "written");
        settleBoth();
        alice.send(bob, "waiting");
        end();
        ASSERT_TRUE(alice.await(VKS_Offline));
        // One message was sent and dropped, the other was still waiting: both are reported by the
        // time alice is offline. The hour that follows shows that no timer left over reports them
        // again.
        EXPECT_THAT(alice.session->unacknowledged, SizeIs(2));
        advance(1h);
        EXPECT_THAT(alice.session->unacknowledged, SizeIs(2));
    }
}

TEST_F(ReliableMessaging, AcknowledgementsFromStrangersCostNothingAndRealOnesStillEndTheResends) {
    // Every forged acknowledgement names a different sender, so anything kept per sender would add
    // up.
    const auto forge = [&](int first, int count) {
        for (int number = first; number < first + count; ++number) {
            server.send("alice", fake::parsePacket("251/1 SENDER=stranger" + std::to_string(number) +
                                                   " TARGET_USER=alice START_OF_LIST=430 "
                                                   "MSG_ACK=0000000000000001 END_OF_LIST=430"));
        }
        settle(alice);
    };
    // The first hundred take one-time allocations out of the measurement. The 20,000 after them,
    // numbered from 100 so that no name repeats, may then cost less than 1 MiB, or about 52 bytes
    // each.
    forge(0, 100);
    const std::size_t before = allocatedBytes();
    forge(100, 20'000);
    EXPECT_LT(allocatedBytes(), before + 1024 * 1024);

    alice.send(bob, "hello");
    letPass(resendDelay);
    letPass(resendDelay + reportDelay);
    EXPECT_THAT(bob.chat->lines, ElementsAre("hello"));
    EXPECT_THAT(sentValues(VKTP_FLD_MSG), ElementsAre("hello")) << "never resent";
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
}

TEST_F(ReliableMessaging, AMessageTooLongToEncodeIsReportedOnceAtOnceAndNeverResent) {
    const auto huge = alice.send(bob, std::string(10'001, 'x'));
    // No resend or report delay has passed yet: the failure comes from the attempt to send, not
    // from a timer. The hour below shows that it stays the only outcome.
    settleBoth();
    EXPECT_THAT(alice.session->failed,
                ElementsAre(std::pair(huge, JXFError(JXFCommonErrors::FND_commonInvalidParameter))));
    letPass(1h);
    EXPECT_THAT(alice.session->failed, SizeIs(1));
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
    EXPECT_THAT(server.received(OES_USER_HAS_MSG), IsEmpty());
}

namespace {

/// Both send at once on the real clock, so each acknowledgement meets a rate limiter full of the other's messages.
void sendAtOnceBothWays(int fromAlice, int fromBob) {
    // Each queue holds its messages and the acknowledgements of the other's, with room to spare for a slow machine.
    const auto limit =
        (fromAlice + fromBob) * 2 * std::chrono::milliseconds(VKTPTransport::MINIMUM_MESSAGE_SEND_INTERVAL) + 30s;
    // Declared first, so that it outlives the server and both clients, which are destroyed in
    // reverse order.
    const Library library(16, Library::Clock::Real);
    fake::MessagingServer server;
    Client alice{"alice", server.where()};
    Client bob{"bob", server.where()};
    alice.logOn();
    bob.logOn();

    Texts alices;
    Texts bobs;
    // The sends alternate while both sides have messages left; with 200 and 50, alice goes on
    // alone from number 50. The texts are kept in the order of sending, which is the order in
    // which the other side must show them.
    for (int number = 0; number < std::max(fromAlice, fromBob); ++number) {
        if (number < fromAlice) alice.send(bob, alices.emplace_back("a" + std::to_string(number)));
        if (number < fromBob) bob.send(alice, bobs.emplace_back("b" + std::to_string(number)));
    }
    // Waits for the acknowledgements as well as the lines, since a message whose acknowledgement
    // is still queued could yet be resent.
    const auto allAcknowledged = [&] {
        return bob.chat->lines.size() >= alices.size() && alice.chat->lines.size() >= bobs.size() &&
               server.received(OES_MSGACK).size() >= alices.size() + bobs.size();
    };
    ASSERT_TRUE(jxf_fixture::pumpUntil(allAcknowledged, limit));
    // A resend that was under way when its acknowledgement came has then reached the server.
    settle(server, alice);
    settle(server, bob);

    EXPECT_EQ(bob.chat->lines, alices);
    EXPECT_EQ(alice.chat->lines, bobs);
    // An acknowledgement stuck behind its sender's own messages for longer than the resend delay
    // would show up here as a count above 0.
    for (const fake::Packet& packet : server.received(OES_USER_HAS_MSG))
        EXPECT_EQ(packet.value(VKTP_FLD_RESEND_COUNT), "0") << packet;
}

}  // namespace

TEST(ReliableMessagingBurst, TwoWaysAtOnceNeedNoResend) { sendAtOnceBothWays(50, 50); }

// The acknowledgements of bob's 50 messages have to get out while alice's 200 fill her queue.
TEST(ReliableMessagingBurst, AFloodOneWayHoldsUpNoAcknowledgementOfTheOther) { sendAtOnceBothWays(200, 50); }
