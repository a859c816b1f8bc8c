/*
 * Drives the HTTP transport against a local server with scripted replies, and checks what it posts
 * and what it reports. Each request uses up one entry of the replies, so a test queues as many as
 * it expects requests. The packets in a reply come back as events, which the fixture turns into
 * lines of text in the order they arrive. Most tests go through a helper that sends one message,
 * waits until it counts as sent and returns the lines heard meanwhile; the others queue several
 * messages to see how waiting, retrying, timing out and cancelling interact.
 */
#include "fake_http/HttpServer.h"
#include "fixture/Messaging.h"
#include "http/VKTPHttpClient.h"
#include "vktp/VKTPHTTPTransport.h"

namespace {

using namespace std::string_literals;
using fake::encode;
using fake::HttpPeer;
using fake::HttpRequest;
using testing::ElementsAre;

struct HttpPolling : testing::Test {
    // The configuration, address, resource and listener are all in place before the session
    // begins, and each test starts with that session open.
    HttpPolling() {
        transport->setConfigurator(
            jxfMake<VKTPTransportConfigurator>(jxfMake<VKTPConfigurationDatabaseUniversal>(), nullptr));
        transport->setConnectionString(text(server.where().text()));
        transport->setPostResource(text("/notify"));
        transport->setListener(recorder);
        recorder->onEvent = [this](const JXFEvent& event) { note(event); };
        JXFError error;
        transport->beginSession(error);
    }

    void note(const JXFEvent& event) {
        const char* const code = event.eventCode();
        // Only the packet and retry branches use this cast; failures and feedback carry other
        // data, which their branches cast themselves.
        const auto message = event.eventData().dynamicCast<VKTPMessage>();
        if (code == ITransport::VTE_PacketReceived)
            heard.push_back(show(message) + (message->isChunked() ? " joined" : ""));
        // A retry is the listener's job: the transport hands the message back and it goes out
        // again only through this sendMessage. With holdsRetries set, the message stays between
        // two attempts.
        if (code == ITransport::VTE_RetryQueueMessage && !holdsRetries) transport->sendMessage(message);
        if (code == ITransport::VTE_SendFailed) {
            const auto& [failed, error] = event.eventData().dynamicCast<MessageFailureInfo>()->data();
            heard.push_back(show(failed) + " failed " + error.nonLocalizedError());
        }
        if (code == ITransport::VTE_ConnectionFeedback)
            heard.push_back(show(event.eventData().dynamicCast<JXFString>()) + ' ' +
                            std::to_string(event.eventParameter()));
    }

    /// What the transport reports for a reply with this body.
    Texts exchange(const std::string& body) {
        // The reply is queued before the message that will use it up, and the successes are
        // counted first so that an earlier one cannot end the wait.
        replies.put({200, body});
        const int before = recorder->count(ITransport::VTE_SendSucceeded);
        EXPECT_TRUE(transport->sendMessage(messageOf("18/0")));
        EXPECT_TRUE(recorder->await(ITransport::VTE_SendSucceeded, before + 1));
        // Empties the record as it returns it, so the next call gives only its own lines.
        return std::exchange(heard, {});
    }

    // Reads the first packet of each request's body, in the order the server got them. A message
    // that was retried appears once for each attempt.
    Texts packetsPosted() const {
        Texts packets;
        for (const HttpRequest& request : server.requests()) {
            fake::PacketReader reader;
            reader.feed(request.body);
            packets.push_back(reader.next()->text());
        }
        return packets;
    }

    /// A reply with this status is none: the server keeps the connection open and says nothing.
    static constexpr int silence = 0;

    Library library;
    // Status and body of the replies to come. Declared ahead of the server, whose handler takes
    // from it.
    test_support::mailbox<std::pair<int, std::string>> replies;
    fake::HttpServer server{[this](const HttpRequest&, HttpPeer& peer) {
        const auto [status, body] = replies.take();
        // Zero is no HTTP status, so it cannot be mistaken for a scripted one. The cast drops the
        // result, which keeps the handler's return type void on both paths.
        if (status == silence) return static_cast<void>(peer.hangsUp());
        peer.respond(status, body);
    }};
    JXFSharedPtr<jxf_fixture::EventRecorder> recorder = jxfMake<jxf_fixture::EventRecorder>();
    JXFSharedPtr<VKTPHTTPTransport> transport = jxfMake<VKTPHTTPTransport>();
    Texts heard;
    bool holdsRetries = false;
};

TEST_F(HttpPolling, ReportsEachChangeOfTheIntervals) {
    // Makes the body 24 bytes long; the same four leading bytes without it change nothing.
    const std::string padding(20, '\0');
    EXPECT_THAT(exchange("\0\2\x0A\0"s), ElementsAre()) << "a body this short is ignored";
    // Five minutes are 300 seconds and a zero message interval stands for 5, which are the values
    // already in force, so nothing is reported.
    EXPECT_THAT(exchange("\0\5\0\0"s + padding), ElementsAre());
    // The second byte is in minutes: 2 * 60 = 120. The next two are the message interval in
    // seconds, low byte first: 0x0A + 1 * 256 = 266. Sending the same again is no change and stays
    // silent.
    EXPECT_THAT(exchange("\0\2\x0A\1"s + padding),
                ElementsAre("HTTPStatusPollingInterval 120", "HTTPMsgPollingInterval 266"));
    EXPECT_THAT(exchange("\0\2\x0A\1"s + padding), ElementsAre());
    // Zeros bring back the defaults, 300 and 5.
    EXPECT_THAT(exchange("\0\0\0\0"s + padding),
                ElementsAre("HTTPStatusPollingInterval 300", "HTTPMsgPollingInterval 5"));
}

TEST_F(HttpPolling, DeliversPacketsUpToTheFirstFault) {
    const std::string good = encode({OES_USER_HAS_MSG, OES_STATUS_NOTIFY, {{VKTP_FLD_MSG, "hi"}}});
    // Two frames make one message: 6/9 has field 14 and the start of its value, 6/1 the rest and
    // the separator. The zero byte behind the h is not part of the joined value, which is "ho".
    EXPECT_THAT(exchange("\2\0\0\0"s + fake::frame({6, 9}, "14\xC0\x80h\0"s) + fake::frame({6, 1}, "o\xC0\x80")),
                ElementsAre("6/1 MSG=ho joined"));
    // The leading 0xFF announces far more packets than follow. The faults are a packet cut after
    // 19 bytes, one cut after 25 and stray text in front of a good one; the packet before the
    // fault is still delivered, and the message still counts as sent.
    for (const std::string& bad : {good.substr(0, 19), good.substr(0, 25), "JUNK" + good})
        EXPECT_THAT(exchange("\xFF\0\0\0"s + good + bad), ElementsAre("6/1 MSG=hi"));
    // Cut at its zero byte, the sender would be bob.
    const std::string forged = encode({OES_USER_HAS_MSG, OES_STATUS_NOTIFY, {{VKTP_FLD_SENDER, "bob\0x"s}}});
    // Only the forged packet is dropped. Its frame is whole, so reading goes on to the packet
    // behind it.
    EXPECT_THAT(exchange("\2\0\0\0"s + forged + good), ElementsAre("6/1 MSG=hi"));
}

TEST_F(HttpPolling, ANewSessionDoesNotContinueTheChunksOfTheLast) {
    // Leaves a 6/9 chunk without its end. Had it survived the new session, the next packet would
    // have been joined to it and shown as such.
    exchange("\1\0\0\0"s + fake::frame({6, 9}, "14\xC0\x80unfinished"));
    transport->endSession();
    JXFError error;
    transport->beginSession(error);
    EXPECT_THAT(exchange("\1\0\0\0"s + encode({OES_USER_HAS_MSG, OES_STATUS_NOTIFY, {{VKTP_FLD_MSG, "hi"}}})),
                ElementsAre("6/1 MSG=hi"));
}

TEST_F(HttpPolling, RetriesThreeTimesWhileLaterMessagesWaitAndAddsTheIdsOnce) {
    transport->setCookies(text("T=old"), text("O=o"));
    transport->setCookieList({text("B=b")});
    // The answer to this first message supplies the ids and a new T cookie, its name and value
    // parted by a tab. That message itself went out before the ids were known and carries none.
    exchange("\1\0\0\0"s +
             encode({OES_PRELOGIN_DATA,
                     0,
                     {{VKTP_FLD_USER_ID, "alice"}, {VKTP_FLD_WEB_ID, "web"}, {VKTP_FLD_COOKIE, "T\tnew"}}}));

    // Four failures use up the first attempt and three retries; the 200 is left for the message
    // that waited.
    for (const int status : {500, 500, 500, 500, 200}) replies.put({status, ""});
    transport->sendMessage(messageOf("6/0 MSG=doomed"));
    transport->sendMessage(messageOf("6/0 MSG=patient"));
    ASSERT_TRUE(recorder->await(ITransport::VTE_SendSucceeded, 2));

    // The same message object is sent four times, yet the ids are in it once.
    const std::string doomed = "6/0 MSG=doomed USER_NAME=alice WEB_ID=web";
    EXPECT_THAT(packetsPosted(),
                ElementsAre("18/0", doomed, doomed, doomed, doomed, "6/0 MSG=patient USER_NAME=alice WEB_ID=web"));
    EXPECT_EQ(recorder->count(ITransport::VTE_SendFailed), 1);
    EXPECT_EQ(server.requests().back().target, "/notify");
    // The T cookie from the packet replaces the one set by hand, O is kept, and the list follows.
    EXPECT_EQ(server.requests().back().header("cookie"), "T=new; O=o; B=b");
}

TEST_F(HttpPolling, LeavesEmptyLoginCookiesOut) {
    transport->setCookies(text("T="), text(""));
    transport->setCookieList({text("B=b")});
    exchange("\1\0\0\0"s);
    EXPECT_EQ(server.requests().back().header("cookie"), "B=b");
}

TEST_F(HttpPolling, RefusesWhatItCannotSendAndCancelsWhatStillWaits) {
    // Refusal shows in the return value alone: the single failure counted below belongs to the
    // message that was waiting.
    EXPECT_FALSE(transport->sendMessage(messageOf({6, 0, {{14, std::string(10'000, 'x')}}})));
    replies.put({200, ""});
    transport->sendMessage(messageOf("6/0 MSG=sent"));
    transport->sendMessage(messageOf("6/0 MSG=waiting"));
    // Cancels the waiting message at once, before any event is pumped, but leaves the one already
    // posted to finish; its success still arrives after the end.
    transport->endSession();
    EXPECT_EQ(recorder->count(ITransport::VTE_SendFailed), 1);
    EXPECT_FALSE(transport->sendMessage(messageOf("18/0")));
    EXPECT_TRUE(recorder->await(ITransport::VTE_SendSucceeded));
}

TEST_F(HttpPolling, AMessageAnsweredJustBeforeTheEndIsToldOfBeforeThoseThatAreCancelled) {
    // The owner ends the session on the packet in the first answer, before it has heard that the first was sent.
    recorder->onEvent = [this](const JXFEvent& event) {
        note(event);
        // Runs inside the event for the first answer's packet, so the session ends while the
        // transport is still handling that answer.
        if (event.eventCode() == ITransport::VTE_PacketReceived) transport->endSession();
        if (event.eventCode() == ITransport::VTE_SendSucceeded)
            heard.push_back(show(event.eventData().dynamicCast<VKTPMessage>()) + " sent");
    };
    replies.put({200, "\1\0\0\0"s + encode({OES_USER_HAS_MSG, OES_STATUS_NOTIFY, {{VKTP_FLD_MSG, "hi"}}})});
    // Two replies serve three messages, since the third is cancelled before it is posted.
    replies.put({200, ""});
    for (const char* line : {"first", "second", "third"}) transport->sendMessage(messageOf("6/0 MSG="s + line));
    ASSERT_TRUE(recorder->await(ITransport::VTE_SendSucceeded, 2));
    EXPECT_THAT(heard, ElementsAre("6/1 MSG=hi", "6/0 MSG=first sent", "6/0 MSG=third failed VKTP.OperationCancelled",
                                   "6/0 MSG=second sent"))
        << "the second was on its way";
}

TEST_F(HttpPolling, ARequestThatIsNeverAnsweredFailsInTimeAndTheNextGoes) {
    constexpr auto requestTimeout = 30s;
    replies.put({silence, ""});
    replies.put({200, ""});
    EXPECT_TRUE(transport->sendMessage(messageOf("6/0 MSG=unanswered")));
    EXPECT_TRUE(transport->sendMessage(messageOf("6/0 MSG=next")));
    // Two messages were accepted but one request arrived: the second waits for the first one's
    // outcome. Only now may the clock move.
    ASSERT_TRUE(jxf_fixture::pumpUntil([&] { return server.requests().size() == 1; }));
    // Tests both sides of the limit: nothing at 29.999 seconds, failure one millisecond later.
    advance(requestTimeout - 1ms);
    EXPECT_THAT(heard, ElementsAre());
    advance(1ms);
    const JXFError timedOut = JXFCommonErrors::FND_netConnectionTimeout;
    EXPECT_THAT(heard, ElementsAre("6/0 MSG=unanswered failed "s + timedOut.nonLocalizedError()));
    ASSERT_TRUE(recorder->await(ITransport::VTE_SendSucceeded));
    // A timeout is not retried, unlike a 500: the unanswered message was posted once.
    EXPECT_THAT(packetsPosted(), ElementsAre("6/0 MSG=unanswered", "6/0 MSG=next"));
}

TEST_F(HttpPolling, EndingTheSessionDuringARetryGivesTheMessageItsOutcome) {
    // The message is now with the listener and neither waiting nor under way, so the transport has
    // to remember it to give it an outcome.
    holdsRetries = true;
    replies.put({500, ""});
    transport->sendMessage(messageOf("6/0 MSG=retried"));
    ASSERT_TRUE(recorder->await(ITransport::VTE_RetryQueueMessage));
    transport->endSession();
    // An hour more brings no second outcome and no late attempt.
    advance(1h);
    EXPECT_THAT(heard, ElementsAre("6/0 MSG=retried failed VKTP.OperationCancelled"));
}

TEST_F(HttpPolling, TheClientBuffersNoEndlessBody) {
    // One byte over the limit fails the whole exchange, and afterwards no body can be had, not
    // even the part that fitted.
    replies.put({200, std::string(VKTPHttpClient::largestBufferedBody + 1, 'x')});
    const auto client = jxfMake<VKTPHttpClient>(nullptr);
    client->setListener(recorder);
    JXFError error;
    client->execute(VKTPTransportConfigurator::createHttpRequest(
                        VHTTPURL::make("http", text(server.where().address), server.where().port, nullptr)),
                    error);
    ASSERT_TRUE(recorder->await(VKTPHttpClient::FailureEvent));
    EXPECT_FALSE(client->body(error));
    EXPECT_EQ(error, VHTTPErrors::InvalidState);
}

}  // namespace
