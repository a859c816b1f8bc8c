/*
 * Drives alice's engine through an Endpoint and checks three results: the packets written to her
 * connections, the messages delivered to her, and the texts reported as unacknowledged. Outgoing
 * lines enter through Endpoint::send and incoming ones as packets in text form, while advance()
 * moves the time on which resends, reports and the wait for missing messages depend. The endpoint
 * gathers results until a take function empties them, so many tests take the packets of one step
 * just to see the next step alone. An advance of an hour outlasts the delays in use, which shows
 * that nothing further happens or that a report comes just once.
 */
#include <span>
#include <sstream>

#include "reliable/Endpoint.h"

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::SizeIs;

namespace {

// These match the engine's defaults, so a test that changes them has to do its own sums. With the
// default of one retry, an unanswered message is written at 0 s, resent at 4 s, given up at 8 s
// and reported at 38 s.
constexpr auto resendDelay = 4s;
constexpr auto giveUpDelay = 5s;
constexpr auto reportDelay = 30s;

/// The engine of alice, who talks to bob.
struct Engine : testing::Test {
    // Without a text of its own a message carries its number in decimal, so the delivered lines
    // read as the order of the numbers.
    static std::string fromBob(std::uint32_t seqID, std::uint32_t session = 0xA, std::string line = {}) {
        if (line.empty()) line = std::to_string(seqID);
        return "6/1 SENDER=bob TARGET_USER=alice MSG=" + line + " MSG_SEQ=" + formatMsgSeq({seqID, session});
    }
    void receive(std::initializer_list<std::uint32_t> seqIDs) {
        for (const std::uint32_t seqID : seqIDs) alice.server->receive(fromBob(seqID));
    }
    // Answers in bob's name with the number found in the message, so the message must have been
    // through the engine already and must be addressed to "bob" in this spelling.
    void acknowledge(const VKTPMessagePtr& message, const std::string& more = {}) {
        const std::string msgSeq(message->getFieldBytes(VKTP_FLD_MSG_SEQ));
        alice.server->receive("251/0 CURRENT_ID=bob TARGET_USER=alice START_OF_LIST=430 MSG_ACK=" + msgSeq +
                              " END_OF_LIST=430" + more);
    }
    // No time passes between the two calls, so unacknowledged messages are still kept and go out
    // again on the new connection.
    void reconnect() {
        alice.loseServer();
        alice.logOn();
    }
    void reportPresence(const std::string& name, int status, const std::string& fields) {
        alice.server->receive("240/" + std::to_string(status) + " START_OF_LIST=315 START_OF_RECORD=315 BUDDY=" + name +
                              " " + fields + " END_OF_RECORD=315 END_OF_LIST=315");
    }
    // The presence report comes first, so the engine knows whether bob acknowledges before
    // anything is sent. CAPABILITY_MATRIX is the one difference between the two reports. Setting
    // alice.peer makes Endpoint::send use the new connection from then on.
    void openDirectConnection(bool bobAcknowledges = true) {
        reportPresence("bob", 1,
                       bobAcknowledges ? "AWAY_STATUS=0 FLAG=1 CAPABILITY_MATRIX=2097152" : "AWAY_STATUS=0 FLAG=1");
        alice.peer = alice.connect();
    }
    // Looks at the server's connection alone. A packet without a text, such as an acknowledgement,
    // gives an empty string here.
    Texts takeSent() { return alice.server->takeValues(VKTP_FLD_MSG); }

    // Declared before alice, so it is set up before her constructor logs on and is destroyed after
    // her.
    Library library;
    Endpoint alice{"alice"};
};

}  // namespace

TEST(MsgSeq, IsSixteenHexadecimalDigitsOfEitherCase) {
    // The first eight digits are the number and the last eight the session, so {5, 0x1A} becomes
    // 00000005 followed by 0000001A. Formatting gives capitals, while parsing takes either case.
    EXPECT_EQ(formatMsgSeq({5, 0x1A}), "000000050000001A");
    EXPECT_EQ(formatMsgSeq({0x89ABCDEF, 0xFEDCBA98}), "89ABCDEFFEDCBA98");
    EXPECT_EQ(parseMsgSeq("FFFFFFFF000000fF"), (VKTPMsgSeq{0xFFFFFFFF, 0xFF}));
    // The second and third texts have 15 and 17 digits. The last four have the right length of 16,
    // so a check of the length alone would let them through, and a lenient number parser might
    // accept the blank, the sign or the 0x.
    for (const char* text : {"", "00000005000000F", "00000005000000FF0", "0000000g00000000", "00000000 0000000",
                             "-000000100000000", "0x00000100000000"})
        EXPECT_FALSE(parseMsgSeq(text)) << text;
}

TEST_F(Engine, NumbersOnlyInstantMessagesAndEachConversationOnItsOwn) {
    EXPECT_THAT(show(alice.send("a")),
                MatchesRegex("6/0 CURRENT_ID=alice TARGET_USER=bob MSG=a MSG_SEQ=00000000[0-9A-F]{8} RESEND_COUNT=0"));
    const auto second = alice.send("b");
    // "Bob" and "bob" are two conversations here, so this message starts again at 0 in a session
    // of its own, although it is the third message by its identifier.
    const auto other = alice.send("c", "Bob");
    EXPECT_EQ(msgSeqOf(*second)->seqID, 1U);
    EXPECT_EQ(msgSeqOf(*other)->seqID, 0U) << "names are matched with case by default";
    EXPECT_NE(msgSeqOf(*other)->seqSession, msgSeqOf(*second)->seqSession);
    EXPECT_EQ(other->getMsgIdentifier(), 3U);

    Endpoint caseless("alice");
    // Passing false is what makes the spelling of a name irrelevant: "Bob" and "bob" then share
    // one conversation and the second message gets number 1.
    caseless.settings->enableCaseInsensitiveMatching(false);
    caseless.applySettings();
    caseless.send("a", "Bob");
    EXPECT_EQ(msgSeqOf(*caseless.send("b", "bob"))->seqID, 1U);

    // In turn: a command other than an instant message, no recipient, no sender, and a MSG_SEQ
    // that cannot be read. They go out exactly as they came in, and the hour below shows that none
    // of them is followed.
    for (const char* packet : {"3/0 CURRENT_ID=alice TARGET_USER=bob", "6/0 CURRENT_ID=alice MSG=x",
                               "6/0 TARGET_USER=bob MSG=x", "6/0 CURRENT_ID=alice TARGET_USER=bob MSG_SEQ=xyz"}) {
        alice.server->send(messageOf(packet));
        EXPECT_EQ(alice.server->written.back().text(), packet);
    }
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("a", "b", "c"));
}

TEST_F(Engine, ResendsAsOftenAsAllowedAndThenReportsOnce) {
    // Each case gives the retries, whether the count is written into the packet, and the
    // RESEND_COUNT of each write. Without the field the values are empty, but their number still
    // shows how often the message was written.
    const std::tuple<unsigned, bool, Texts> cases[] = {
        {1, true, {"0", "1"}}, {0, true, {"0"}}, {3, true, {"0", "1", "2", "3"}}, {2, false, {"", "", ""}}};
    for (const auto& [retries, addResendField, counts] : cases) {
        alice.settings->numberRetries(retries);
        alice.settings->enableAddResendField(addResendField);
        alice.applySettings();
        alice.send("lost");
        // With 3 retries the writes come at 0, 4, 8 and 12 s, the last wait ends at 16 s and the
        // report is due at 46 s. Stopping 1 ms short checks that it does not come early.
        advance((retries + 1) * resendDelay + reportDelay - 1ms);
        EXPECT_THAT(alice.reported, IsEmpty());
        advance(1ms);
        EXPECT_THAT(alice.reported, SizeIs(1));
        advance(1h);
        EXPECT_EQ(alice.server->takeValues(VKTP_FLD_RESEND_COUNT), counts);
        // Emptying the list lets the next case start from nothing, as all cases share one engine.
        EXPECT_THAT(std::exchange(alice.reported, {}), SizeIs(1));
    }
}

TEST_F(Engine, EachMessageKeepsItsOwnDeadline) {
    alice.send("a");
    const auto answered = alice.send("b");
    alice.send("c");
    // The offset is no whole number of milliseconds, so d is due at 4.0015 s, just after a and c
    // at 4 s. A single timer for the conversation would send all three together.
    advance(1500us);
    alice.send("d");
    acknowledge(answered);
    // Drops the first writes, so that what follows shows resends alone.
    takeSent();

    advance(resendDelay - 1500us);
    EXPECT_THAT(takeSent(), ElementsAre("a", "c"));
    // Moves on to 4.0005 s past the start of d's wait, which is enough for d but nowhere near the
    // next deadline of a and c.
    advance(2ms);
    EXPECT_THAT(takeSent(), ElementsAre("d"));
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("a", "c", "d"));
}

TEST_F(Engine, AnAcknowledgementEndsAMessageAtEveryStage) {
    // The acknowledgement arrives while transmit() is still running, before the engine has learned
    // that the message was written.
    alice.server->onNextWrite = [&] { acknowledge(messageOf(alice.server->written.back())); };
    alice.send("during-its-write");
    // 1 s is before the resend, 5 s after it, and 9 s after the last retry has run out at 8 s but
    // before the report at 38 s. That makes 1, 2 and 2 writes.
    for (const auto delay : {1s, resendDelay + 1s, 2 * resendDelay + 1s}) {
        const auto message = alice.send("later");
        advance(delay);
        acknowledge(message);
    }

    alice.server->holdsResends = true;
    const auto message = alice.send("while-the-resend-waits");
    advance(resendDelay);
    acknowledge(message);
    // The service gives the resend back after the acknowledgement. It is still written, but no
    // longer followed.
    alice.server->send(alice.server->held.at(0));
    advance(1h);
    EXPECT_THAT(alice.reported, IsEmpty());
    // One write for the first message, five for the three in the loop, and two for the one whose
    // resend was held.
    EXPECT_THAT(takeSent(), SizeIs(1 + (1 + 2 + 2) + 2));
    EXPECT_THAT(alice.delivered, IsEmpty());
}

TEST_F(Engine, MalformedAndForeignAcknowledgementsAreCountedAndSettleNothing) {
    // Most of the packets below carry this genuine number, so accepting any of those by mistake
    // would settle the message and the report at the end would be missing.
    const std::string msgSeq(alice.send("lost")->getFieldBytes(VKTP_FLD_MSG_SEQ));
    for (const std::string& fields : {
             "CURRENT_ID=bob TARGET_USER=alice MSG_ACK=" + msgSeq,
             "CURRENT_ID=bob TARGET_USER=alice START_OF_LIST=430 MSG_ACK=" + msgSeq +
                 " MSG_ACK=0000000100000000 END_OF_LIST=430",
             "CURRENT_ID=bob TARGET_USER=alice START_OF_LIST=430 MSG_ACK=" + msgSeq +
                 " END_OF_LIST=430 START_OF_LIST=430 MSG_ACK=" + msgSeq + " END_OF_LIST=430",
             "TARGET_USER=alice START_OF_LIST=430 MSG_ACK=" + msgSeq + " END_OF_LIST=430",
             std::string("CURRENT_ID=bob TARGET_USER=alice"),
             std::string("CURRENT_ID=bob TARGET_USER=alice START_OF_LIST=430 MSG_ACK=xyz END_OF_LIST=430"),
             std::string("CURRENT_ID=bob TARGET_USER=alice START_OF_LIST=430 MSG_ACK=00000000xxxxxxxx END_OF_LIST=430"),
             "CURRENT_ID=mallory TARGET_USER=alice START_OF_LIST=430 MSG_ACK=" + msgSeq + " END_OF_LIST=430",
         })
        alice.server->receive("251/0 " + fields);
    // Of the stranger's acknowledgement nothing is counted: it names no conversation.
    EXPECT_EQ(show(alice.engine->getReliableMessagingStats()->rcvdAckServerOrig()), "0,0,5,1,1");
    advance(1h);
    // The last three figures add up to seven, which is the number of packets before mallory's.
    EXPECT_THAT(alice.reported, ElementsAre("lost"));
    EXPECT_THAT(alice.delivered, IsEmpty());
}

// The literal is split before "1bob" because \0 followed by 1 would be read as one octal escape.
// The length of 7 is given because a string built from a plain literal would end at the first
// zero.
TEST_F(Engine, ANameThatTheLogCutsShortAtAZeroByteIsFollowedWholeOrNotAtAll) {
    // Built by hand, since the text form of a packet would stop at the zero.
    const std::string name("\0\0\0"
                           "1bob",
                           7);
    const auto toName = [&](Endpoint& from) {
        auto message = VKTPMessage::make(OES_USER_HAS_MSG);
        message->appendField(VKTP_FLD_CURRENT_ID, "alice");
        message->appendField(VKTP_FLD_TARGET_USER, name);
        message->appendField(VKTP_FLD_MSG, "to-the-name");
        from.server->send(message);
        return message;
    };
    const auto acknowledgeFromName = [&](const VKTPMessagePtr& message) {
        // The fields are appended in this order so that MSG_ACK falls between the start and the
        // end of the list.
        auto acknowledgement = messageOf("251/1 TARGET_USER=alice START_OF_LIST=430");
        acknowledgement->appendField(VKTP_FLD_SENDER, name);
        acknowledgement->appendField(VKTP_FLD_MSG_ACK, message->getFieldBytes(VKTP_FLD_MSG_SEQ));
        acknowledgement->appendField(VKTP_FLD_END_OF_LIST, "430");
        alice.engine->receiveMessage(alice.server->id, acknowledgement);
    };
    // What the fuzzer found: bob's conversation comes and goes first, and then the name arrives.
    acknowledge(alice.send("to-bob"));
    alice.server->receive("2/1 BUDDY=bob");
    advance(40s);
    acknowledgeFromName(toName(alice));
    // The first message to the name was acknowledged and this one is not, so exactly one report
    // has to follow. Had the name been cut short, the acknowledgement could have missed its
    // conversation.
    const auto unanswered = toName(alice);
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("to-the-name"));
    EXPECT_EQ(msgSeqOf(*unanswered)->seqID, 1U) << "one conversation for the name";

    // Lower-cased, nothing is left of the name to match, and the message goes out as one that nobody follows.
    Endpoint caseless("alice");
    caseless.settings->enableCaseInsensitiveMatching(false);
    caseless.applySettings();
    EXPECT_FALSE(msgSeqOf(*toName(caseless)));
    advance(1h);
    EXPECT_THAT(caseless.server->takeValues(VKTP_FLD_MSG), ElementsAre("to-the-name"));
    EXPECT_THAT(caseless.reported, IsEmpty());
}

TEST_F(Engine, OnlyAnAcknowledgementToTheUserOrAProfileSettlesAndNoneMakesAConversation) {
    // The lines looked for below are logged only when a logger name is set.
    alice.loggerName = "host";
    reconnect();
    const auto log = LogRecorder::attach();
    // A misdirected message gives carol a conversation with bob here.
    alice.server->receive("6/1 SENDER=bob TARGET_USER=carol MSG=misdirected MSG_SEQ=0000000000000001");
    const auto lost = alice.send("lost");
    const auto fromProfile = messageOf("6/0 CURRENT_ID=alice-at-work TARGET_USER=bob MSG=from-work");
    alice.server->send(fromProfile);
    // The sender and recipient can be chosen freely while the number stays genuine, so the names
    // alone decide whether the message is settled.
    const auto acknowledgeTo = [&](const std::string& local, const std::string& remote, const VKTPMessagePtr& message) {
        alice.server->receive("251/0 CURRENT_ID=" + remote + " TARGET_USER=" + local + " START_OF_LIST=430 MSG_ACK=" +
                              std::string(message->getFieldBytes(VKTP_FLD_MSG_SEQ)) + " END_OF_LIST=430");
    };
    acknowledgeTo("carol", "bob", lost);
    // A different spelling of alice's own name does not count as hers while names are matched with
    // case.
    acknowledgeTo("Alice", "bob", lost);
    acknowledgeTo("alice", "mallory", lost);
    // Accepted, because the host calls this name one of the user's profiles. That is why
    // "from-work" is absent from the reports at the end.
    acknowledgeTo("alice-at-work", "bob", fromProfile);
    for (const char* pair : {"carol:bob", "Alice:bob", "alice:mallory"}) {
        EXPECT_THAT(log->text(), HasSubstr("(processIncomingACKs) could not process the ACKs (1) because cannot find "
                                           "the communication pair(" +
                                           std::string(pair) + ")"));
    }
    EXPECT_THAT(log->text(), Not(HasSubstr("mallory setting RMInfo"))) << "no conversation was made";
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("lost"));
}

TEST_F(Engine, ForgetsTheLeastRecentlyUsedOfThousandsOfIdleConversationsButNoneThatWaits) {
    const auto waiting = alice.send("waiting");
    // Gives bob a place in the receive order as well, beside the message that waits for his
    // answer.
    receive({0});
    const auto fromStrangers = [&](int first, int count) {
        for (int number = first; number < first + count; ++number) {
            alice.server->receive("6/1 SENDER=s" + std::to_string(number) +
                                  " TARGET_USER=alice MSG=x MSG_SEQ=0000000000000001");
        }
        // Keeps the test's own lists out of the memory measured below. Clearing leaves their
        // capacity in place, so a second batch of the same size does not make them grow.
        alice.delivered.clear();
        alice.server->written.clear();
    };
    fromStrangers(0, 5000);
    const std::size_t crowded = allocatedBytes();
    fromStrangers(5000, 5000);
    // 256 KiB for 5000 more conversations is about 52 bytes each, too little to keep them beside
    // the old ones.
    EXPECT_LT(allocatedBytes(), crowded + 256 * 1024) << "each new conversation took the place of an old one";

    acknowledge(waiting);
    receive({1});
    advance(1h);
    EXPECT_THAT(alice.reported, IsEmpty());
    EXPECT_THAT(alice.takeLines(), ElementsAre("1")) << "bob's place in the order was kept";
    // 10,000 messages from strangers and bob's two.
    EXPECT_EQ(show(alice.engine->getReliableMessagingStats()->rcvdRMsgServerOrig()), "10002,0")
        << "the forgotten ones still count";
}

TEST_F(Engine, KeepsAConversationWhoseMessageWaitsBehindAWriteWhileThousandsOfOthersCome) {
    VKTPMessagePtr queued;
    // Carol's message joins the queue and thousands of conversations are made before its turn comes.
    alice.server->onNextWrite = [&] {
        // This runs inside the write of "first", so carol's message has a conversation but has not
        // been written yet. If that conversation were dropped to make room, the message could go
        // out with nobody following it.
        queued = alice.send("queued", "carol");
        for (int number = 0; number < 5000; ++number) {
            alice.server->receive("6/1 SENDER=s" + std::to_string(number) +
                                  " TARGET_USER=alice MSG=x MSG_SEQ=0000000000000001");
        }
    };
    acknowledge(alice.send("first"));
    // Makes sure the hook has run, since otherwise the test would prove nothing.
    ASSERT_TRUE(queued);
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("queued")) << "it was followed to the end";
}

TEST_F(Engine, CanStopReportingAfterFailuresInARowUntilEnoughSuccesses) {
    alice.settings->enableMinimizeTooManyRetriesWarning(true);
    alice.settings->numberOfUIRetriesSuccess(2);
    alice.applySettings();
    // Two failures in a row are enough to stop the reports, so "3" is lost silently.
    for (const char* line : {"1", "2", "3"}) alice.send(line);
    advance(1h);
    // One success is fewer than the two asked for, so "4" is not reported either. The two
    // successes after it turn the reports on again for "5".
    acknowledge(alice.send("ok"));
    alice.send("4");
    advance(1h);
    acknowledge(alice.send("ok"));
    acknowledge(alice.send("ok"));
    alice.send("5");
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("1", "2", "5"));
}

TEST_F(Engine, TheApplicationMaySendFromAWriteAndLogOffFromAReport) {
    // The inner send happens while the outer message is being written. It has to wait its turn,
    // not overtake or get lost.
    alice.server->onNextWrite = [&] { alice.send("nested"); };
    alice.send("outer");
    EXPECT_THAT(takeSent(), ElementsAre("outer", "nested"));

    // Both messages are due for a report at 38 s. Logging off during the first report leaves
    // "nested" unreported, so it is kept for the next logon and written to the new connection.
    alice.onReport = [&] { alice.loseServer(); };
    advance(2 * resendDelay + reportDelay);
    EXPECT_THAT(alice.reported, ElementsAre("outer"));
    alice.logOn();
    EXPECT_THAT(takeSent(), ElementsAre("nested"));

    // Destroys the engine from inside its own callback. The rest of the hour then passes with the
    // engine gone.
    alice.onReport = [&] { alice.engine.reset(); };
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("outer", "nested")) << "although it had been resent before the reconnect";
}

TEST_F(Engine, DeliversInOrderAcrossTheWrapAndAcknowledgesEveryCopy) {
    // 4 sets the start, 5 follows it, and 7 is held back. The second 7 is a duplicate, 6 closes
    // the gap and releases 7, and the last 5 is a duplicate again.
    receive({4, 5, 7, 7, 6, 5});
    EXPECT_THAT(alice.takeLines(), ElementsAre("4", "5", "6", "7"));
    // Six packets came in and six acknowledgements go out, because a sender whose first
    // acknowledgement was lost would otherwise go on resending.
    EXPECT_THAT(alice.server->takeWritten(), SizeIs(6));

    // The session 0xB starts a new order at 4294967293. 0 counts as the successor of 4294967295,
    // so 0, 4294967295 and 1 wait until 4294967294 arrives last. The acknowledgement repeats the
    // RESEND_COUNT of the packet it answers.
    for (const std::uint32_t seqID : {0xFFFFFFFDU, 0U, 0xFFFFFFFFU, 1U, 0xFFFFFFFEU})
        alice.server->receive(fromBob(seqID, 0xB) + " RESEND_COUNT=2");
    EXPECT_THAT(alice.takeLines(), ElementsAre("4294967293", "4294967294", "4294967295", "0", "1"));
    EXPECT_EQ(alice.server->written.back().text(), "251/0 CURRENT_ID=alice TARGET_USER=bob START_OF_LIST=430 "
                                                   "MSG_ACK=FFFFFFFE0000000B END_OF_LIST=430 RESEND_COUNT=2");
}

TEST_F(Engine, GivesUpOnEachGapInTurn) {
    // 2 is held from 0 s and 5 from 1 s, so their waits end at 5 s and 6 s.
    receive({0xFFFFFFFC, 2});
    advance(1s);
    receive({0xFFFFFFFF, 0, 5});
    advance(giveUpDelay - 1s - 1ms);
    EXPECT_THAT(alice.takeLines(), SizeIs(1));
    advance(1ms);
    // Code 1 marks a message that follows a gap: 4294967295 after two missing numbers and 2 after
    // the missing 1. 0 directly follows its predecessor and carries no code.
    EXPECT_THAT(alice.takeLines(), ElementsAre("4294967295!1", "0", "2!1"));
    advance(1s);
    receive({6, 1});
    // The missing 1 turns up after its place has been passed, so it is delivered with code 2.
    EXPECT_THAT(alice.takeLines(), ElementsAre("5!1", "6", "1!2"));
}

TEST_F(Engine, DeliversAtOnceWhatHasNoPlaceInTheOrder) {
    receive({100});
    advance(50ms);
    // 109 is near enough to 100 to be held for the missing numbers, so it is not among the lines
    // below. 110 is too far ahead and 99 lies behind the start, so both are delivered at once with
    // code 2.
    receive({109, 110, 99});
    // A number already seen with a different text is not taken for a duplicate.
    alice.server->receive(fromBob(100, 0xA, "other-text"));
    alice.server->receive("6/1 SENDER=bob MSG=no-recipient MSG_SEQ=000000650000000A");
    alice.server->receive("6/1 SENDER=bob TARGET_USER=alice MSG=unsequenced");
    EXPECT_THAT(alice.takeLines(), ElementsAre("100", "110!2", "99!2", "other-text", "no-recipient", "unsequenced"));
}

TEST_F(Engine, RemembersOnlyAsManyMessagesAsItsQueueHolds) {
    for (std::uint32_t seqID = 0; seqID <= 30; ++seqID) receive({seqID});
    alice.takeLines();
    // After the 31 messages 0 to 30, number 1 is still known and dropped as a copy, while 0 has
    // been forgotten and is delivered as a late message.
    receive({1, 0});
    EXPECT_THAT(alice.takeLines(), ElementsAre("0!2"));

    alice.settings->minSizeReceiveQueue(0);
    alice.settings->maxSizeReceiveQueue(0);
    alice.applySettings();
    // With a queue of size 0 nothing is remembered, so even an immediate copy is delivered again.
    for (int copy = 0; copy < 2; ++copy) alice.server->receive(fromBob(7, 0xB));
    EXPECT_THAT(alice.takeLines(), ElementsAre("7", "7!2"));
}

TEST_F(Engine, ANewSessionOrALostServerReleasesWhatWasHeldBack) {
    receive({1, 5, 3});
    // The first message of session 0xB ends the old order, so 3 and 5 come out, sorted, ahead of
    // 8. Unlike messages released after the wait for a gap, they carry no code.
    alice.server->receive(fromBob(8, 0xB));
    EXPECT_THAT(alice.takeLines(), ElementsAre("1", "3", "5", "8"));

    for (const std::uint32_t seqID : {12U, 10U}) alice.server->receive(fromBob(seqID, 0xB));
    alice.loseServer();
    EXPECT_THAT(alice.takeLines(), ElementsAre("10", "12"));
    advance(1h);
    EXPECT_THAT(alice.takeLines(), IsEmpty());
}

TEST_F(Engine, KeepsUnacknowledgedMessagesForTheSameUserForAWhileAndReportsThemAfterwards) {
    const struct {
        const char* nextUser;
        JXFClock::duration absence;
        bool isResent;
        std::uint32_t nextSeqID;
    } cases[] = {{"alice", 14999ms, true, 2}, {"alice", 15s, false, 2}, {"carol", 1s, false, 0}};
    for (const auto& [nextUser, absence, isResent, nextSeqID] : cases) {
        SCOPED_TRACE(nextUser);
        Endpoint user("alice");
        const auto waiting = user.send("waiting");
        // Hands over the same message a second time, to check that it is neither resent nor
        // reported twice.
        user.engine->sendMessageToDefaultNotifier(user.server->id, waiting);
        user.engine->sendMessageToDefaultNotifier(user.server->id, messageOf("3/0 AWAY_STATUS=1"));
        user.send("too");
        const Texts firstTime = user.server->takeValues(VKTP_FLD_MSG_SEQ);
        user.loseServer();
        advance(absence);
        user.name = nextUser;
        user.logOn();
        // Comparing the numbers shows that the messages keep their old ones and their order when
        // they are written again.
        EXPECT_EQ(user.server->takeValues(VKTP_FLD_MSG_SEQ), isResent ? firstTime : Texts());

        // Endpoint::send takes the sender from this name, so it has to be alice's again to reach
        // the earlier conversation.
        user.name = "alice";
        EXPECT_EQ(msgSeqOf(*user.send("next"))->seqID, nextSeqID);
        EXPECT_EQ(user.reported, isResent ? Texts() : Texts({"waiting", "too"}));
        // Each once, however it ends.
        user.engine->sessionEnded();
        advance(1h);
        EXPECT_THAT(user.reported, testing::UnorderedElementsAre("waiting", "too", "next"));
    }
}

TEST_F(Engine, TheEndOfTheSessionReportsWhatWaitsForTheNextLogonOnce) {
    alice.send("written");
    alice.loseServer();
    // Uses the ID of the connection just removed, so the message has no connection to go out on
    // and is kept.
    alice.engine->sendMessageToDefaultNotifier(alice.server->id,
                                               messageOf("6/0 CURRENT_ID=alice TARGET_USER=bob MSG=queued"));
    alice.engine->sessionEnded();
    EXPECT_THAT(alice.reported, ElementsAre("written", "queued"));
    // The second call finds nothing left to report.
    alice.engine->sessionEnded();
    advance(1h);
    alice.logOn();
    EXPECT_THAT(takeSent(), IsEmpty());
    EXPECT_THAT(alice.reported, SizeIs(2));
}

TEST_F(Engine, WhatIsSentWhileOfflineIsReportedWhenTheWaitForTheNextLogonIsOver) {
    alice.loseServer();
    advance(1s);
    alice.engine->sendMessageToDefaultNotifier(alice.server->id,
                                               messageOf("6/0 CURRENT_ID=alice TARGET_USER=bob MSG=offline"));
    // The wait runs from the loss of the server and not from the sending: 1 s has passed, so 14 s
    // remain of the 15 s.
    advance(14s - 1ms);
    EXPECT_THAT(alice.reported, IsEmpty());
    advance(1ms);
    EXPECT_THAT(alice.reported, ElementsAre("offline")) << "without waiting for a logon that may never come";
    alice.logOn();
    advance(1h);
    EXPECT_THAT(takeSent(), IsEmpty());
    EXPECT_THAT(alice.reported, SizeIs(1));
}

TEST_F(Engine, AResendThatTheServiceNeverTookSurvivesAReconnect) {
    // The engine asks for the resend at 4 s, but it stays in the old connection's held list, so
    // the message written after the reconnect has to come from what the engine itself kept.
    alice.server->holdsResends = true;
    alice.send("refused");
    advance(resendDelay);
    reconnect();
    EXPECT_THAT(takeSent(), ElementsAre("refused"));
}

TEST_F(Engine, BeforeTheLoginTheNewestConnectionIsTheServers) {
    alice.send("waiting");
    alice.loseServer();
    const auto first = alice.connect();
    const auto second = alice.connect();
    // Adding the second connection has already replaced the first, so there is nothing left to
    // remove.
    EXPECT_FALSE(alice.engine->removeNotifier(first, first->id)) << "it has been retired";
    // Adding the same connection again must not change its role.
    alice.engine->addNotifier(second, second->id);
    alice.engine->connectionStateChanged(VKS_Online);
    // Once online, a new connection is no longer taken for the server's. Both writes below, at the
    // logon and 4 s later, go to the second one.
    alice.connect();
    advance(resendDelay);
    EXPECT_THAT(first->written, IsEmpty());
    EXPECT_THAT(second->takeValues(VKTP_FLD_MSG), ElementsAre("waiting", "waiting"));
}

TEST_F(Engine, SwitchedOffItResendsOnceMoreAndThenOnlyAcknowledges) {
    alice.send("waiting");
    alice.settings->enable(false);
    // The second "waiting" below precedes "plain", so it is written here at once and not at its
    // deadline of 4 s.
    alice.applySettings();
    EXPECT_FALSE(alice.send("plain")->getFieldExists(VKTP_FLD_MSG_SEQ));
    advance(1h);
    EXPECT_THAT(takeSent(), ElementsAre("waiting", "waiting", "plain"));
    EXPECT_THAT(alice.reported, IsEmpty());
    receive({1});
    EXPECT_EQ(alice.server->written.at(0).command, OES_MSGACK);
}

TEST_F(Engine, SwitchedOffWhileOfflineItReportsWhatWaitedForTheNextLogon) {
    alice.send("written");
    alice.loseServer();
    // With no connection to resend on, the waiting message is reported straight away.
    alice.settings->enable(false);
    alice.applySettings();
    EXPECT_THAT(alice.reported, ElementsAre("written"));
    alice.logOn();
    advance(1h);
    EXPECT_THAT(takeSent(), IsEmpty());
    EXPECT_THAT(alice.reported, SizeIs(1));
}

TEST_F(Engine, RefusesContradictorySettingsAndAppliesTheRest) {
    // The two timeouts contradict each other, and so do the two queue sizes, so these four keep
    // their former values. The report delay and the matching of names are still applied.
    alice.settings->sendTimeOut(9);
    alice.settings->giveUpTimeOut(9);
    alice.settings->minSizeReceiveQueue(1);
    alice.settings->maxSizeReceiveQueue(0);
    alice.settings->uiRetriesTimeOut(1);
    alice.settings->enableCaseInsensitiveMatching(false);
    alice.send("first");
    alice.applySettings();

    EXPECT_EQ(msgSeqOf(*alice.send("second", "BOB"))->seqID, 0U);
    // The copy is recognised, so the queue has kept its size. With a size of 0 it would have been
    // delivered a second time.
    receive({1, 1});
    EXPECT_THAT(alice.takeLines(), ElementsAre("1"));
    // Retries end at 8 s and the new report delay adds 1 s. Had the send timeout of 9 s been
    // accepted, nothing would be reported yet.
    advance(2 * resendDelay + 1s);
    EXPECT_THAT(alice.reported, SizeIs(2));
}

TEST_F(Engine, WaitsForAPeerOnlyIfItHasSaidThatItAcknowledges) {
    openDirectConnection(false);
    alice.send("untracked");
    // Announces the capability without a new presence report, and the next message on the same
    // connection is followed.
    alice.server->receive("223/1 BUDDY=bob CLOUD_ID=0 CAPABILITY_MATRIX=2097152");
    alice.send("tracked");
    advance(1h);
    EXPECT_THAT(alice.peer->takeValues(VKTP_FLD_MSG), ElementsAre("untracked", "tracked", "tracked"));
    EXPECT_THAT(alice.reported, ElementsAre("tracked"));
}

TEST_F(Engine, AResendThroughAPeerThatCannotAcknowledgeStillEndsInOneReport) {
    alice.send("resent");
    openDirectConnection(false);
    // The message was first written to the server, but the resend goes through the peer, as
    // Connection::resend prefers it.
    advance(resendDelay);
    EXPECT_THAT(alice.peer->takeValues(VKTP_FLD_MSG), ElementsAre("resent"));
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("resent"));
    EXPECT_FALSE(alice.peer->abandoned) << "a peer that cannot acknowledge says nothing about its connection";
}

TEST_F(Engine, OneResendLeftUnansweredOnADirectConnectionGivesItUpWhateverTheRetriesAllowed) {
    alice.settings->numberRetries(3);
    alice.applySettings();
    openDirectConnection();
    alice.send("quiet");
    advance(resendDelay);
    EXPECT_THAT(alice.peer->takeValues(VKTP_FLD_MSG), ElementsAre("quiet", "quiet"));
    EXPECT_FALSE(alice.peer->abandoned);
    EXPECT_THAT(takeSent(), IsEmpty());

    // At 8 s the resend of 4 s is still unanswered. Two retries are left, and the next write goes
    // to the server although the peer still exists.
    advance(resendDelay);
    EXPECT_TRUE(alice.peer->abandoned);
    EXPECT_THAT(alice.peer->takeValues(VKTP_FLD_MSG), IsEmpty());
    EXPECT_THAT(takeSent(), ElementsAre("quiet"));
    // Endpoint::send still hands this to the peer's connection, and the engine diverts it.
    alice.send("after");
    EXPECT_THAT(takeSent(), ElementsAre("after")) << "the rest of the conversation keeps to the server";
    advance(1h);
    EXPECT_THAT(alice.peer->written, IsEmpty());
    EXPECT_THAT(alice.reported, ElementsAre("quiet", "after"));
}

TEST_F(Engine, AMessageThatTheConnectionRefusesIsNeitherResentNorReported) {
    // "fine" follows on the same connection to show that a refusal does not hold up later
    // messages.
    alice.server->refuses = [](const VKTPMessage& message) { return message.getFieldBytes(VKTP_FLD_MSG) == "huge"; };
    alice.send("huge");
    alice.send("fine");
    advance(1h);
    EXPECT_THAT(takeSent(), ElementsAre("fine", "fine"));
    EXPECT_THAT(alice.reported, ElementsAre("fine"));
}

TEST_F(Engine, FollowsThePartnerBetweenTheDirectConnectionAndTheServer) {
    openDirectConnection();
    alice.peer->receive(fromBob(0));
    EXPECT_THAT(alice.peer->takeWritten(), SizeIs(1)) << "the acknowledgement";

    // A message that arrives through the server moves the conversation there, so "diverted" is
    // written to the server although it was handed to the peer.
    receive({1});
    alice.send("diverted");
    EXPECT_THAT(alice.peer->written, IsEmpty());
    // One value belongs to the acknowledgement of 1 and one to "diverted", whose SESSION_ID was
    // removed as it means nothing outside the direct connection.
    EXPECT_THAT(alice.server->takeValues(VKTP_FLD_SESSION_ID), ElementsAre("", ""));

    // Moves the conversation back to the peer. The acknowledgement is written before the hook is
    // set, so the hook meets the next message.
    alice.peer->receive(fromBob(3));
    alice.peer->onNextWrite = [&] { alice.engine->removeNotifier(alice.peer, alice.peer->id); };
    alice.send("breaks-the-connection");
    // The connection vanished during the write, so the message goes out again through the server
    // at once, with the same number fields, without SESSION_ID and with the count still at 0.
    EXPECT_THAT(alice.server->written.at(0).text(),
                MatchesRegex(".*MSG=breaks-the-connection MSG_SEQ=[0-9A-F]+ RESEND_COUNT=0"));
    alice.peer.reset();
    advance(giveUpDelay);
    // The order spans both routes: 0 and 3 came from the peer and 1 from the server, and 3 waits 5
    // s for the missing 2.
    EXPECT_THAT(alice.takeLines(), ElementsAre("0", "1", "3!1"));
    advance(1h);
    EXPECT_THAT(alice.reported, ElementsAre("diverted", "breaks-the-connection"));
}

TEST_F(Engine, TracksWhoIsOnline) {
    const auto isOnline = [&](const char* name) { return alice.engine->isBuddyOnline(user(name)); };
    // The session ID exceeds 2147483647, so it would not survive a signed 32-bit number. Sending
    // the report twice checks that a repeat changes nothing.
    for (int copy = 0; copy < 2; ++copy) reportPresence("bob", 0, "AWAY_STATUS=0 FLAG=1 SESSION_ID=3235774465");
    reportPresence("stranger", 1, "AWAY_STATUS=0 FLAG=1");
    reportPresence("elsewhere", 1, "AWAY_STATUS=0 FLAG=2");
    alice.server->receive("1/1 BUDDY=carol FLAG=1 BUDDY=dave CLOUD_ID=1 FLAG=1");
    EXPECT_TRUE(isOnline("bob") && isOnline("carol"));
    // In turn: not a buddy, a different FLAG, a CLOUD_ID of 1, and a name that was never
    // mentioned.
    EXPECT_FALSE(isOnline("stranger") || isOnline("elsewhere") || isOnline("dave") || isOnline("unknown"));
    EXPECT_EQ(alice.engine->trackedSessionId(user("bob")), 3235774465U);

    alice.server->receive("2/1 BUDDY=bob FLAG=1");
    EXPECT_FALSE(isOnline("bob"));
    EXPECT_EQ(alice.engine->trackedSessionId(user("bob")), 0U);
    // Presence belongs to one login, so carol has to be reported again before she counts as
    // online.
    reconnect();
    EXPECT_FALSE(isOnline("carol"));
}

TEST_F(Engine, ReportsItsFiguresOnce) {
    const auto quick = alice.send("quick");
    const auto slow = alice.send("slow");
    alice.send("lost");
    advance(300ms);
    acknowledge(quick);
    // The second copy finds nothing to settle and is counted apart from the first.
    acknowledge(quick);
    // Brings the time to 5 s. "slow" was resent at 4 s, so its answer took 1 s, while "quick" was
    // answered after 0.3 s.
    advance(resendDelay + 700ms);
    acknowledge(slow, " RESEND_COUNT=1");
    // Three messages and one copy, which gives "3,1" below.
    receive({1, 3, 2, 3});
    alice.server->receive("6/1 SENDER=bob TARGET_USER=alice MSG=plain");
    advance(1h);
    openDirectConnection();
    alice.peer->receive(fromBob(2) + " RESEND_COUNT=1");
    alice.peer->receiveErrors = 2;
    alice.server->receiveErrors = 3;
    // The peer's 2 errors must outlive its removal, so that together with the server's 3 they make
    // 5.
    alice.engine->removeNotifier(alice.peer, alice.peer->id);

    const auto figures = [&] {
        const auto stats = alice.engine->getReliableMessagingStats();
        return Texts{show(stats->sendRMsgServerOrig()), show(stats->sendRMsgServerResend()),
                     show(stats->rcvdAckServerOrig()),  show(stats->rcvdAckServerResend()),
                     show(stats->rcvdRMsgServerOrig()), show(stats->rcvdRMsgP2PResend()),
                     show(stats->rcvdErrors()),         show(stats->rcvdNMsgServer())};
    };
    EXPECT_THAT(figures(), ElementsAre("3,0.3,1,0,0,0,0,0,0,1,1", "2,1,0,1,0,0,0,0,0,1,0", "1,1,0,0,0", "1,0,0,0,0",
                                       "3,1", "0,1", "5,0,0,0,0,0,0,0,0,0", "1"));
    // Reading the figures resets them, apart from the last one.
    const Texts second = figures();
    EXPECT_THAT(std::span(second).first(7), Each(MatchesRegex("0(,0)+")));
    EXPECT_EQ(second.back(), "1") << "plain messages are counted until the session ends";
}

TEST_F(Engine, LogsOnlyWithALoggerNameAndNeverATextOrASessionId) {
    const auto log = LogRecorder::attach();
    alice.send("unlogged");
    EXPECT_THAT(log->text(), Not(HasSubstr("(queueMessage)")));

    alice.loggerName = "host";
    // The new logger name is in place before this logon, which brings the connection with ID 2.
    reconnect();
    receive({1, 3});
    alice.server->receive("6/1 SENDER=bob TARGET_USER=alice SESSION_ID=3235774465 MSG=private-words MSG_SEQ=xyz");
    advance(1h);
    reconnect();
    // "private-words" has 13 characters, and its length is what the log shows in place of the
    // text.
    for (const char* line :
         {": ==> 14: (13 bytes)", ": ==> 429(invalid): xyz", ": (displayNotiferMap) notifier ID: 2",
          "Receive Queue(2) Last=M1(0.000)*: {M1(0.000)*, M3(0.000)} at 0.000 sec", "never got an ACK back"})
        EXPECT_THAT(log->text(), HasSubstr(line));
    for (const char* secret : {"private-words", "3235774465"}) EXPECT_THAT(log->text(), Not(HasSubstr(secret)));
}

TEST_F(Engine, WhatAPeerNamesTakesOneShortLineOfTheLog) {
    const auto log = LogRecorder::attach();
    alice.loggerName = "host";
    reconnect();
    // Fields are appended directly so that line breaks, control characters and zero bytes reach
    // the engine as they are.
    const auto fromPeer = [&](const std::string& sender, const std::string& msgSeq) {
        auto message = messageOf("6/1 TARGET_USER=alice MSG=x");
        message->appendField(VKTP_FLD_SENDER, sender);
        message->appendField(VKTP_FLD_MSG_SEQ, msgSeq);
        alice.engine->receiveMessage(alice.server->id, message);
    };
    fromPeer("bob", "xyz\n0: (forged) a line of its own");
    fromPeer("bob", std::string(100'000, 'z'));
    fromPeer("bob\x1B[2J\a", formatMsgSeq({0, 7}));
    fromPeer(std::string("b\0b", 3), formatMsgSeq({0, 8}));
    fromPeer(std::string(100'000, 'b'), formatMsgSeq({0, 9}));

    const std::string text = log->text();
    EXPECT_THAT(text, HasSubstr(": ==> 429(invalid): xyz\\x0A0: (forged) a line of its own\n"));
    // Long values are cut after 64 characters and followed by their full length.
    EXPECT_THAT(text, HasSubstr(": ==> 429(invalid): " + std::string(64, 'z') + "... (100000 bytes)\n"));
    EXPECT_THAT(text, HasSubstr(": ==> 4: bob\\x1B[2J\\x07\n"));
    EXPECT_THAT(text, HasSubstr("(alice:bob\\x1B[2J\\x07)"));
    EXPECT_THAT(text, HasSubstr(": ==> 4: b\\x00b\n"));
    EXPECT_THAT(text, HasSubstr(": ==> 4: " + std::string(64, 'b') + "... (100000 bytes)\n"));
    std::istringstream lines(text);
    // Checks the whole log line by line, so a name that is written raw or uncut in some other
    // message is caught as well.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_THAT(line, Not(testing::StartsWith("0: (forged)")));
        EXPECT_THAT(line, Not(testing::ContainsRegex("[\a\x1B]")));
        EXPECT_LT(line.size(), 1000u);
    }
}
