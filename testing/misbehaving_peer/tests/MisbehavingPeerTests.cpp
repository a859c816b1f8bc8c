#include "misbehaving_peer/MisbehavingPeer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using fake::MisbehavingPeer;
using test_support::endpoint;
using test_support::tcp_listener;
using test_support::tcp_stream;
using test_support::udp_socket;

// Long enough for loopback bytes to arrive, should the peer wrongly pass them.
constexpr auto quietSpell = 100ms;

/// A server that sends back what it hears, to one connection at a time.
class TcpEcho {
public:
    TcpEcho() : worker_([this] { serve(); }) {}
    ~TcpEcho() {
        listener_.shutdown();
        worker_.join();
    }

    endpoint where() const { return listener_.local(); }

private:
    void serve() const {
        while (const tcp_stream stream = listener_.accept(test_support::forever))
            for (std::string bytes; !(bytes = stream.read_some()).empty();) stream.write(bytes);
    }

    tcp_listener listener_;
    std::thread worker_;
};

class UdpEcho {
public:
    UdpEcho() : worker_([this] { serve(); }) {}
    ~UdpEcho() {
        socket_.shutdown();
        worker_.join();
    }

    endpoint where() const { return socket_.local(); }

private:
    void serve() const {
        while (const auto datagram = socket_.receive(test_support::forever))
            socket_.send(datagram->bytes, datagram->sender);
    }

    udp_socket socket_;
    std::thread worker_;
};

TEST(MisbehavingPeer, RelaysOverTcpHoldsWhileSilentAndPassesTheHeldBytesOnceItRelaysAgain) {
    TcpEcho server;
    MisbehavingPeer peer({.server = server.where()});
    const tcp_stream client = tcp_stream::connect(peer.where());
    ASSERT_TRUE(client.write("hello"));
    EXPECT_EQ(client.read(5), "hello");

    peer.goSilent();
    ASSERT_TRUE(client.write("quiet"));
    EXPECT_EQ(client.read_some(quietSpell), "");
    peer.relay();
    EXPECT_EQ(client.read(5), "quiet");
}

TEST(MisbehavingPeer, DripsWhatTheServerSaysOneBytePerInterval) {
    constexpr auto interval = 20ms;
    TcpEcho server;
    MisbehavingPeer peer({.server = server.where()});
    peer.drip(interval);
    const tcp_stream client = tcp_stream::connect(peer.where());
    ASSERT_TRUE(client.write("drip"));

    const auto began = std::chrono::steady_clock::now();
    std::string dripped;
    while (dripped.size() < 4) {
        const std::string bytes = client.read_some();
        ASSERT_EQ(bytes.size(), 1u) << "after " << dripped;
        dripped += bytes;
    }
    EXPECT_EQ(dripped, "drip");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3 * interval);
}

TEST(MisbehavingPeer, FloodsWithoutEndAfterWhatTheServerSentAndStillClosesAtOnce) {
    constexpr std::size_t plenty = 4 << 20;
    TcpEcho server;
    auto peer = std::make_unique<MisbehavingPeer>(MisbehavingPeer::Options{.server = server.where()});
    const tcp_stream client = tcp_stream::connect(peer->where());
    ASSERT_TRUE(client.write("first"));
    ASSERT_EQ(client.read(5), "first");
    peer->flood("ab");
    const std::string flood = client.read(plenty);
    ASSERT_EQ(flood.size(), plenty);
    EXPECT_EQ(flood.substr(0, 6), "ababab");
    peer.reset();
    client.read_to_end();
    EXPECT_TRUE(client.readable(0ms)) << "the flood ends with the peer";
}

TEST(MisbehavingPeer, CutsTheConnectionInMidMessageWithAReset) {
    TcpEcho server;
    MisbehavingPeer peer({.server = server.where()});
    const tcp_stream client = tcp_stream::connect(peer.where());
    ASSERT_TRUE(client.write("x"));
    ASSERT_EQ(client.read(1), "x");
    peer.cut(4);
    ASSERT_TRUE(client.write("0123456789"));
    EXPECT_EQ(client.read_to_end(), "0123");
    EXPECT_TRUE(test_support::eventually([&] { return peer.open() == 0; }));
}

TEST(MisbehavingPeer, AloneAcceptsSaysNothingAndHearsWhatTheClientSends) {
    MisbehavingPeer peer({});
    const tcp_stream client = tcp_stream::connect(peer.where());
    ASSERT_TRUE(client.write("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(test_support::eventually([&] { return peer.received() == "GET / HTTP/1.1\r\n\r\n"; }));
    EXPECT_EQ(client.read_some(quietSpell), "");
    EXPECT_EQ(peer.open(), 1u);

    peer.drip(1ms, "z");
    EXPECT_EQ(client.read(3), "zzz");
}

TEST(MisbehavingPeer, CountsAConnectionClosedWhenEitherSideHangsUp) {
    TcpEcho server;
    MisbehavingPeer peer({.server = server.where()});
    {
        const tcp_stream client = tcp_stream::connect(peer.where());
        ASSERT_TRUE(client.write("x"));
        ASSERT_EQ(client.read(1), "x");
        EXPECT_EQ(peer.open(), 1u);
    }
    EXPECT_TRUE(test_support::eventually([&] { return peer.open() == 0; }));

    MisbehavingPeer refused({.server = endpoint{.port = test_support::reserved_port().local().port}});
    const tcp_stream client = tcp_stream::connect(refused.where());
    EXPECT_EQ(client.read_to_end(), "");
    EXPECT_EQ(refused.connections(), 1u);
}

TEST(MisbehavingPeer, TakesOrdersFromManyThreadsWhileItCarries) {
    TcpEcho server;
    MisbehavingPeer peer({.server = server.where()});
    const tcp_stream client = tcp_stream::connect(peer.where());
    {
        std::vector<std::jthread> bosses;
        bosses.reserve(4);
        for (int boss = 0; boss < 4; ++boss)
            bosses.emplace_back([&] {
                for (int order = 0; order < 50; ++order) {
                    peer.goSilent();
                    peer.drip(1ms);
                    peer.relay();
                }
            });
        for (int round = 0; round < 20; ++round) ASSERT_TRUE(client.write("y"));
    }
    EXPECT_EQ(client.read(20), std::string(20, 'y'));
}

TEST(MisbehavingPeer, OverUdpRelaysDropsWhileSilentCutsAndFloods) {
    UdpEcho server;
    MisbehavingPeer peer({.transport = MisbehavingPeer::Transport::udp, .server = server.where()});
    const udp_socket client;
    client.send("one", peer.where());
    const auto echoed = client.receive();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->bytes, "one");
    EXPECT_EQ(echoed->sender, peer.where());

    peer.goSilent();
    client.send("two", peer.where());
    EXPECT_FALSE(client.receive(quietSpell));

    peer.cut(2);
    client.send("three", peer.where());
    const auto cut = client.receive();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bytes, "th");
    client.send("four", peer.where());
    EXPECT_FALSE(client.receive(quietSpell));

    peer.flood("f");
    for (int datagram = 0; datagram < 100; ++datagram) {
        const auto flood = client.receive();
        ASSERT_TRUE(flood);
        ASSERT_EQ(flood->bytes.front(), 'f');
    }
    EXPECT_EQ(peer.connections(), 1u);
    EXPECT_EQ(peer.open(), 0u) << "only TCP connections are open";
}

TEST(MisbehavingPeer, OverUdpDripsOneDatagramPerInterval) {
    constexpr auto interval = 20ms;
    UdpEcho server;
    MisbehavingPeer peer({.transport = MisbehavingPeer::Transport::udp, .server = server.where()});
    peer.drip(interval);
    const udp_socket client;
    const auto began = std::chrono::steady_clock::now();
    for (const char* bytes : {"a", "b", "c"}) client.send(bytes, peer.where());
    for (const char* bytes : {"a", "b", "c"}) {
        const auto dripped = client.receive();
        ASSERT_TRUE(dripped);
        EXPECT_EQ(dripped->bytes, bytes);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, 2 * interval);
}

}  // namespace
