#include <sys/socket.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "NetworkFixture.h"
#include "brisk/dns.h"
#include "jxf/Events/JXFTimer.h"
#include "jxf/Network/JXFNetworkStream.h"
#include "jxf/Threads/JXFThread.h"
#include "jxf/Util/JXFClock.h"
#include "test_support/files.h"

namespace {

using namespace std::chrono_literals;
using test_support::tcp_stream;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using Errors = JXFCommonErrors;

/// Holds every name lookup back until `answer`; they then give the loopback address.
class SlowNames {
public:
    SlowNames() {
        brisk::dns::replace_lookup([gate = gate_.get_future().share()](const std::string& name) {
            gate.wait();
            return brisk::dns::host_info{name, {"127.0.0.1"}};
        });
    }
    ~SlowNames() { brisk::dns::replace_lookup({}); }
    void answer() { gate_.set_value(); }

private:
    std::promise<void> gate_;
};

struct Ticker : JXFEventListener {
    Ticker() {
        timer->setIntervalSeconds(0.005);
        timer->start();
    }
    void processEvent(JXFSharedPtr<JXFEvent>) override { ++ticks; }
    [[nodiscard]] bool awaitTicks(int more) const {
        return pumpUntil([&, wanted = ticks + more] { return ticks >= wanted; });
    }

    int ticks = 0;
    JXFSharedPtr<JXFTimer> timer = jxfMake<JXFTimer>(this, "tick", true);
};

/// The share of one processor that the whole process uses while it has nothing to do.
double idleLoad() {
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t start = std::clock();
    jxfPumpMessages(0);
    jxfPumpMessages(100);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / wall.count();
}

JXFError errorIn(const JXFEvent& event) {
    return event.eventData().dynamicCast<JXFEventDataHolder<JXFError>>()->data();
}

struct TCP : Network {
    std::string byName() const { return "server.test:" + std::to_string(server.local().port); }

    /// A connection of ours that listens on a port of loopback, and where peers reach it.
    std::pair<JXFSharedPtr<Owner>, test_support::endpoint> listening() {
        auto listener = jxfMake<Owner>(JXFTCPConnection::createNetworkConnection());
        listener->connection->bind(JXFString::make("127.0.0.1:0"), true, error);
        listener->connection->listen(error);
        const test_support::endpoint where{.port = listener->connection->localAddress(error)->port()};
        return {std::move(listener), where};
    }
};

TEST_F(TCP, TheFactoryKnowsEachKindByNameAndType) {
    for (const char* name : {"JXFTCPConnection", "JXFUDPConnection", "JXFSOCKSConnection"}) {
        const auto byName = JXFNetworkConnectionFactory::createConnection(name);
        ASSERT_TRUE(byName) << name;
        EXPECT_THAT(byName->toString(), testing::EndsWith(name));
        EXPECT_TRUE(JXFNetworkConnectionFactory::createConnection(byName->jxfRuntimeType()));
    }
    EXPECT_FALSE(JXFNetworkConnectionFactory::createConnection("jxftcpconnection"));
}

TEST_F(TCP, ConnectionStringsNeedAColonAndARealPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"host:8080", "host:8080"}, {":12ab", ":12"},        {"a:b:1", "a:0"},     {"host:65535", "host:65535"},
        {"host", "FND.0208"},       {"h:70000", "FND.0208"}, {"h:-1", "FND.0208"},
    };
    for (const auto& [text, expected] : cases) {
        JXFStringPtr host;
        std::uint16_t port = 0;
        JXFError outcome;
        JXFTCPConnection::parseConnectionString(JXFString::make(text), host, port, outcome);
        const auto again =
            outcome.failed() ? JXFString::make(outcome) : JXFTCPConnection::createConnectionString(host, port);
        EXPECT_EQ(again->view(), expected);
    }
}

TEST_F(TCP, AConnectByNameSucceedsOnlyAfterTheLookup) {
    SlowNames names;
    const auto client = connectTo(byName());
    settle();
    EXPECT_THAT(client->events, IsEmpty());

    names.answer();
    ASSERT_TRUE(client->await("Connect"));
    EXPECT_THAT(client->events, ElementsAre("Connect", "Write"));
    const tcp_stream accepted = server.accept();
    EXPECT_EQ(client->connection->localConnectionString()->view(), accepted.peer().text());
    EXPECT_EQ(client->connection->remoteConnectionString()->view(), server.local().text());
}

TEST_F(TCP, EachFailedAttemptGivesExactlyOneFailureAndTheConnectionCanTryAgain) {
    const test_support::reserved_port refusing;
    const auto client = connectTo(refusing.local().text());
    ASSERT_TRUE(client->await("ConnectionFailure"));
    client->connection->connect(JXFString::make("nobody.invalid:80"), true, error);
    ASSERT_TRUE(pumpUntil([&] { return client->events.size() == 2; }));
    EXPECT_EQ(errorIn(*client->last), Errors::FND_netDNSLookupFailure);

    client->onEvent = [&](const JXFEvent& event) {
        if (event.eventCode() == JXFNetworkConnection::ConnectionFailureEvent)
            client->connection->connect(addressOf(server.local()), true, error);
    };
    client->connection->connect(addressOf(refusing.local()), true, error);
    ASSERT_TRUE(client->await("Connect"));
    settle();
    EXPECT_THAT(client->events,
                ElementsAre("ConnectionFailure", "ConnectionFailure", "ConnectionFailure", "Connect", "Write"));
    EXPECT_FALSE(error.failed());
}

TEST_F(TCP, ALookupTimesOutOnceAndItsLateAnswerIsIgnored) {
    SlowNames names;
    const auto client = connectTo(byName());
    JXFClock::advance(10s);
    names.answer();
    ASSERT_TRUE(client->await("ConnectionFailure"));
    settle();
    EXPECT_THAT(client->events, ElementsAre("ConnectionFailure"));
    EXPECT_EQ(errorIn(*client->last), Errors::FND_netConnectionTimeout);
    EXPECT_FALSE(server.readable(0ms));
}

TEST_F(TCP, TimersKeepTickingWhileAConnectHangs) {
    // With its backlog full, the server drops further attempts without an answer.
    listen(server.descriptor(), 0);
    const tcp_stream filler = tcp_stream::connect(server.local());
    const auto client = connectTo(server.local().text());

    EXPECT_TRUE(jxfMake<Ticker>()->awaitTicks(10));
    EXPECT_THAT(client->events, IsEmpty());

    JXFTCPConnection blocking;
    blocking.connect(addressOf(server.local()), false, 20, error);
    EXPECT_EQ(error, Errors::FND_netConnectionTimeout);
}

TEST_F(TCP, FiftyMegabytesComeBackUnchangedThroughASlowReader) {
    std::string sent(50'000'000, '\0');
    std::generate(sent.begin(), sent.begin() + 999'983, [n = 1U]() mutable { return (n = n * 69069 + 1) >> 24; });
    for (std::size_t at = 999'983; at < sent.size(); at += 999'983) sent.replace(at, 999'983, sent, 0, 999'983);

    const auto client = connectTo(server.local().text());
    std::size_t written = 0;
    bool stalled = false;
    client->onEvent = [&](const JXFEvent& event) {
        if (event.eventCode() != JXFNetworkConnection::WriteEvent || written == sent.size()) return;
        const int rest = static_cast<int>(sent.size() - written);
        const int count = client->connection->write(sent.data() + written, rest);
        stalled = stalled || count < rest;
        written += static_cast<std::size_t>(std::max(count, 0));
    };
    const std::jthread echo([&] {
        const tcp_stream peer = server.accept();
        for (std::size_t echoed = 0; echoed < sent.size();) {
            const std::string block = peer.read(std::min<std::size_t>(3001, sent.size() - echoed));
            if (block.empty() || !peer.write(block)) return;
            echoed += block.size();
        }
    });

    ASSERT_TRUE(client->await("Disconnect"));
    EXPECT_TRUE(stalled);
    EXPECT_TRUE(client->received == sent);
}

// A read that fills the buffer leaves the socket out of the poll, and the socket itself says there is more.
TEST_F(TCP, AReaderThatTakesOneFullBlockForEachEventIsToldOfTheRest) {
    std::string sent(3'000'000, '\0');
    std::generate(sent.begin(), sent.end(), [n = 1U]() mutable { return (n = n * 69069 + 1) >> 24; });
    const auto client = connectTo(server.local().text());
    client->reading = false;
    client->onEvent = [&](const JXFEvent& event) {
        if (event.eventCode() != JXFNetworkConnection::ReadEvent) return;
        std::array<char, 4096> block;
        const int count = client->connection->read(block.data(), block.size());
        client->received.append(block.data(), static_cast<std::size_t>(std::max(count, 0)));
    };
    std::promise<void> done;
    const std::jthread writer([&] {
        const tcp_stream peer = server.accept();
        peer.write(sent);
        done.get_future().wait();  // the peer stays, so that only the data can prompt a read
    });

    const bool arrived = pumpUntil([&] { return client->received.size() >= sent.size(); });
    done.set_value();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(client->received == sent);
    EXPECT_EQ(client->count("Disconnect"), 0);
}

TEST_F(TCP, DataBeforeACloseOrResetArrivesWithOneDisconnectAndNothingSpins) {
    for (const bool reset : {false, true}) {
        const auto client = connectTo(server.local().text());
        client->reading = false;
        ASSERT_TRUE(client->await("Connect"));
        tcp_stream peer = server.accept();
        peer.write("last words");
        reset ? peer.reset() : peer.close();

        ASSERT_TRUE(client->await("Read"));
        settle();
        EXPECT_LT(idleLoad(), 0.3) << "while the owner does not read";
        EXPECT_EQ(client->count("Read"), 1);

        client->readAll();
        settle();
        EXPECT_EQ(client->received, "last words");
        EXPECT_EQ(client->count("Disconnect"), 1);
        EXPECT_EQ(client->events.back(), "Disconnect");
        EXPECT_FALSE(client->connection->isConnected());
        EXPECT_LT(idleLoad(), 0.3);
    }
}

TEST_F(TCP, FiveHundredConnectionsEndedFromHandlersLeakNoDescriptor) {
    brisk::dns::replace_lookup([](const std::string& name) { return brisk::dns::host_info{name, {"127.0.0.1"}}; });
    settle();
    const int before = test_support::open_descriptors();

    for (int round = 0; round < 250; ++round) {
        const auto abandoned = connectTo(round % 5 == 0 ? byName() : server.local().text());
        if (round % 2 == 0) abandoned->connection->shutdown();
        const auto client = connectTo(server.local().text());
        client->onEvent = [&](const JXFEvent&) {
            abandoned->connection.reset();
            round % 2 == 0 ? client->connection.reset() : client->connection->shutdown();
        };
        abandoned->reading = false;
        ASSERT_TRUE(client->await("Connect"));
        ASSERT_EQ(client->count("Write"), client->connection ? 0 : 1) << "only a shutdown stops the second event";
        while (server.accept(0ms)) continue;
    }
    brisk::dns::replace_lookup({});
    EXPECT_TRUE(pumpUntil([&] { return test_support::open_descriptors() == before; }));
}

TEST_F(TCP, AListenerAcceptsPeersAndRebindingFreesItsPort) {
    const auto [listener, where] = listening();
    JXFNetworkConnection& connection = *listener->connection;
    EXPECT_FALSE(connection.accept(error));

    const tcp_stream visitor = tcp_stream::connect(where);
    visitor.write("hello");
    ASSERT_TRUE(listener->await("IncomingConnection"));
    const auto accepted = jxfMake<Owner>(connection.accept(error));
    ASSERT_TRUE(pumpUntil([&] { return accepted->received == "hello"; }));
    accepted->connection->shutdown();

    connection.bind(addressOf(where), true, error);
    EXPECT_FALSE(error.failed());
    EXPECT_FALSE(tcp_stream::connect(where));

    connection.bind(addressOf(server.local()), true, error);
    EXPECT_EQ(error, Errors::FND_netAddressInUse);
}

TEST_F(TCP, AListenerSaysSoWhenItCannotTakeAPeerThatWaits) {
    const auto served = listening();  // named whole, since a lambda below takes the listener
    const JXFSharedPtr<Owner>& listener = served.first;
    const test_support::endpoint& where = served.second;
    JXFNetworkConnection& connection = *listener->connection;
    // A first peer is taken at once. It also lets the sanitizers learn the types on its way, which they could not
    // check out of descriptors.
    const tcp_stream first = tcp_stream::connect(where);
    ASSERT_TRUE(listener->await("IncomingConnection"));
    EXPECT_TRUE(connection.accept(error));
    std::optional<tcp_stream> visitor;
    {
        test_support::descriptors_used_up used;
        used.give_one_back();
        visitor = tcp_stream::connect(where);
        ASSERT_TRUE(pumpUntil([&] { return listener->count("IncomingConnection") == 2; }));
        EXPECT_FALSE(connection.accept(error));
        EXPECT_EQ(error, Errors::FND_netConnectionFailure);
    }
    error = JXFError();
    EXPECT_TRUE(connection.accept(error));
    EXPECT_FALSE(connection.accept(error));
    EXPECT_FALSE(error.failed()) << "nobody waits";
}

TEST_F(TCP, ABlockingConnectionReportsByItsResults) {
    JXFTCPConnection connection;
    char byte = 0;
    const auto outcomeOf = [](auto operation) {
        JXFError outcome;
        operation(outcome);
        return outcome;
    };
    const test_support::reserved_port refusing;
    const JXFError wrongState = Errors::FND_netInvalidConnectionState;
    EXPECT_EQ(connection.read(&byte, 1, 10), -1);
    EXPECT_EQ(outcomeOf([&](JXFError& e) { connection.accept(10, e); }), wrongState);
    EXPECT_EQ(outcomeOf([&](JXFError& e) { connection.listen(e); }), wrongState);
    EXPECT_EQ(outcomeOf([&](JXFError& e) { connection.setKeepAlive(true, e); }), wrongState);
    EXPECT_EQ(outcomeOf([&](JXFError& e) { connection.connect(JXFString::make(":1"), e); }),
              Errors::FND_netInvalidNetworkAddress);
    EXPECT_EQ(outcomeOf([&](JXFError& e) { connection.connect(addressOf(refusing.local()), e); }),
              Errors::FND_netConnectionRefused);

    connection.connect(addressOf(server.local()), error);
    connection.setKeepAlive(true, error);
    connection.setNoDelay(true, error);
    connection.setSendBufferSize(32768, error);
    EXPECT_TRUE(connection.keepAlive(error) && connection.noDelay(error) && connection.sendBufferSize(error) >= 32768);
    EXPECT_EQ(outcomeOf([&](JXFError& e) { connection.connect(addressOf(server.local()), e); }), wrongState);

    tcp_stream peer = server.accept();
    EXPECT_EQ(connection.read(&byte, 1, 1), 0);
    EXPECT_EQ(connection.write("?", 1, 1000), 1);
    peer.write(peer.read(1));
    peer.close();
    EXPECT_EQ(connection.read(&byte, 1), 1);
    EXPECT_EQ(connection.read(&byte, 1), -1);
    EXPECT_FALSE(connection.isConnected());
}

TEST_F(TCP, TheStreamTellsASocketErrorFromTheEndOfTheData) {
    for (const bool reset : {false, true}) {
        const auto client = connectTo(server.local().text());
        ASSERT_TRUE(client->await("Connect"));
        const auto stream = jxfMake<JXFNetworkStream>(client->connection);
        tcp_stream peer = server.accept();
        stream->write("ping", 4, error);
        peer.write(peer.read(4));
        reset ? peer.reset() : peer.close();
        settle();

        JXFError outcome;
        std::array<char, 8> block{};
        EXPECT_EQ(stream->read(block.data(), block.size(), outcome), 4);
        EXPECT_EQ(stream->read(block.data(), block.size(), outcome), -1);
        EXPECT_EQ(outcome, reset ? Errors::FND_streamReadError : Errors::FND_none);
    }
}

/// Posts itself again from each of its events, so that its run loop never runs out of posts.
struct Spinner : JXFEventEmitter, JXFEventListener {
    Spinner() { setListener(this); }
    void start() { postEvent("spin"); }
    void processEvent(JXFSharedPtr<JXFEvent>) override {
        if (spinning) postEvent("spin");
    }
    std::atomic<bool> spinning = true;
};

// A loop's thread hears of its sockets itself, between its shares of posts: one that always has posts must still look.
TEST_F(TCP, AMainLoopThatNeverRunsOutOfPostsStillHearsOfItsSockets) {
    const auto spinner = jxfMake<Spinner>();
    spinner->start();
    const auto client = connectTo(server.local().text());
    std::promise<void> done;
    const std::jthread writer([&] {
        const tcp_stream peer = server.accept();
        peer.write("hello");
        done.get_future().wait();
    });
    const bool arrived = pumpUntil([&] { return client->received == "hello"; });
    done.set_value();
    spinner->spinning = false;
    EXPECT_TRUE(arrived);
    EXPECT_EQ(client->count("Connect"), 1);
}

TEST_F(TCP, ANamedLoopHearsOfItsSocketsOnItsOwnThreadThoughItNeverRunsOutOfPosts) {
    const std::int64_t loop = JXFApplication::newRunLoop("sockets");
    ASSERT_GT(loop, 0);
    const auto onLoop = [&](const std::function<void()>& work) {
        JXFApplication::syncRunOnRunLoop(
            loop, [&](auto) { return work(), nullptr; }, nullptr, nullptr);
    };
    JXFSharedPtr<Spinner> spinner;
    JXFSharedPtr<Owner> client;
    std::vector<std::int64_t> threads;
    std::promise<void> arrived;
    onLoop([&] {
        spinner = jxfMake<Spinner>();
        spinner->start();
        client = connectTo(server.local().text());
        client->onEvent = [&](const JXFEvent&) {
            threads.push_back(JXFThread::getCurrentThreadId());
            if (client->received == "hello" && std::exchange(client->reading, false)) arrived.set_value();
        };
    });
    const tcp_stream peer = server.accept();
    peer.write("hello");
    const bool heard = arrived.get_future().wait_for(test_support::patience) == std::future_status::ready;
    onLoop([&] {
        spinner->spinning = false;
        EXPECT_EQ(client->count("Connect"), 1);
        EXPECT_THAT(threads, Each(loop));
        client = nullptr;
        spinner = nullptr;
    });
    EXPECT_TRUE(heard);
    JXFApplication::stopRunLoop(loop);
}

TEST_F(TCP, ConnectionsOutliveTheLibraryAndItStartsAgain) {
    const auto old = connectTo(server.local().text());
    ASSERT_TRUE(old->await("Connect"));
    JXFFoundationLib::jxfDestroy(0);
    old->connection->write("x", 1);
    EXPECT_FALSE(JXFNetworkConnectionFactory::createConnection("JXFTCPConnection"));

    JXFFoundationLib::jxfInit();
    JXFApplication::proxyRun();
    old->connection->shutdown();
    EXPECT_TRUE(connectTo(server.local().text())->await("Connect"));
}

}  // namespace
