// The messaging library as an application sees it, from the socket to a module.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "fake_messaging/MessagingServer.h"
#include "figure.h"
#include "jxf/Events/JXFApplication.h"
#include "vktp/VKTPLite.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPresenceModule.h"

namespace {

using test_support::tcp_listener;
using test_support::tcp_stream;

// Keeps the library initialised for one measurement. Declare it before any client: locals are
// destroyed in reverse order, so the clients go first and the cleanup comes last.
struct Library {
    Library() {
        VKTPInitialize(0, 16);
        JXFApplication::proxyRun();
    }
    ~Library() { VKTPCleanup(); }
};

// Handles events on the calling thread until the condition holds. The condition is tested before
// each pump, so one that already holds costs nothing, and a pump that yields nothing within the
// test's patience throws instead of hanging.
void pumpUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        if (jxfPumpMessages(static_cast<int>(test_support::patience.count())) <= 0)
            throw std::runtime_error("the library has fallen silent");
    }
}

/// Logs on and counts messages; an application that does nothing else.
class Application : public VKTPModule, public VKTPServiceObserver, public VKTPPresenceObserver {
public:
    Application() : VKTPModule("benchmark") {}

    void processMessage(VKTPMessagePtr message) override {
        // Counted by command and never reset, so waiting code compares against running totals. The
        // index is not checked: a command has to be below `MAX_COMMAND_ID`.
        ++received[message->getCommand()];
        // Only one of two partners may echo. If both did, a single message would bounce between
        // them without end.
        if (echoes && message->getCommand() == OES_USER_HAS_MSG) say();
    }

    // Needs both `user` and `partner`. A client that only receives can leave `partner` unset, as
    // the receive and buddy list measurements do.
    void say() const {
        const auto message = VKTPMessage::make(OES_USER_HAS_MSG);
        message->appendField(VKTP_FLD_CURRENT_ID, user->username());
        message->appendField(VKTP_FLD_TARGET_USER, partner->username());
        message->appendField(VKTP_FLD_MSG, "Are you still there?");
        sendToService(message, user, partner);
    }

    // The logon halts at this callback until it is continued, so an empty body here would leave
    // `logOn` pumping until it throws.
    void onHELO(VKTPIdentityPtr, JXFStringPtr) override {
        service()->continueLogon(nullptr, nullptr, JXFString::make("crumb"));
    }
    void onConnect(short) override {}
    void onPreloginData(JXFSharedPtr<VKTPPreloginData>) override {}
    void onUserLogin(VKTPIdentityPtr, VKTPIdentityPtr) override {}
    void onLogonFailure(JXFError) override {}
    void onLogoff() override {}
    void onForcedLogoff(JXFError, JXFStringPtr) override {}
    void onAddressBookChanged(VKTPIdentityPtr, JXFStringPtr, int) override {}
    void onNewUser() override {}
    void onMessageSent(VKTPMessagePtr) override {}
    void onMessageFailed(VKTPMessagePtr, JXFError) override {}
    void onPreferenceError(VKTPPreferences) override {}
    void onPreference(VKTPPreferences) override {}
    void onRMNotification(VKTP_RMNotificationType, VKTPMessagePtr, unsigned) override {}
    void onAwayStatus(User) override {}
    void onUserLogoff(User) override {}
    void onAvatarChanged(User) override {}
    void onAvatarPrefs(VKTPIdentityPtr, VKTPIdentityPtr, int) override {}
    void onBuddyInfo(Users) override {}
    void onBuddyStatusUpdate(Users) override {}
    void onPreloginBuddyInfo(Users) override {}
    void onCapabilityUpdated(User) override {}

    VKTPIdentityPtr user;
    VKTPIdentityPtr partner;
    bool echoes = false;
    std::array<int, VKTPMessage::MAX_COMMAND_ID> received{};
};

struct Client {
    Client(const char* name, const test_support::endpoint& server) {
        configuration->setConnectionServer(JXFString::make(server.address));
        // The setter takes a signed 16-bit number, so a port above 32767 is passed as a negative
        // one with the same bits: 50000 becomes -15536.
        configuration->setConnectionServerPort(static_cast<std::int16_t>(server.port));
        application->user = VKTPIdentity::make(name);
        service->addObserver(application);
        service->registerModule(application);
    }

    // Call this before logging on, as both users of it do, so that the modules are registered when
    // the first buddy packets come in.
    void followBuddies() {
        const auto presence = jxfMake<VKTPPresenceModule>();
        presence->addObserver(application);
        service->registerModule(presence);
        service->registerModule(jxfMake<VKTPBuddyManagementModule>());
    }

    // Returns once the service is connected, and pumps the calling thread's events until then.
    // Whatever plays the server must therefore run on another thread.
    void logOn() {
        JXFError error;
        service->logon(application->user, 0, error);
        pumpUntil([&] { return service->isConnected(); });
    }

    // `count` is a total since the client was made, not a number of further messages: after three
    // have been handled, waiting for three returns at once.
    void await(VKTP_Command command, int count) const {
        pumpUntil([&] { return application->received[command] >= count; });
    }

    // Members are initialised in the order of declaration, and the service is built from the
    // configuration, so the configuration has to stay first.
    JXFSharedPtr<VKTPConfigurationDatabaseUniversal> configuration = jxfMake<VKTPConfigurationDatabaseUniversal>();
    JXFSharedPtr<VKTPService> service = jxfMake<VKTPService>(configuration);
    JXFSharedPtr<Application> application = jxfMake<Application>();
};

/// Logs one client on, and then leaves the connection to the caller, who writes prepared bytes at the socket's speed.
tcp_stream serveLogon(Client& client, const tcp_listener& listener) {
    // The server's half runs on its own thread because `logOn` keeps this one busy pumping. Each
    // of the three answers is written only after something has been read, which keeps the exchange
    // in step with the client's requests.
    auto server = std::async(std::launch::async, [&] {
        tcp_stream stream = listener.accept();
        for (const char* answer : {"76/1", "87/1 CURRENT_ID=alice FLAG=1 CHALLENGE=challenge", "240/0"}) {
            stream.read_some();
            stream.write(fake::encode(fake::parsePacket(answer)));
        }
        return stream;
    });
    client.logOn();
    // Waits for the server's half to finish, and rethrows here whatever it threw.
    return server.get();
}

/// The seconds from the first byte written until `receive` returns.
double timeToReceive(const tcp_stream& sender, const std::string& bytes, const std::function<void()>& receive) {
    return bench::seconds([&] {
        // Written from a second thread, because bytes beyond what the socket's buffers hold would
        // block the writer before `receive` had begun to drain them. The thread is joined when the
        // lambda ends.
        const std::jthread writer([&] { sender.write(bytes); });
        receive();
    });
}

// `MSG_WAITALL` makes one call wait for the whole count. A closed connection or an error gives a
// smaller result, and so false.
bool receiveExactly(const tcp_stream& stream, char* into, std::size_t count) {
    return recv(stream.descriptor(), into, count, MSG_WAITALL) == static_cast<ssize_t>(count);
}

constexpr int packetCount = 500'000;

std::string packetStream() {
    const std::string packet =
        fake::encode({OES_USER_HAS_MSG, 1, {{4, "bob"}, {5, "alice"}, {14, std::string(60, 'x')}}});
    std::string bytes;
    for (int index = 0; index < packetCount; ++index) bytes += packet;
    return bytes;
}

double packetReceiveRate() {
    const Library library;
    const tcp_listener listener;
    Client alice("alice", listener.local());
    const tcp_stream server = serveLogon(alice, listener);
    // The stream is built as an argument, before `timeToReceive` starts its clock, so encoding and
    // copying it are not measured.
    return packetCount / timeToReceive(server, packetStream(), [&] { alice.await(OES_USER_HAS_MSG, packetCount); });
}

/// Reads each header, then the body that it announces.
double bareFramingRate() {
    const tcp_listener listener;
    const tcp_stream reader = tcp_stream::connect(listener.local());
    return packetCount / timeToReceive(listener.accept(), packetStream(), [&] {
               char packet[VKTPMessage::s_maxDataSize];
               // A header has 20 bytes, and bytes 8 and 9 hold the body's length with the high
               // byte first: 1 and 44 give 1 * 256 + 44 = 300. The casts to unsigned keep a byte
               // above 127 from turning negative.
               for (int index = 0; index < packetCount && receiveExactly(reader, packet, 20); ++index)
                   receiveExactly(reader, packet,
                                  static_cast<std::uint8_t>(packet[8]) << 8 | static_cast<std::uint8_t>(packet[9]));
           });
}

double buddyListMilliseconds(int buddies) {
    std::vector<fake::Fields> names, presence;
    for (int index = 0; index < buddies; ++index) {
        // Gives distinct names out of alphabetical order: index 1 becomes 7919, and index 13
        // becomes 102947 - 100003 = 2944. No number repeats below index 100,003, since the two
        // factors share no divisor.
        const std::string name = "buddy" + std::to_string(index * 7919 % 100'003);
        names.push_back({{7, name}});
        presence.push_back({{7, name}, {10, "0"}, {13, "1"}, {244, "2885632"}});
    }
    std::string bytes;
    for (const fake::Packet& packet : {fake::Packet(OES_BUDDY_LIST, 0, fake::list(318, {fake::list(319, names)})),
                                       fake::Packet(OES_BUDDY_INFO, 0, fake::list(315, presence))}) {
        for (const std::string& chunk : fake::encodeChunks(packet, 9000)) bytes += chunk;
    }

    const Library library;
    const tcp_listener listener;
    Client alice("alice", listener.local());
    alice.followBuddies();
    const tcp_stream server = serveLogon(alice, listener);
    return 1000 * timeToReceive(server, bytes, [&] { alice.await(OES_BUDDY_INFO, 2); });
}

constexpr int roundTrips = 10'000;

/// Each side has a thread of its own, as in the baseline; every message is numbered and acknowledged.
double directRoundTripMicroseconds() {
    // Set before the library is initialised, and replacing any value that the environment already
    // has.
    setenv("JXF_LOCAL_ADDRESS", "127.0.0.1", 1);
    const Library library;
    fake::MessagingServer server;
    server.befriend("alice", "bob");
    const test_support::reserved_port alicesPort, bobsPort;
    // The two clients get the same pair of ports crossed over: the one on which Alice listens is
    // the one to which Bob connects, and the reverse.
    const auto makeClient = [&](const char* name, const char* partner, const auto& listening, const auto& peers) {
        auto client = std::make_unique<Client>(name, server.where());
        client->application->partner = VKTPIdentity::make(partner);
        client->configuration->setP2PListeningPort(static_cast<std::int16_t>(listening.local().port));
        client->configuration->setP2PConnectionPort(static_cast<std::int16_t>(peers.local().port));
        client->followBuddies();
        return client;
    };

    const std::int64_t bobsLoop = JXFApplication::newRunLoop("bob");
    // Returns only when the work is done, which is why the lambdas given to it can capture locals
    // by reference.
    const auto onBobsLoop = [&](const std::function<void()>& work) {
        JXFApplication::syncRunOnRunLoop(
            bobsLoop, [&](auto) { return work(), nullptr; }, nullptr, nullptr);
    };
    const auto alice = makeClient("alice", "bob", alicesPort, bobsPort);
    const auto direct = jxfMake<VKTPP2PModule>();
    alice->service->registerModule(direct);
    alice->logOn();
    std::unique_ptr<Client> bob;
    // Bob is made, logged on and later destroyed on his own loop, so his objects stay off the
    // measuring thread. His logon is only started here: waiting for it inside this work would hold
    // up the loop that has to complete it.
    onBobsLoop([&] {
        bob = makeClient("bob", "alice", bobsPort, alicesPort);
        bob->service->registerModule(jxfMake<VKTPP2PModule>());
        bob->application->echoes = true;
        JXFError error;
        bob->service->logon(bob->application->user, 0, error);
    });
    alice->await(OES_BUDDY_INFO, 2);
    direct->initiateConnection(alice->application->user, alice->application->partner);
    // The clock must not start before there is a direct connection, or the setup would count
    // towards the round trips.
    pumpUntil([&] { return direct->getConnectionType(alice->application->partner) != VKTPP2PModule::noConnection; });

    const double seconds = bench::seconds([&] {
        for (int trip = 1; trip <= roundTrips; ++trip) {
            alice->application->say();
            // Bob's echoes add up, so trip 3 waits for a total of three. One message is under way
            // at a time, which makes this a measure of latency and not of throughput.
            alice->await(OES_USER_HAS_MSG, trip);
        }
    });
    onBobsLoop([&] { bob.reset(); });
    // A figure measured with packets that the server would refuse counts for nothing.
    if (const auto faults = server.violations(); !faults.empty())
        throw std::runtime_error("the fake server: " + faults.front());
    // Seconds for all trips become microseconds for one: 2 s over 10,000 trips is 200.
    return 1e6 * seconds / roundTrips;
}

double barePingPongMicroseconds() {
    const tcp_listener listener;
    const tcp_stream near = tcp_stream::connect(listener.local());
    const tcp_stream far = listener.accept();
    const int on = 1;
    for (const tcp_stream* stream : {&near, &far})
        setsockopt(stream->descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    const std::string message(120, 'x');
    const std::jthread echo([&] {
        std::string incoming = message;
        // Both sides send messages of the same fixed size, so no header is needed. The loop also
        // ends when a receive falls short, which lets the thread be joined if the other end closes
        // early.
        for (int trip = 0; trip < roundTrips && receiveExactly(far, incoming.data(), incoming.size()); ++trip)
            far.write(message);
    });
    std::string answer = message;
    return 1e6 / roundTrips * bench::seconds([&] {
               for (int trip = 0; trip < roundTrips && near.write(message); ++trip)
                   receiveExactly(near, answer.data(), answer.size());
           });
}

const bench::figure receiveRate("packet_receive_rate", "packets/s", packetReceiveRate, bareFramingRate,
                                bench::at_least(0.25), {.at_least = 9, .processors = 3});
// The first list is ten times as long as the second. Work in proportion to the length would take
// about 10 times as long and quadratic work about 100 times, so a bound of 12 tells them apart.
const bench::figure scaling(
    "buddy_list_scaling", "ms", [] { return buddyListMilliseconds(5000); }, [] { return buddyListMilliseconds(500); },
    bench::at_most(12), {.at_least = 15, .processors = 3});
// Left to the scheduler, the bare ping-pong's two threads shared a processor in some rounds, which halves the cost of
// a wake-up; pinned, the measuring thread and those that answer it are always on different ones, on both sides.
const bench::figure roundTrip("direct_message_round_trip", "us", directRoundTripMicroseconds, barePingPongMicroseconds,
                              bench::at_most(3.0), {.at_least = 15, .processors = 2});

}  // namespace
