// The raw transport and what stands in front of it, against a bare socket.

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <future>
#include <span>

#include "fixture/Messaging.h"
#include "jxf/Events/JXFApplication.h"
#include "jxf/Network/JXFNetworkInterfaceWatcher.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "jxf_fixture/ScriptedConnection.h"
#include "service/VKTPClient.h"
#include "transport/VKTPChunkCollector.h"
#include "transport/VKTPMessageRateLimiter.h"
#include "transport/VKTPRawTransport.h"

namespace {

using namespace std::string_literals;
using jxf_fixture::pumpUntil;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

std::string bytesOf(std::string_view packet) { return fake::encode(fake::parsePacket(packet)); }

class RawTransport : public testing::Test {
protected:
    void connect(bool portChecks = false) {
        transport->initialize(jxfMake<JXFTCPConnection>());
        transport->enablePortChecks(portChecks);
        transport->setConnectionString(text(listener.local().text()));
        transport->setListener(events);
        transport->initLogger(nullptr, nullptr);
        JXFError error;
        transport->beginSession(error);
        ASSERT_TRUE(pumpUntil([&] { return listener.readable(0ms); }));
        peer = listener.accept();
        ASSERT_TRUE(portChecks ? pumpUntil([&] { return peer.readable(0ms); })
                               : events->await(ITransport::VTE_Connect));
    }

    /// Begins a session over a connection that the test has scripted beforehand; false when it does not come up.
    bool connectScripted(const JXFSharedPtr<jxf_fixture::ScriptedConnection>& connection) {
        transport->initialize(connection);
        transport->setConnectionString(text("peer.invalid:1"));
        transport->setListener(events);
        JXFError error;
        transport->beginSession(error);
        return events->await(ITransport::VTE_Connect);
    }

    /// Writes from another thread, so that any amount fits.
    std::future<bool> stream(std::string bytes) {
        return std::async(std::launch::async, [this, bytes = std::move(bytes)] { return peer.write(bytes); });
    }

    Texts awaitPackets(int count) {
        EXPECT_TRUE(events->await(ITransport::VTE_PacketReceived, count));
        Texts packets;
        for (const auto& event : events->events) {
            if (event->eventCode() == ITransport::VTE_PacketReceived)
                packets.push_back(show(event->eventData().dynamicCast<VKTPMessage>()));
        }
        return packets;
    }

    /// "sent" or the error of each outcome, for the message at that position.
    std::vector<Texts> outcomesOf(const std::vector<VKTPMessagePtr>& messages) {
        std::map<const VKTPMessage*, Texts> outcomes;
        for (const auto& event : events->events) {
            if (event->eventCode() == ITransport::VTE_SendSucceeded)
                outcomes[event->eventData().dynamicCast<VKTPMessage>().get()].push_back("sent");
            if (const auto failure = event->eventData().dynamicCast<MessageFailureInfo>())
                outcomes[failure->data().first.get()].push_back(failure->data().second.nonLocalizedError());
        }
        std::vector<Texts> ordered;
        ordered.reserve(messages.size());
        for (const auto& message : messages) ordered.push_back(outcomes[message.get()]);
        return ordered;
    }

    /// Each message and its outcome, "sent" or the error, in the order that the listener heard them.
    Texts outcomesInOrder() const {
        Texts outcomes;
        for (const auto& event : events->events) {
            if (event->eventCode() == ITransport::VTE_SendSucceeded)
                outcomes.push_back(show(event->eventData().dynamicCast<VKTPMessage>()) + " sent");
            if (const auto failure = event->eventData().dynamicCast<MessageFailureInfo>())
                outcomes.push_back(show(failure->data().first) + " " + failure->data().second.nonLocalizedError());
        }
        return outcomes;
    }

    /// More than the sockets between the two ends hold.
    std::vector<VKTPMessagePtr> flood() {
        std::vector<VKTPMessagePtr> messages;
        for (int number = 0; number < 1400; ++number) {
            messages.push_back(messageOf(fake::Packet(75, number, {{14, std::string(9000, 'x')}})));
            EXPECT_TRUE(transport->sendMessage(messages.back()));
        }
        pump();
        EXPECT_LT(events->count(ITransport::VTE_SendSucceeded), 1400);
        return messages;
    }

    VKTPReceiveStats stats() {
        VKTPReceiveStats totals{};
        transport->getStats(totals);
        return totals;
    }

    Library library;
    test_support::tcp_listener listener;
    test_support::tcp_stream peer;
    JXFSharedPtr<jxf_fixture::EventRecorder> events = jxfMake<jxf_fixture::EventRecorder>();
    JXFSharedPtr<VKTPRawTransport> transport = jxfMake<VKTPRawTransport>();
};

TEST_F(RawTransport, FramesAStreamThatComesByteByByte) {
    connect();
    const auto log = LogRecorder::attach();
    const auto reads = [&] { return std::ranges::count(log->text(), '\n'); };
    for (const char byte : bytesOf("6/1 SENDER=a MSG=one") + bytesOf("18/1") + bytesOf("6/1 MSG=two")) {
        const auto before = reads();
        peer.write({&byte, 1});
        ASSERT_TRUE(pumpUntil([&] { return reads() > before; }));
    }
    EXPECT_THAT(awaitPackets(3), ElementsAre("6/1 SENDER=a MSG=one", "18/1", "6/1 MSG=two"));
}

TEST_F(RawTransport, FramesAHundredThousandPacketsThatComeAtOnce) {
    constexpr int count = 100'000;
    connect();
    int next = 0;
    events->onEvent = [&](const JXFEvent& event) {
        const auto message = event.eventData().dynamicCast<VKTPMessage>();
        if (message->getFieldBytes(VKTP_FLD_MSG) == std::to_string(next)) ++next;
        events->events.clear();
    };
    std::string bytes;
    for (int number = 0; number < count; ++number) bytes += fake::encode({6, 1, {{14, std::to_string(number)}}});
    const auto writer = stream(bytes);
    EXPECT_TRUE(pumpUntil([&] { return next == count; }));
    EXPECT_THAT(stats(), ElementsAre(count, count, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(RawTransport, JoinsInterleavedChunkSeries) {
    connect();
    fake::Packet otherVendor = fake::parsePacket("241/1 BUDDY=other");
    otherVendor.vendorId = 7;
    const fake::Packet beyondOneHeader(240, 0, fake::Fields(700, {14, std::string(100, 'x')}));
    const auto first = fake::encodeChunks(fake::parsePacket("241/0 BUDDY=first"), 6);
    const auto second = fake::encodeChunks(otherVendor, 6);

    std::string bytes = fake::frame({241, 9}, "") + first[0] + second[0];
    for (const std::string& chunk : fake::encodeChunks(beyondOneHeader, 9000)) bytes += chunk;
    const auto writer = stream(bytes + second[1] + first[1]);
    EXPECT_THAT(awaitPackets(3), ElementsAre(beyondOneHeader.text(), "241/1 BUDDY=other", "241/0 BUDDY=first"));
}

TEST_F(RawTransport, EndlessChunksEndTheSession) {
    connect();
    std::string bytes;
    while (bytes.size() < 17u << 20) bytes += fake::frame({241, 9}, fake::encodeFields({{7, std::string(9900, 'x')}}));
    const auto writer = stream(bytes);
    EXPECT_TRUE(events->await(ITransport::VTE_Disconnect));
    peer.shutdown();
}

TEST_F(RawTransport, CountsComplaintsAndStillDelivers) {
    const std::string field = fake::encodeFields({{1, "a"}});
    const struct {
        std::string bytes;
        VKTPReceiveCounter counter;
    } cases[] = {
        {fake::frame({6, 1}, field + '\0'), VKTP_GoodPackets},
        {fake::frame({6, 1}, field + "\0\0\0"s), VKTP_GapsOfZeros},
        {fake::frame({6, 1}, field + "..VK"), VKTP_GapsWithSignature},
        {fake::frame({6, 1}, field + "?"), VKTP_UnknownGaps},
        {fake::frame({6, 1}, field + std::string(11000 - field.size(), '\0')), VKTP_InvalidLengths},
        {fake::frame({5001, 1}, field), VKTP_InvalidCommands},
    };
    connect();
    int delivered = 0;
    for (const auto& [bytes, counter] : cases) {
        peer.write(bytes);
        EXPECT_THAT(awaitPackets(++delivered).back(), testing::EndsWith("/1 CURRENT_ID=a"));
        VKTPReceiveStats expected{1, 0, counter != VKTP_GoodPackets};
        expected[counter] = 1;
        EXPECT_EQ(stats(), expected) << counter;
    }
}

TEST_F(RawTransport, DiscardsGarbageAndDeliversWhatComesLater) {
    const std::pair<std::string, const char*> cases[] = {
        {"noise" + bytesOf("84/0 LOGIN_T_COOKIE=secret"), "found 5 bytes in front of VKTP header."},
        {std::string(3000, '#'), "VKTP message header is invalid."},
        {fake::frame({6, 1}, std::string(11001, '#')), "invalid length '11001'"},
    };
    connect();
    const auto log = LogRecorder::attach();
    int delivered = 0;
    for (const auto& garbage : cases) {
        peer.write(garbage.first);
        ASSERT_TRUE(pumpUntil([&] { return log->text().find(garbage.second) != std::string::npos; }));
        peer.write(bytesOf("6/1 MSG=good"));
        ++delivered;
        EXPECT_EQ(awaitPackets(delivered), Texts(delivered, "6/1 MSG=good"));
    }
    EXPECT_THAT(stats(), ElementsAre(6, 3, 3, 0, 0, 2, 1, 0, 0, 0));
    EXPECT_THAT(log->text(), Not(HasSubstr("ecre")));
}

TEST_F(RawTransport, KeepsTheOrderForAStalledReader) {
    connect();
    const auto messages = flood();
    fake::PacketReader reader;
    std::size_t next = 0;
    ASSERT_TRUE(pumpUntil([&] {
        while (peer.readable(0ms)) reader.feed(peer.read_some());
        while (const auto packet = reader.next()) EXPECT_EQ(packet->status, static_cast<int>(next++));
        return next == messages.size();
    }));
    ASSERT_TRUE(events->await(ITransport::VTE_SendSucceeded, static_cast<int>(messages.size())));
    EXPECT_THAT(outcomesOf(messages), testing::Each(ElementsAre("sent")));
}

TEST_F(RawTransport, EachMessageHasOneOutcomeWhenAStalledReaderGoes) {
    connect();
    const auto messages = flood();
    peer.reset();
    ASSERT_TRUE(events->await(ITransport::VTE_Disconnect));
    pump();
    const auto outcomes = outcomesOf(messages);
    EXPECT_THAT(outcomes, testing::Each(testing::SizeIs(1)));
    EXPECT_THAT(outcomes.back(), ElementsAre("VKTP.OperationCancelled"));
    EXPECT_EQ(events->count(ITransport::VTE_Disconnect), 1);
    EXPECT_FALSE(transport->sendMessage(messages.front()));
}

TEST_F(RawTransport, AfterAFailedWriteEachMessageHearsOfItsEndInTheOrderItWasSent) {
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    ASSERT_TRUE(connectScripted(connection));
    // The first goes whole, the second half, and then the connection breaks.
    std::deque<int> takes{-2, 2, -1};
    connection->takes = [&](int length) {
        const int taken = takes.front();
        takes.pop_front();
        return taken == -2 ? length : taken;
    };
    std::vector<VKTPMessagePtr> messages;
    for (int status = 0; status < 4; ++status) {
        messages.push_back(messageOf(fake::Packet(75, status)));
        EXPECT_TRUE(transport->sendMessage(messages.back()));
    }
    pump();
    EXPECT_THAT(outcomesInOrder(), ElementsAre("75/0 sent", "75/1 VKTP.NetworkFailure", "75/2 VKTP.OperationCancelled",
                                               "75/3 VKTP.OperationCancelled"));
}

TEST_F(RawTransport, AWriteThatFailsAfterAnotherWasConfirmedIsToldOfAfterThatOne) {
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    ASSERT_TRUE(connectScripted(connection));
    // The second message is sent after the first one's write has been confirmed, before the listener hears of it: the
    // confirmation reaches the transport two hops through the run loop after the write.
    const auto application = jxfMake<jxf_fixture::EventRecorder>();
    static const char* const hop = "hop";
    const auto second = messageOf(fake::Packet(75, 1));
    application->onEvent = [&](const JXFEvent&) {
        if (application->count(hop) < 2)
            JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(application), jxfMake<JXFEvent>(nullptr, hop));
        else
            transport->sendMessage(second);
    };
    bool first = true;
    connection->takes = [&](int length) {
        if (!std::exchange(first, false)) return -1;
        JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(application), jxfMake<JXFEvent>(nullptr, hop));
        return length;
    };
    const auto message = messageOf(fake::Packet(75, 0));
    EXPECT_TRUE(transport->sendMessage(message));
    pump();
    ASSERT_EQ(application->count(hop), 2);
    EXPECT_THAT(outcomesInOrder(), ElementsAre("75/0 sent", "75/1 VKTP.NetworkFailure"));
}

TEST_F(RawTransport, ThePeerThatLeavesTooMuchUnreadIsGoneAndTheMessageThatOverflowsIsRefused) {
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    ASSERT_TRUE(connectScripted(connection));
    bool first = true;
    connection->takes = [&](int length) { return std::exchange(first, false) ? length / 2 : 0; };
    std::vector<VKTPMessagePtr> messages;
    const std::string line(9000, 'x');
    while (transport->sendMessage(messages.emplace_back(messageOf(fake::Packet(75, 0, {{14, line}}))))) continue;
    pump();
    const auto outcomes = outcomesOf(messages);
    EXPECT_EQ(messages.size(), (16U << 20) / messages.front()->calculatePacketSize() + 1) << "16 MiB waited";
    EXPECT_THAT(std::span(outcomes).first(messages.size() - 1), testing::Each(ElementsAre("VKTP.OperationCancelled")))
        << "the front was only slow";
    EXPECT_THAT(outcomes.back(), testing::IsEmpty()) << "the refusal is its outcome";
    EXPECT_EQ(events->count(ITransport::VTE_Disconnect), 1);
}

TEST_F(RawTransport, AWriteIntoAResetConnectionFailsOnce) {
    connect();
    peer.reset();
    std::vector<VKTPMessagePtr> messages;
    ASSERT_TRUE(test_support::eventually([&] {
        transport->sendMessage(messages.emplace_back(messageOf("18/0")));
        return !transport->isConnected();
    }));
    pump();
    EXPECT_THAT(outcomesOf(messages), testing::Each(testing::SizeIs(1)));
    EXPECT_THAT(outcomesOf(messages).back(), ElementsAre("VKTP.NetworkFailure"));
    EXPECT_EQ(events->count(ITransport::VTE_Disconnect), 1);
}

TEST_F(RawTransport, AnErrorEventEndsTheSessionAfterWhatIsLeft) {
    connect();
    peer.write(bytesOf("2/-1 ERROR_CODE=42"));
    ASSERT_TRUE(test_support::eventually([&] {
        int undelivered = 0;
        return ioctl(peer.descriptor(), SIOCOUTQ, &undelivered) == 0 && undelivered == 0;
    }));
    transport->processEvent(jxfMake<JXFEvent>(nullptr, JXFNetworkConnection::ErrorEvent));
    pump();
    EXPECT_THAT(events->codes(),
                ElementsAre(ITransport::VTE_Connect, ITransport::VTE_PacketReceived, ITransport::VTE_Disconnect));
}

TEST_F(RawTransport, APeerThatKeepsSendingCannotHoldABrokenSessionOpen) {
    constexpr int endless = 10'000;
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    int reads = 0;
    connection->onDrained = [&] {
        if (++reads < endless) connection->feed(bytesOf("18/1"));
    };
    ASSERT_TRUE(connectScripted(connection));

    connection->postMessage(JXFNetworkConnection::ErrorEvent);
    EXPECT_LT(reads, endless);
    EXPECT_TRUE(events->await(ITransport::VTE_Disconnect));
}

// The application's thread pumps between tasks of its own, such as reading its user's commands. Each pump handles
// what was queued when it began: the packets of one read, the next read and the command.
TEST_F(RawTransport, APeerThatNeverStopsSendingHoldsNoPump) {
    constexpr int packetsPerRead = 10;
    constexpr int commands = 20;
    // Far more than the pumps of this test take.
    constexpr int reads = 20'000;
    std::string burst;
    for (int number = 0; number < packetsPerRead; ++number) burst += bytesOf("6/1 MSG=flood");
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    connection->largestRead = static_cast<int>(burst.size());
    ASSERT_TRUE(connectScripted(connection));
    int packets = 0;
    events->onEvent = [&](const JXFEvent&) {
        ++packets;
        events->events.clear();
    };

    std::string flood;
    for (int read = 0; read < reads; ++read) flood += burst;
    connection->feed(flood);
    const auto application = jxfMake<jxf_fixture::EventRecorder>();
    for (int command = 1; command <= commands; ++command) {
        JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(application), jxfMake<JXFEvent>(nullptr, "quit"));
        EXPECT_LE(jxfPumpMessages(0), packetsPerRead + 2);
        EXPECT_EQ(application->count("quit"), command);
    }
    // Each pump but the first has handled the packets that the one before it read.
    EXPECT_GE(packets, (commands - 1) * packetsPerRead);
}

TEST_F(RawTransport, PortChecksConnectOnceAndNoticeADeadPath) {
    const auto changeInterface = [&] {
        transport->processEvent(jxfMake<JXFEvent>(nullptr, JXFNetworkInterfaceWatcher::InterfaceChangedEvent));
        EXPECT_EQ(peer.read(20), bytesOf("76/0"));
    };
    connect(true);
    EXPECT_EQ(peer.read(20), bytesOf("76/0"));
    EXPECT_FALSE(transport->isConnected());
    changeInterface();
    peer.write(bytesOf("76/1") + bytesOf("76/1") + bytesOf("18/1"));
    EXPECT_THAT(awaitPackets(1), ElementsAre("18/1"));
    advance(1min);
    EXPECT_EQ(events->count(ITransport::VTE_Connect), 1);

    changeInterface();
    advance(5999ms);
    EXPECT_TRUE(transport->isConnected());
    advance(1ms);
    EXPECT_EQ(events->count(ITransport::VTE_Disconnect), 1);
}

class Controller : public MessagingTest {
protected:
    JXFSharedPtr<VKTPNetworkController> connect(bool direct) {
        constexpr unsigned noService = 0xFFFFFFFF;
        auto controller = jxfMake<VKTPNetworkController>(noService);
        controller->initializeForPort(alice.configuration, text(server.where().address), server.where().port, direct,
                                      nullptr);
        controller->setListener(events);
        JXFError error;
        controller->beginSession(error);
        EXPECT_TRUE(events->await(ITransport::VTE_Connect));
        return controller;
    }

    /// The statuses of the messages that are released, and not just waiting, at this moment.
    std::vector<int> released(std::size_t expected) {
        EXPECT_TRUE(pumpUntil([&] { return server.received(OES_PING).size() >= expected; }));
        std::vector<int> statuses;
        for (const fake::Packet& packet : server.received(OES_PING)) statuses.push_back(packet.status);
        return statuses;
    }

    JXFSharedPtr<jxf_fixture::EventRecorder> events = jxfMake<jxf_fixture::EventRecorder>();
};

TEST_F(Controller, SpacesMessagesToTheServerAndCancelsThoseThatWait) {
    const auto controller = connect(false);
    for (int status = 1; status <= 4; ++status) controller->sendMessage(VKTPMessage::make(OES_PING, status));
    controller->queueMessage(VKTPMessage::make(OES_PING, 5), true);
    advance(2 * 128ms - 1ms);
    EXPECT_THAT(released(2), ElementsAre(1, 5));
    ASSERT_TRUE(events->await(ITransport::VTE_SendSucceeded, 3));

    // The expiry is in the queue when the session ends.
    JXFClock::advance(1ms);
    events->events.clear();
    controller->endSession();
    advance(1s);
    std::vector<int> cancelled;
    for (const auto& event : events->events) {
        const auto& [message, error] = event->eventData().dynamicCast<MessageFailureInfo>()->data();
        EXPECT_EQ(error, VKTP_OperationCancelled);
        cancelled.push_back(message->getStatus());
    }
    EXPECT_THAT(cancelled, ElementsAre(2, 3, 4));
}

TEST_F(Controller, DoesNotSpaceMessagesToAPeer) {
    const auto controller = connect(true);
    for (int status = 1; status <= 3; ++status) controller->sendMessage(VKTPMessage::make(OES_PING, status));
    EXPECT_THAT(released(3), ElementsAre(1, 2, 3));
}

TEST(Timer, IgnoresAnExpiryThatWasPostedBeforeItWasStartedOver) {
    const Library library;
    const auto listener = jxfMake<jxf_fixture::EventRecorder>();
    VKTPTimer timer("tick", VKTPTimer::once);
    int ticks = 0;
    listener->onEvent = [&](const JXFEvent& event) { ticks += timer.fired(event); };
    timer.start(listener, 1s);
    JXFClock::advance(1s);
    timer.start(listener, 1s);
    pump();
    EXPECT_EQ(ticks, 0);
    advance(1s);
    EXPECT_EQ(ticks, 1);
}

/// A service that would act on conversation themes.
class ThemedService : public VKTPService {
public:
    using VKTPService::VKTPService;

    void onConnect(short) override { calls.push_back("connect"); }
    void onReceiveBkdMessage(VKTPIdentityPtr target, VKTPIdentityPtr sender, JXFStringPtr id, int flag) override {
        calls.push_back(show(sender) + '>' + show(target) + " theme " + show(id) + ' ' + std::to_string(flag));
    }
    void onReceiveBkd_RPCMessage(VKTPIdentityPtr, VKTPIdentityPtr, JXFStringPtr, int flag, JXFStringPtr rpc) override {
        calls.push_back("rpc " + show(rpc) + ' ' + std::to_string(flag));
    }

    Texts calls;
};

/// A service that only notes what becomes of the messages.
class OutcomeService : public VKTPService {
public:
    using VKTPService::VKTPService;
    void onConnect(short) override {}
    void onMessageSent(VKTPMessagePtr message) override { outcomes.push_back(show(message) + " sent"); }
    void onMessageFailed(VKTPMessagePtr message, const JXFError& error) override {
        outcomes.push_back(show(message) + ' ' + error.nonLocalizedError());
    }

    Texts outcomes;
};

TEST_F(Controller, AMessageConfirmedJustAsTheSessionEndsStillHearsThatItWasSent) {
    constexpr unsigned noService = 0xFFFFFFFF;
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    JXFError error;
    connection->connect(text("peer.invalid:1"), true, error);
    const auto controller = jxfMake<VKTPNetworkController>(noService);
    controller->initializeWithConnection(connection);
    const auto service = jxfMake<OutcomeService>(alice.configuration);
    const auto client = jxfMake<VKTPClient>(noService);
    client->setObserver(service);
    client->onPortSelected(controller, 1);

    // The write's confirmation is posted, and the end comes before the client has it.
    static const char* const writing = "writing";
    static const char* const ending = "ending";
    const auto application = jxfMake<jxf_fixture::EventRecorder>();
    application->onEvent = [&](const JXFEvent& event) {
        if (event.eventCode() == writing)
            JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(application), jxfMake<JXFEvent>(nullptr, ending));
        if (event.eventCode() == ending) client->disconnect();
    };
    connection->takes = [&](int length) {
        JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(application), jxfMake<JXFEvent>(nullptr, writing));
        return length;
    };
    client->sendMessage(VKTPMessage::make(75, 1));
    advance(1s);
    EXPECT_EQ(application->count(ending), 1);
    EXPECT_THAT(service->outcomes, ElementsAre("75/1 sent"));
}

TEST_F(Controller, TheClientCarriesConversationThemes) {
    server.onEvery(OES_SEND_DATA_THRU, [](fake::Link& link, fake::Packet echo) {
        echo.status = OES_STATUS_NOTIFY;
        echo.fields.front().code = VKTP_FLD_SENDER;
        link.send(echo);
    });
    const auto observer = jxfMake<ThemedService>(alice.configuration);
    const auto client = jxfMake<VKTPClient>(observer->getInstanceId());
    client->setObserver(observer);
    JXFError error;
    client->connect(alice.configuration, nullptr, 0, error);
    ASSERT_TRUE(runUntil([&] { return !observer->calls.empty(); }));

    client->sendBkdMessage(user("a"), user("b", 2), 6, text("sea"));
    client->sendBkdMessage(user("a"), user("b"), 2, text("unknown"));
    client->sendBkdRPCMessage(user("a"), user("b"), text("sea"), 4, text("wave"));
    ASSERT_TRUE(runUntil([&] { return observer->calls.size() == 3; }));
    EXPECT_THAT(observer->calls, ElementsAre("connect", "a@2>b theme sea 6", "rpc wave 4"));
    EXPECT_EQ(awaitPackets(OES_SEND_DATA_THRU).back(),
              "77/0 CURRENT_ID=a TARGET_USER=b CLOUD_ID=0 APPNAME=BACKDROP MSG=wave FLAG=4 BKD_ID=sea BKD_FLAG=1");
}

}  // namespace

namespace {

struct Chunk {
    std::uint16_t command;
    std::uint16_t vendorId;
    int status;
    std::string payload;
};

/// What the collector gives for each chunk: the body and the header's length, or "-" while it gathers.
Texts collected(VKTPChunkCollector& collector, const std::vector<Chunk>& chunks) {
    const auto transport = jxfMake<VKTPRawTransport>();
    Texts results;
    for (const Chunk& chunk : chunks) {
        VKTPMessageHeader header{.vendorId = chunk.vendorId, .command = chunk.command, .status = chunk.status};
        const auto body = collector.collect(header, chunk.payload, *transport);
        results.push_back(body ? std::string(*body) + ' ' + std::to_string(header.length) : "-");
    }
    return results;
}

TEST(ChunkCollector, JoinsEachSeriesByCommandAndVendorApart) {
    const Library library;
    VKTPChunkCollector collector;
    EXPECT_THAT(collected(collector, {{6, 0, 9, "a"},
                                      {7, 0, 9, "x"},
                                      {6, 1, 9, "p"},
                                      {6, 0, 9, "b"},
                                      {6, 1, 1, "q"},
                                      {6, 0, 0, "c"},
                                      {7, 0, -1, "y"},
                                      {6, 0, 1, "single"}}),
                ElementsAre("-", "-", "-", "-", "pq 2", "abc 3", "xy 2", "single 6"));
}

TEST(ChunkCollector, GivesALongBodyWholeAndOverflowsAtItsCapacity) {
    const Library library;
    VKTPChunkCollector collector;
    const std::string half(40'000, 'h');
    const Texts long_ = collected(collector, {{6, 0, 9, half}, {6, 0, 0, half}});
    EXPECT_EQ(long_.back(), half + half + " 0") << "too long for the header's length";

    // Empty chunks under ever new keys cost something too.
    std::vector<Chunk> opened;
    for (std::uint16_t vendor = 0; vendor < 1000; ++vendor) opened.push_back({8, vendor, 9, ""});
    collected(collector, opened);
    EXPECT_FALSE(collector.overflowed());
    const std::string big(VKTPChunkCollector::capacity, 'x');
    EXPECT_THAT(collected(collector, {{9, 0, 9, big}}), ElementsAre("-"));
    EXPECT_TRUE(collector.overflowed()) << "the transport ends the session";
}

/// Records what the limiter hands it, with the time.
class Target : public INetworkControllerNotifier {
public:
    bool send(const VKTPMessagePtr& message) override {
        const std::lock_guard lock(mutex);
        sent.push_back(
            std::to_string(message->getStatus()) + '@' +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(JXFClock::now() - start).count()));
        return true;
    }
    void packetReceived(const VKTPMessagePtr&) override {}
    Transmission transmit(const VKTPMessagePtr&) override { return Transmission::written; }
    void resend(const VKTPMessagePtr&, const VKTPIdentityPtr&, const VKTPIdentityPtr&) override {}
    void getStats(VKTPReceiveStats&) override {}
    void abandon() override {}

    std::mutex mutex;
    const JXFClock::time_point start = JXFClock::now();
    Texts sent;
};

TEST(RateLimiter, SpacesMessagesPutsAcknowledgementsAheadAndGivesBackWhatWaits) {
    const Library library;
    const auto target = jxfMake<Target>();
    const auto limiter = jxfMake<VKTPMessageRateLimiter>(target, 128ms);
    limiter->queueMessage(VKTPMessage::make(6, 1), false);
    limiter->queueMessage(VKTPMessage::make(6, 2), false);
    limiter->queueMessage(VKTPMessage::make(OES_MSGACK, 3), false);
    limiter->queueMessage(VKTPMessage::make(OES_MSGACK, 4), false);
    limiter->queueMessage(VKTPMessage::make(6, 5), true);
    limiter->queueMessage(VKTPMessage::make(6, 6), false);
    advance(3 * 128ms);
    EXPECT_THAT(target->sent, ElementsAre("1@0", "5@128", "3@256", "4@384"));

    std::deque<VKTPMessagePtr> waiting;
    limiter->takePendingMessages(waiting);
    ASSERT_EQ(waiting.size(), 2U);
    EXPECT_EQ(waiting[0]->getStatus(), 2);
    EXPECT_EQ(waiting[1]->getStatus(), 6);
    advance(1s);
    EXPECT_EQ(target->sent.size(), 4U) << "nothing waits any more";

    // A long pause lets the next go at once.
    limiter->queueMessage(VKTPMessage::make(6, 7), false);
    EXPECT_EQ(target->sent.back(), "7@1384");
}

TEST(RateLimiter, TakesMessagesFromManyThreadsAndOutlivesItsTarget) {
    const Library library;
    auto target = jxfMake<Target>();
    const auto limiter = jxfMake<VKTPMessageRateLimiter>(target, 128ms);
    {
        std::vector<std::jthread> senders;
        senders.reserve(4);
        for (int thread = 0; thread < 4; ++thread) {
            senders.emplace_back([&, thread] {
                for (int number = 0; number < 25; ++number) limiter->queueMessage(VKTPMessage::make(6, thread), false);
            });
        }
    }
    advance(99 * 128ms);
    EXPECT_EQ(target->sent.size(), 100U);

    limiter->queueMessage(VKTPMessage::make(6, 1), false);
    limiter->queueMessage(VKTPMessage::make(6, 2), false);
    target.reset();
    advance(1s);
}

}  // namespace
