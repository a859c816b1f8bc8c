/*
 * Checks the socket wrappers over loopback, the resolver's life cycle and the server list's
 * failover walk. Handlers run on service threads and hand their results to the test's thread
 * through mailboxes, which also serve to hold a thread at a chosen point. Tests that need fixed
 * answers install their own lookup, and the Dns fixture takes it out again.
 */
#include <gmock/gmock.h>

#include "brisk/cs_server.h"
#include "brisk/socket.h"
#include "test_support/files.h"
#include "test_support/sockets.h"

namespace {

namespace dns = brisk::dns;
namespace sockets = brisk::socket;
using test_support::mailbox;
using test_support::patience;

// The good address is parsed first, so the check of where.ip after the loop also shows that failed
// parses leave it alone.
TEST(Socket, AcceptsOnlyDottedIpv4) {
    sockets::address where;
    EXPECT_EQ(sockets::string_to_address("10.0.0.1", where), 0);
    for (const char* bad : {"::1", "host.invalid", ""}) EXPECT_EQ(sockets::string_to_address(bad, where), -1) << bad;
    EXPECT_EQ(where.ip, 0x0A000001u);
    EXPECT_EQ(sockets::address_to_string(where), "10.0.0.1");
}

TEST(Socket, ListensAcceptsAndCarriesBytes) {
    const sockets::handle listener = sockets::open_tcp();
    sockets::address local{0x7F000001}, peer;
    ASSERT_EQ(sockets::bind(listener, local) | sockets::listen(listener, 1) | sockets::get_sock_name(listener, local),
              0);

    const auto client = test_support::tcp_stream::connect({"127.0.0.1", local.port});
    const sockets::handle accepted = sockets::accept(listener, peer, -1);
    bool no_delay = false;
    EXPECT_EQ(sockets::set_no_delay(accepted, true) | sockets::get_no_delay(accepted, no_delay), 0);
    EXPECT_TRUE(no_delay);
    EXPECT_EQ(peer.port, client.local().port);

    sockets::send(accepted, "hello", 5, 0, -1);
    // Ends the stream, without which read_to_end would go on waiting.
    sockets::shutdown(accepted);
    EXPECT_EQ(client.read_to_end(), "hello");
    sockets::close(accepted);
    sockets::close(listener);
}

TEST(Socket, ABurstWithoutRoomTakesNothing) {
    const sockets::handle reader = sockets::open_udp(), writer = sockets::open_udp();
    sockets::address local{0x7F000001};
    ASSERT_EQ(sockets::bind(reader, local) | sockets::get_sock_name(reader, local), 0);
    ASSERT_EQ(sockets::send_to(writer, "abc", 3, 0, local, -1), 3);
    PRPollDesc readable{reader, PR_POLL_READ, 0};
    // recv_burst does not wait, so the datagram must have arrived first. It also gives the zeros
    // below their meaning: an empty socket would give -1.
    ASSERT_EQ(sockets::poll(&readable, 1, patience.count()), 1);

    std::array<char, 8> room{};
    std::array<sockets::datagram, 16> datagrams{};
    // All entries share one buffer, which is enough as a single datagram was sent.
    datagrams.fill({room.data(), static_cast<int>(room.size())});
    for (const int count : {0, -1}) EXPECT_EQ(sockets::recv_burst(reader, datagrams.data(), count), 0) << count;
    // The datagram is still there, so the calls with 0 and -1 took nothing.
    ASSERT_EQ(sockets::recv_burst(reader, datagrams.data(), 16), 1);
    EXPECT_EQ(std::string_view(room.data(), datagrams[0].size), "abc");
    sockets::close(writer);
    sockets::close(reader);
}

struct Dns : testing::Test {
    // Puts the real lookup back, so that a replacement and what it captured do not leak into the
    // next test.
    ~Dns() override { dns::replace_lookup({}); }

    dns::resolver::handler collect() {
        // Runs on the service's thread, where data is valid only during the call; to_result makes
        // the copy that the mailbox carries over.
        return [this](int code, void* data) { results.put(dns::to_result(code, data)); };
    }

    mailbox<dns::result> results;
};

TEST_F(Dns, ResolvesThroughTheSystem) {
    EXPECT_THAT(dns::synch_resolver("localhost", patience).host()->addresses, testing::Contains("127.0.0.1"));
    EXPECT_EQ(dns::synch_resolver("nobody.invalid", patience).error()->code, dns::error_info::unknown_name);
    // Without the zero byte, the system takes it for localhost.
    const std::string cut("localhost\0x", 11);
    // The explicit length of 11 keeps the zero byte and the "x" after it, and the error must
    // return all 11 bytes.
    const dns::synch_resolver lookup(cut, patience);
    ASSERT_TRUE(lookup.error());
    EXPECT_EQ(lookup.error()->name, cut);
}

TEST_F(Dns, StoppingDuringABlockedLookupReturnsAndNothingCallsBack) {
    { const dns::synch_resolver warm_up("localhost", patience); }  // a sanitizer starts its own thread with our first
    const int threads = test_support::running_threads();
    mailbox<bool> blocked, release;
    dns::replace_lookup([&](const std::string& name) {
        blocked.put(true);
        release.take();
        return dns::host_info{name, {"127.0.0.1"}};
    });
    {
        const dns::resolver resolver("slow.invalid", collect());
        // Waits until the lookup is really running, so the resolver's destructor meets a blocked
        // one. It has to return although release is still empty.
        blocked.take();
    }
    release.put(true);

    // The freed lookup ends on its own time, and its service goes in a sweep after that. Waiting
    // for the thread count to fall also keeps the mailboxes alive for as long as the lookup uses
    // them.
    EXPECT_TRUE(test_support::eventually([&] {
        brisk_dns_create(nullptr);  // sweeps
        return test_support::running_threads() <= threads;
    }));
    EXPECT_FALSE(results.try_take());
}

TEST_F(Dns, AHandlerMayDestroyItsResolver) {
    mailbox<std::unique_ptr<dns::resolver>> self;
    mailbox<bool> destroyed;
    self.put(std::make_unique<dns::resolver>("nobody.invalid", [&](int, void*) {
        // Waits for the put if the result is faster than make_unique, then destroys the resolver
        // right here, on the service's thread. The next line still uses a capture, which works
        // because the handler runs as a copy.
        self.take();
        destroyed.put(true);
    }));
    destroyed.take();
    brisk_dns_create(nullptr);
}

// Plays the owner's part: takes results from the mailbox and feeds them to the list on the test's
// thread. As a member of the derived fixture, servers is destroyed before the mailbox that its
// handlers write to.
struct ServerList : Dns {
    void resolve(const std::string& domains) {
        servers.ResolveDomainAsync(domains, collect());
        for (bool complete = false; !complete;) {
            const dns::result result = results.take();
            const auto* host = std::get_if<dns::host_info>(&result);
            complete = host ? servers.AddDomainInfo(*host) : servers.AddDomainError(std::get<dns::error_info>(result));
        }
    }

    CsServer servers;
    CsServer::entry current;
};

TEST_F(ServerList, VisitsEveryAddressAndWraps) {
    dns::replace_lookup([](const std::string& name) -> dns::result {
        if (name == "a") return dns::host_info{name, {"127.0.0.1", "127.0.0.2"}, {"alias"}};
        if (name == "b") return dns::host_info{name, {"127.0.0.3"}};
        return dns::error_info{name};
    });
    resolve("a, b,dead");

    std::vector<std::string> visited;
    // Three addresses take three steps; the third wraps to the start and ends the loop. The order
    // is random, hence the unordered match below.
    for (; servers.IsReady(); servers.TryNextIp()) {
        ASSERT_TRUE(servers.GetCurrentIp(current));
        visited.push_back(current.domain + '=' + current.ip);
    }
    EXPECT_THAT(visited, testing::UnorderedElementsAre("a=127.0.0.1", "a=127.0.0.2", "b=127.0.0.3"));
    servers.GetCurrentIp(current);
    // After the wrap the cursor is back at the address visited first.
    EXPECT_EQ(current.domain + '=' + current.ip, visited.front());
}

TEST_F(ServerList, CompletesEmptyWhenNoDomainResolvesOrNoneIsNamed) {
    // The first list fails through its one domain. The second holds no names, so its failure is in
    // the mailbox before ResolveDomainAsync returns.
    for (const char* domains : {"dead.invalid", " , "}) {
        resolve(domains);
        // Moving on in an empty list must do no harm and give no address.
        servers.TryNextIp();
        EXPECT_FALSE(servers.GetCurrentIp(current));
    }
}

}  // namespace
