#include "jxf/Network/JXFSOCKSConnection.h"

#include <future>
#include <thread>

#include "NetworkFixture.h"
#include "test_support/stock_servers.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test_support::tcp_stream;
using testing::ElementsAre;

struct SOCKS : Network {
    void signIn(const std::string& user, const std::string& password) {
        socks->setUsername(JXFString::make(user), error);
        socks->setPassword(JXFString::make(password), error);
    }

    void expectATunnelThrough(const test_support::endpoint& proxy) {
        socks->setProxy(addressOf(proxy));
        const auto client = connectTo(server.local().text(), socks);
        ASSERT_TRUE(client->await("Connect"));
        EXPECT_EQ(client->events.at(1), "Write");
        EXPECT_EQ(socks->remoteConnectionString()->view(), server.local().text());

        socks->write("ping", 4);
        tcp_stream peer = server.accept();
        peer.write(peer.read(4) + " pong");
        peer.close();
        ASSERT_TRUE(client->await("Disconnect"));
        EXPECT_EQ(client->received, "ping pong");
        EXPECT_FALSE(socks->isConnected());
    }

    /// Plays the proxy for one connection to 10.0.0.1:5050. Each reply goes out byte by byte after its request.
    JXFSharedPtr<Owner> converse(const std::vector<std::pair<std::string, std::string>>& dialogue) {
        auto client = connectTo(server.local().text() + "|10.0.0.1:5050", socks);
        EXPECT_TRUE(pumpUntil([&] { return server.readable({}); }));
        proxy = server.accept();
        for (const auto& [request, reply] : dialogue) {
            EXPECT_TRUE(pumpUntil([&] { return proxy.readable({}); }));
            EXPECT_EQ(proxy.read(request.size()), request);
            for (const char byte : reply) {
                proxy.write({&byte, 1});
                settle();
            }
        }
        return client;
    }

    const JXFSharedPtr<JXFSOCKSConnection> socks = JXFSOCKSConnection::createNetworkConnection();
    tcp_stream proxy;

    const std::string hello = "\x05\x01\x00"s;
    const std::string connect = "\x05\x01\x00\x01\x0A\x00\x00\x01\x13\xBA"s;
};

TEST_F(SOCKS, MicrosocksWantsTheRightPassword) {
    const test_support::microsocks microsocks("alice", "secret");
    signIn("alice", "wrong");
    const auto refused = connectTo(microsocks.where().text() + '|' + server.local().text(), socks);
    ASSERT_TRUE(refused->await("ConnectionFailure"));
    settle();
    EXPECT_THAT(refused->events, ElementsAre("ConnectionFailure"));

    signIn("alice", "secret");
    expectATunnelThrough(microsocks.where());
}

TEST_F(SOCKS, DanteServesBothVersions) {
    const test_support::dante dante;
    expectATunnelThrough(dante.where());
    socks->setSOCKSVersion(JXFSOCKSConnection::SOCKSVersion4);
    expectATunnelThrough(dante.where());
}

TEST_F(SOCKS, ABlockingConnectReportsByItsErrorAlone) {
    const test_support::microsocks microsocks;
    const test_support::reserved_port refusing;
    const auto client = jxfMake<Owner>(socks);
    const auto outcomeOf = [&](const std::string& connectionString) {
        JXFError outcome;
        socks->connect(JXFString::make(connectionString), outcome);
        return outcome;
    };
    const std::jthread hangUp([&] { server.accept(); });
    socks->setProxy(addressOf(microsocks.where()));

    for (const std::string& route :
         {server.local().text() + "|10.0.0.1:1", refusing.local().text() + "|10.0.0.1:1", refusing.local().text()})
        EXPECT_EQ(outcomeOf(route), JXFCommonErrors::FND_netFailedToConnectToProxy) << route;
    EXPECT_EQ(outcomeOf('|' + server.local().text()), JXFError());
    EXPECT_TRUE(socks->isConnected());
    EXPECT_THAT(client->events, testing::IsEmpty());
}

// The limit is the caller's for the whole connect: a proxy that takes the connection and then falls silent, at once or
// halfway through, must not hold the thread past it.
TEST_F(SOCKS, ABlockingConnectKeepsToItsTimeLimitWhileTheProxyIsSilent) {
    const std::string reply = "\x05\x00\x00\x01"s + "123456";
    for (const std::string& answer : {""s, "\x05\x00"s, "\x05\x00"s + reply.substr(0, 9), "\x05\x00"s + reply}) {
        const bool opens = answer.size() == 2 + reply.size();
        // The proxy that answers in full has time enough on the busiest machine.
        const auto limit = opens ? test_support::patience : 200ms;
        auto outcome = std::async(std::launch::async, [&] {
            JXFError given;
            socks->connect(JXFString::make(server.local().text() + "|10.0.0.1:5050"), false,
                           static_cast<unsigned>(limit.count()), given);
            return given;
        });
        tcp_stream silent = server.accept();
        EXPECT_EQ(silent.read(hello.size()), hello);
        silent.write(answer);
        const bool returned = outcome.wait_for(test_support::patience) == std::future_status::ready;
        silent.close();  // which frees a connect that did not keep to its limit
        EXPECT_TRUE(returned) << testing::PrintToString(answer);
        EXPECT_EQ(outcome.get(), opens ? JXFError() : JXFError(JXFCommonErrors::FND_netFailedToConnectToProxy));
        EXPECT_EQ(socks->isConnected(), opens);
        socks->shutdown();
    }
}

TEST_F(SOCKS, RepliesOfEveryAddressTypeAreGatheredByteByByte) {
    signIn("u", "pw");
    for (const std::string& address : {"\x01"
                                       "1234"s,
                                       "\x03\x02"
                                       "ab"s,
                                       "\x04" + std::string(16, 'a')}) {
        const auto client = converse({{"\x05\x02\x00\x02"s, "\x05\x02"},
                                      {"\x01\x01u\x02pw", "\x01\x00"s},
                                      {connect, "\x05\x00\x00"s + address + 'p'}});
        EXPECT_THAT(client->events, testing::IsEmpty());
        proxy.write("pdata");
        ASSERT_TRUE(pumpUntil([&] { return client->received.size() >= 4; }));
        EXPECT_EQ(client->received, "data");
        socks->shutdown();
    }
}

// The handshake reads exactly what each reply needs; that its read came out full says nothing of the tunnel.
TEST_F(SOCKS, AFinishedHandshakeIsFollowedByAReadOnlyWhenTheTunnelBringsData) {
    const auto client = converse({{hello, "\x05\x00"s}, {connect, "\x05\x00\x00\x01"s + "1234pp"}});
    EXPECT_THAT(client->events, ElementsAre("Connect", "Write"));
    proxy.write("data");
    ASSERT_TRUE(client->await("Read"));
    EXPECT_EQ(client->received, "data");
}

TEST_F(SOCKS, AnyRefusalOrNonsenseIsOneFailure) {
    const std::vector<std::pair<std::string, std::string>> dialogues[] = {
        {{hello, "\x05\xFF"}},
        {{hello, "\x05\x01"}},
        {{hello, "\x05\x02"}},
        {{hello, "\x05\x00"s}, {connect, "\x05\x05\x00\x01"s + "123456"}},
        {{hello, "\x05\x00"s}, {connect, "\x05\x00\x00\x09"s + "1"}},
    };
    for (const auto& dialogue : dialogues) EXPECT_THAT(converse(dialogue)->events, ElementsAre("ConnectionFailure"));

    const auto cutOff = converse({{hello, "\x05"}});
    proxy.close();
    settle();
    EXPECT_THAT(cutOff->events, ElementsAre("ConnectionFailure"));

    signIn(std::string(256, 'u'), "");
    EXPECT_THAT(converse({{"\x05\x02\x00\x02"s, "\x05\x02"}})->events, ElementsAre("ConnectionFailure"));
    signIn(std::string(257, 'u'), "");
    EXPECT_EQ(error, JXFCommonErrors::FND_commonInvalidParameter);
}

}  // namespace
