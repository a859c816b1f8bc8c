#include <array>

#include "helpers.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "p2p/config.h"
#include "p2p/net_manager.h"
#include "p2p/proxy_connection.h"
#include "test_support/stock_servers.h"

namespace {

using Socket = P2PCESocketImp_NSPR;
using enum P2PCEEvent;

struct timer : P2PCETimer {
    explicit timer(std::function<void()> work) : action(std::move(work)) {}
    void on_timer_event() override { action(); }
    std::function<void()> action;
};

/// A socket's owner: it reads what comes, and leaves the manager when the connection ends.
struct client : IP2PCEGenericCB {
    ~client() override { manager.shutdown(); }

    bool connect(const endpoint& destination, const proxy_info& proxy = {}) {
        bool ok = true;
        socket = makeStreamSocket(proxy, *this, manager, ok);
        socket->connect(address_of(destination), true, ok);
        if (ok) manager.startProcessing(*socket);
        return ok;
    }

    void processEvent(Socket& source, P2PCEEvent event) override {
        std::array<std::uint8_t, 1> byte;
        if (event == readable && source.recv(byte) > 0) return bytes.put(static_cast<char>(byte[0]));
        if (event != connected) manager.stopProcessing(source);
        events.put(event);
    }

    std::string read(std::size_t count) {
        const auto taken = bytes.take(count);
        return {taken.begin(), taken.end()};
    }

    P2PCENetManager manager;
    std::unique_ptr<Socket> socket;
    mailbox<P2PCEEvent> events;
    mailbox<char> bytes;
};

proxy_info proxy_at(vokla_proxy_type type, const endpoint& where, const char* user = "", const char* password = "") {
    return proxy_info({type, vokla::to_counted_string(where.address), where.port, vokla::to_counted_string(user),
                       vokla::to_counted_string(password)});
}

TEST(Ports, PairsAreEvenAndTheCounterWrapsAboveTheWellKnownPorts) {
    EXPECT_EQ(P2PCEConfig(8000).allocatePorts(2, true), 8002);
    EXPECT_EQ(P2PCEConfig(8001).allocatePorts(2, true), 8002);
    EXPECT_EQ(P2PCEConfig(65534).allocatePorts(2, true), 8000);
    P2PCEConfig config(65535);
    EXPECT_EQ(config.nextPort(), 65535);
    EXPECT_EQ(config.nextPort(), 8000);
}

TEST(NetManager, ATimerThatIsArmedAgainInThePassOfItsExpiryWaits) {
    mailbox<std::string> fired;
    P2PCENetManager manager;
    timer second([&] { fired.put("second"); });
    timer last([&] { fired.put("last"); });
    timer first([&] {
        manager.startTimer(24h * 60, second);
        manager.startTimer(0ms, last);
    });
    manager.startTimer(1h, first);
    manager.startTimer(2h, second);
    quib::sys::clock::advance(3h);
    EXPECT_EQ(fired.take(), "last");
    quib::sys::clock::advance(24h * 60);
    EXPECT_EQ(fired.take(), "second");
    manager.shutdown();
}

TEST(NetManager, CanBeShutDownFromACallbackAndThenCallsNothing) {
    mailbox<int> fired;
    P2PCENetManager manager;
    timer first([&] {
        manager.shutdown();
        fired.put(1);
    });
    timer second([&] { fired.put(2); });
    manager.startTimer(1h, first);
    manager.startTimer(2h, second);
    quib::sys::clock::advance(3h);
    EXPECT_EQ(fired.take(), 1);
    manager.shutdown();
    EXPECT_FALSE(fired.try_take());
}

/// UDP sockets that tell which of them became readable, and read what came.
struct datagram_reader : IP2PCEGenericCB {
    void processEvent(Socket& source, P2PCEEvent event) override {
        std::array<std::uint8_t, 64> buffer;
        P2PCEAddress sender;
        if (event == readable && source.recvFrom(buffer, sender) > 0) ready.put(&source);
    }

    /// A bound socket that the manager polls.
    std::unique_ptr<Socket> open(P2PCENetManager& manager, endpoint& bound) {
        auto socket = std::make_unique<Socket>();
        bool ok = true;
        socket->initialize(Socket::Type::udp, true, ok);
        socket->bind("127.0.0.1", 0, ok);
        EXPECT_TRUE(ok);
        socket->getLocalAddress(bound.address, bound.port);
        socket->setCallback(this);
        manager.startProcessing(*socket);
        return socket;
    }

    mailbox<Socket*> ready;
};

// The system gives a new descriptor the lowest free number, which is likely the one that was just closed.
TEST(NetManager, ASocketThatTakesTheNumberOfAClosedOneIsPolled) {
    P2PCENetManager manager;
    datagram_reader reader;
    const udp_socket sender({"127.0.0.1"});
    endpoint first_end, second_end;
    const auto first = reader.open(manager, first_end);
    sender.send("one", first_end);
    EXPECT_EQ(reader.ready.take(), first.get());

    first->close();
    const auto second = reader.open(manager, second_end);
    sender.send("two", second_end);
    EXPECT_EQ(reader.ready.take(), second.get());
    manager.shutdown();
}

TEST(Sockets, AConnectionGivesItsEventsInOrder) {
    tcp_listener server;
    client user;
    ASSERT_TRUE(user.connect(server.local()));
    EXPECT_EQ(user.events.take(), connected);
    tcp_stream accepted = server.accept();
    accepted.write("hi");
    EXPECT_EQ(user.read(2), "hi");
    accepted.reset();
    EXPECT_THAT(user.events.take(2), testing::ElementsAre(disconnected, removed));
}

TEST(Sockets, ARefusalIsAnErrorAndNotAConnection) {
    const reserved_port closed;
    client user;
    ASSERT_TRUE(user.connect(closed.local()));
    EXPECT_THAT(user.events.take(2), testing::ElementsAre(error, removed));
}

TEST(Sockets, NothingGoesToAnUnknownAddressOrPastAnUnknownKindOfProxy) {
    const tcp_listener server;
    EXPECT_FALSE(textToAddress("nowhere.invalid", 1));
    EXPECT_FALSE(client().connect({"0.0.0.0", server.local().port}));
    proxy_info unknown;
    unknown.type = 7;
    EXPECT_FALSE(client().connect(server.local(), unknown));
}

TEST(Sockets, TwoUdpSocketsNeverShareAPort) {
    Socket first, second;
    bool ok = true;
    first.initialize(Socket::Type::udp, true, ok);
    second.initialize(Socket::Type::udp, true, ok);
    first.bind("127.0.0.1", 0, ok);
    ASSERT_TRUE(ok);
    endpoint bound;
    first.getLocalAddress(bound.address, bound.port);
    second.bind(bound.address, bound.port, ok);
    EXPECT_FALSE(ok);
}

TEST(Sockets, ReadTellsATimeOutFromTheEnd) {
    tcp_listener server;
    Socket socket;
    bool ok = true;
    socket.initialize(Socket::Type::tcp, false, ok);
    socket.connect(address_of(server.local()), false, ok);
    std::array<std::uint8_t, 4> buffer;
    EXPECT_EQ(socket.read(buffer, 1), 0);
    EXPECT_EQ(socket.poll(Socket::readable, 0), 0);
    server.accept().close();
    EXPECT_EQ(socket.poll(Socket::readable, Socket::noTimeout), 273);
    EXPECT_EQ(socket.read(buffer, 1), -1);

    socket.setKeepAlive(true, ok);
    EXPECT_TRUE(socket.keepAlive(ok));
    socket.close();
    socket.setNoDelay(true, ok);
    EXPECT_FALSE(ok);
}

/// What the client must send, and what the proxy then answers.
struct exchange {
    std::string request;
    std::string reply;
};

struct handshake {
    const char* name;
    vokla_proxy_type type;
    const char* user;
    std::vector<exchange> script;
    const char* failure = nullptr;
};

const endpoint destination{"10.1.2.3", 5061};
const exchange anonymous{hex("050100"), hex("0500")};
const exchange greeting{hex("05020002"), hex("0502")};
const std::string login = hex("01 01") + "u" + hex("06") + "secret";
const std::string connect4 = hex("04 01 13C5 0A010203 00");
const std::string connect5 = hex("05 01 00 01 0A010203 13C5");
const std::string granted5 = hex("05000001 00000000 0000");
const std::string connect_http =
    "CONNECT 10.1.2.3:5061 HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\nHost: 10.1.2.3\r\nContent-Length: 0\r\n"
    "Proxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n";
constexpr const char* bad_response = "FAILED TO PARSE CONNECT RESPONSE";

const handshake handshakes[] = {
    {"Socks4", VOKLA_PROXY_SOCKS4, "u", {{connect4, hex("005A 0000 00000000")}}},
    {"Socks4Refused", VOKLA_PROXY_SOCKS4, "", {{connect4, hex("005B 0000 00000000")}}, "CONNECT  FAILED"},
    {"Socks5", VOKLA_PROXY_SOCKS5, "", {anonymous, {connect5, granted5}}},
    {"Socks5Password", VOKLA_PROXY_SOCKS5, "u", {greeting, {login, hex("0100")}, {connect5, granted5}}},
    {"Socks5PasswordNotWanted", VOKLA_PROXY_SOCKS5, "u", {{greeting.request, hex("0500")}, {connect5, granted5}}},
    {"Socks5BoundToAName", VOKLA_PROXY_SOCKS5, "", {anonymous, {connect5, hex("05000003 01 61 0000")}}},
    {"Socks5BoundToIPv6", VOKLA_PROXY_SOCKS5, "", {anonymous, {connect5, hex("05000004") + std::string(18, 'x')}}},
    {"Socks5WrongPassword", VOKLA_PROXY_SOCKS5, "u", {greeting, {login, hex("0101")}}, "AUTH FAILED"},
    {"Socks5NoUser", VOKLA_PROXY_SOCKS5, "", {{anonymous.request, hex("0502")}}, "AUTHENTICATION REQUIRED"},
    {"Socks5NoMethod", VOKLA_PROXY_SOCKS5, "", {{anonymous.request, hex("05FF")}}, "FAILED TO PARSE PROXY RESPONSE"},
    {"Socks5Refused", VOKLA_PROXY_SOCKS5, "", {anonymous, {connect5, hex("0505")}}, "CONNECT  FAILED"},
    {"Http", VOKLA_PROXY_HTTPS, "u", {{connect_http, "HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n"}}},
    {"HttpBareLineFeeds", VOKLA_PROXY_HTTPS, "", {{connect_http, "HTTP/1.1 200\n\n"}}},
    {"HttpRefused", VOKLA_PROXY_HTTPS, "", {{connect_http, "HTTP/1.1 403 Rule 200 forbids it\r\n\r\n"}}, bad_response},
    {"HttpEndless", VOKLA_PROXY_HTTPS, "", {{connect_http, "HTTP/1.1 200 " + std::string(2100, 'x')}}, bad_response},
};

class ProxyHandshake : public testing::TestWithParam<handshake> {};

TEST_P(ProxyHandshake, GoesTheSameWhetherRepliesComeWholeOrByteByByte) {
    const handshake& plan = GetParam();
    for (const std::size_t piece : {std::size_t{1}, std::string::npos}) {
        const log_capture log;
        const tcp_listener proxy;
        client user;
        ASSERT_TRUE(user.connect(destination, proxy_at(plan.type, proxy.local(), plan.user, "secret")));
        const tcp_stream stream = proxy.accept();
        for (const exchange& step : plan.script) {
            ASSERT_EQ(stream.read_some(), step.request);
            std::string rest = step.reply + (&step == &plan.script.back() ? "behind" : "");
            for (; !rest.empty(); rest.erase(0, piece)) stream.write(rest.substr(0, piece));
        }
        ASSERT_EQ(user.events.take(), plan.failure ? removed : connected);
        EXPECT_TRUE(plan.failure ? log.contains(plan.failure) : user.read(6) == "behind");
        EXPECT_FALSE(log.contains("secret"));
    }
}

INSTANTIATE_TEST_SUITE_P(, ProxyHandshake, testing::ValuesIn(handshakes),
                         [](const auto& info) { return info.param.name; });

TEST(Proxies, AProxyThatHangsUpOrIsMissingFailsTheTunnel) {
    const tcp_listener proxy;
    client user;
    ASSERT_TRUE(user.connect(destination, proxy_at(VOKLA_PROXY_SOCKS5, proxy.local())));
    proxy.accept().close();
    EXPECT_EQ(user.events.take(), removed);
    EXPECT_FALSE(client().connect(destination, proxy_at(VOKLA_PROXY_HTTPS, {"127.0.0.1", 0})));
    EXPECT_FALSE(client().connect(destination, proxy_at(VOKLA_PROXY_SOCKS4, {"nowhere.invalid", 1080})));
}

TEST(Proxies, ABlockingHandshakeEndsWithinTheCall) {
    const microsocks proxy("u", "secret");
    const tcp_listener server;
    P2PCESOCKSConnection tunnel(proxy.where().address, proxy.where().port, nullptr, nullptr);
    bool ok = true;
    tunnel.setUsername("u", ok);
    tunnel.setPassword("secret", ok);
    bool accepted = true;
    tunnel.setUsername(std::string(256, 'u'), accepted);
    EXPECT_FALSE(accepted);
    tunnel.connect(address_of(server.local()), false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(tunnel.remoteAddress(), server.local().text());
    tunnel.send(p2p::as_bytes("ping"));
    EXPECT_EQ(server.accept().read(4), "ping");

    P2PCEHTTPSConnection unanswered(server.local().address, server.local().port, nullptr, nullptr);
    unanswered.connect(address_of(destination), false, ok, 20);
    EXPECT_FALSE(ok);
}

TEST(Proxies, ABlockingHandshakeKeepsToItsTimeLimitThroughADrippingReply) {
    // A byte at a time, each well within the limit, and never the end of a header.
    fake::MisbehavingPeer proxy({.where = {"127.0.0.1", 0}});
    proxy.drip(5ms);
    P2PCEHTTPSConnection tunnel(proxy.where().address, proxy.where().port, nullptr, nullptr);
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    tunnel.connect(address_of(destination), false, ok, 200);
    EXPECT_FALSE(ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Proxies, SystemProxyTextsGiveTheirFirstEntry) {
    const std::pair<const char*, const char*> cases[] = {{"10.0.0.1:8080", "10.0.0.1:8080"},
                                                         {"http=p1:3128;https=p2:443", "p1:3128"},
                                                         {"x://10.0.0.3", "10.0.0.3:443"},
                                                         {"p4:80 p5:81", "p4:80"},
                                                         {"http=p6,p7", "p6:443"}};
    for (const auto& [text, expected] : cases) {
        endpoint proxy;
        parseProxyString(text, proxy.address, proxy.port);
        EXPECT_EQ(proxy.text(), expected);
    }
}

}  // namespace
