// Many direct messages and file transfers between two applications, while the messaging server and the file relay
// are killed and started again.
#include <filesystem>
#include <iostream>
#include <random>

#include "fake_http/FileRelay.h"
#include "fixture/Messaging.h"
#include "test_support/process.h"
#include "usage.h"
#include "vktp/filetransfer/VKTPDataXfer.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPresenceModule.h"
#include "vktp/modules/VKTPProfilesModule.h"

namespace {

using test_support::reserved_port;

constexpr int totalMessages = 100'000;
constexpr int messagesPerBatch = 1'000;
/// The server dies during every so many batches.
constexpr int batchesPerCrash = 20;
constexpr int totalTransfers = 200;
/// The relay dies during every so many transfers.
constexpr int transfersPerCrash = 50;
/// Those before the first measurement, which see a crash first.
constexpr int warmUpBatches = batchesPerCrash + 5;
constexpr int warmUpTransfers = transfersPerCrash + 10;
/// Long enough for a whole batch to pass the server's rate limiter, with every resend and report of reliable messaging.
constexpr auto reliableMessagingPatience = 10min;

/// The messaging server, which can be killed and started again on its port.
class Server {
public:
    Server() { start(); }

    void restart() {
        server_.reset();
        start();
    }
    const test_support::endpoint& where() const { return where_; }

private:
    void start() {
        server_.emplace(where_);
        where_ = server_->where();
        server_->setRecording(false);
        server_->befriend("alice", "bob");
    }

    test_support::endpoint where_;
    std::optional<fake::MessagingServer> server_;
};

struct DirectLog : VKTPP2PObserver {
    void onP2PConnectionValidated(VKTPIdentityPtr) override { ++validated; }
    void onP2PConnectionFailed(VKTPIdentityPtr) override { ++failed; }
    void onP2PConnectionInvalidated(VKTPIdentityPtr) override {}

    int validated = 0;
    int failed = 0;
};

/// A client that talks directly to its peer, which it reaches at `peer`.
struct Peer {
    Peer(Client& owner, const reserved_port& listening, const reserved_port& peer) : client(owner) {
        client.add<VKTPBuddyManagementModule>();
        client.add<VKTPPresenceModule>();
        client.add<VKTPProfilesModule>();
        client.configuration->setP2PListeningPort(static_cast<std::int16_t>(listening.local().port));
        client.configuration->setP2PConnectionPort(static_cast<std::int16_t>(peer.local().port));
        direct->addObserver(log);
        client.service->registerModule(direct);
    }

    Client& client;
    const JXFSharedPtr<VKTPP2PModule> direct = jxfMake<VKTPP2PModule>();
    const JXFSharedPtr<DirectLog> log = jxfMake<DirectLog>();
};

/// A base, so that the variables are set before the fixture starts any thread.
struct Environment {
    test_support::temp_folder folder;
    test_support::scoped_variable settingsFolder{"XDG_CONFIG_HOME", folder.path()};
    test_support::scoped_variable localAddress{"JXF_LOCAL_ADDRESS", "127.0.0.1"};
};

class Soak : protected Environment, public testing::Test {
protected:
    /// Logs both on, and waits until alice has heard that bob is there, without which she would not go direct.
    void logOnBoth() {
        const auto buddyNews = [&] {
            return std::ranges::count_if(alice.chat->messages,
                                         [](const auto& message) { return message->getCommand() == OES_BUDDY_INFO; });
        };
        alice.logOn();
        const auto before = buddyNews();
        bob.logOn();
        ASSERT_TRUE(runUntil([&] { return buddyNews() > before; }));
    }

    /// Waits until the server's loss has taken both offline, and logs them on again.
    void survive() {
        ASSERT_TRUE(alice.await(VKS_Offline));
        ASSERT_TRUE(bob.await(VKS_Offline));
        logOnBoth();
    }

    Library library;
    Server server;
    const reserved_port alicesPort, bobsPort;
    Client alice{"alice", server.where()};
    Client bob{"bob", server.where()};
};

class DirectMessages : public Soak {
protected:
    DirectMessages() {
        bob.chat->onMessage = [this](const VKTPMessagePtr& message) {
            if (message->getCommand() == OES_USER_HAS_MSG)
                ++received.at(std::stoul(std::string(message->getFieldBytes(VKTP_FLD_MSG))));
        };
    }

    /// Opens the direct connection between the two.
    void goDirect() {
        const int before = alices.log->validated;
        alices.direct->initiateConnection(user("alice"), user("bob"));
        ASSERT_TRUE(runUntil([&] { return alices.log->validated > before || alices.log->failed > 0; }));
        ASSERT_EQ(alices.log->failed, 0);
        ASSERT_TRUE(
            runUntil([&] { return alices.direct->getConnectionType(user("bob")) != VKTPP2PModule::noConnection; }));
    }

    bool reported(int message) const {
        return std::ranges::count(alice.session->unacknowledged, identifiers[message]) > 0;
    }
    /// Whether every message of the range has come or been reported as unacknowledged.
    bool settled(int first, int end) const {
        for (int message = first; message < end; ++message)
            if (received[message] == 0 && !reported(message)) return false;
        return true;
    }

    /// Sends the messages of a batch; when the server is to die, it does so while they are on their way.
    void sendBatch(int first, bool crash) {
        const int end = first + messagesPerBatch;
        for (int message = first; message < end; ++message) {
            identifiers[message] = alice.send(bob, std::to_string(message))->getMsgIdentifier();
            inCrash[message] = crash;
        }
        if (crash) {
            server.restart();
            survive();
            // What waited for acknowledgements goes again through the server, at the pace of its rate limiter.
            for (auto waited = 0s; !settled(first, end) && waited < reliableMessagingPatience; waited += 1s)
                advance(1s);
            ASSERT_TRUE(settled(first, end)) << "a message that never came was not reported";
        } else {
            ASSERT_TRUE(runUntil([&] {
                return std::all_of(&received[first], &received[end], [](int n) { return n; });
            })) << "lost without a crash";
            // Bob's acknowledgements go ahead of his answer on the same connection, so none is pending afterwards.
            bob.send(alice, "all came");
            ASSERT_TRUE(runUntil([&] { return !alice.chat->lines.empty(); }));
        }
        for (const Client* each : {&alice, &bob}) {
            each->chat->lines.clear();
            each->chat->messages.clear();
            each->session->sent.clear();
        }
    }

    /// After the last batch, lets the copies still on their way arrive, and checks every message.
    void expectEachOnce() {
        advance(reliableMessagingPatience);
        int lost = 0, doubled = 0;
        for (int message = 0; message < totalMessages; ++message) {
            // Going offline, both ends forget their conversations' receive queues. A message that arrived just before
            // a crash may come once more when its sender sends again what was still waiting for an acknowledgement.
            EXPECT_LE(received[message], inCrash[message] ? 2 : 1) << "message " << message << " came too often";
            EXPECT_TRUE(received[message] > 0 || reported(message)) << "message " << message << " was lost unreported";
            lost += received[message] == 0;
            doubled += received[message] == 2;
        }
        std::cout << lost << " lost and reported, " << doubled << " doubled by a crash, "
                  << alice.session->unacknowledged.size() << " reported in all\n";
    }

    Peer alices{alice, alicesPort, bobsPort};
    Peer bobs{bob, bobsPort, alicesPort};
    std::vector<int> received = std::vector<int>(totalMessages);
    std::vector<unsigned> identifiers = std::vector<unsigned>(totalMessages);
    std::vector<bool> inCrash = std::vector<bool>(totalMessages);
};

TEST_F(DirectMessages, ComeOnceOrAreReportedWhileTheServerComesAndGoes) {
    logOnBoth();
    std::optional<soak::usage> warm;
    int crashes = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int batch = 1; batch <= totalMessages / messagesPerBatch; ++batch) {
        SCOPED_TRACE(batch);
        if (alices.direct->getConnectionType(user("bob")) == VKTPP2PModule::noConnection) goDirect();
        const bool crash = batch % batchesPerCrash == 0;
        crashes += crash;
        sendBatch((batch - 1) * messagesPerBatch, crash);
        if (HasFailure()) return;
        if (batch == warmUpBatches) warm.emplace();
    }
    expectEachOnce();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << totalMessages << " direct messages, " << crashes << " server crashes, in " << seconds << " s\n";
    soak::expect_flat(*warm);
}

std::string noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::mt19937_64 random(seed);
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

/// One application's transfer engine, counting the reports of its latest channel.
class Transferring : public VKTPDataXferObserver {
public:
    explicit Transferring(Client& client) {
        client.configuration->setFileSharingPorts({0});
        client.configuration->setFileSharingRelayServer(text("127.0.0.9"));
        engine->Initialize(client.service);
        engine->SetObserver(this);
    }

    void onXferStatus(unsigned id, XFER_STATUS status, unsigned, unsigned, JXFStringPtr) override {
        EXPECT_EQ(id, channel);
        completed += status == XFER_COMPLETED;
        failed += status == XFER_FAILED;
    }
    void onXferError(unsigned, int) override {}

    void begin() {
        completed = failed = 0;
        error = JXFCommonErrors::FND_none;
        url = text("");
    }
    [[nodiscard]] bool ended() const {
        return runUntil([&] { return completed + failed > 0; });
    }
    /// Lets the last reports come, checks that there was one, and closes the channel.
    void finish() {
        advance(21s);
        EXPECT_EQ(completed + failed, 1) << "final reports";
        engine->CloseChannel(channel);
    }

    const JXFSharedPtr<VKTPDataXfer> engine = jxfMake<VKTPDataXfer>();
    unsigned channel = 0;
    JXFError error;
    JXFStringPtr url;
    int completed = 0;
    int failed = 0;
};

class Transfers : public Soak {
protected:
    Transfers() {
        logOnBoth();
        restartRelay();
    }

    void restartRelay() {
        relay.reset();
        relay.emplace();
        for (Client* client : {&alice, &bob}) {
            client->configuration->setHttpProxyServer(text(relay->where().address));
            client->configuration->setHttpProxyPort(static_cast<std::int16_t>(relay->where().port));
        }
    }

    /// Moves one file of the type; the relay dies on the way when `crash`. True when it arrived whole.
    bool transfer(DATAXFER_TYPE type, const std::string& content, bool crash) {
        test_support::write_file(original, content);
        // The relay is the proxy that carries relay URLs; it goes nowhere else.
        for (const Client* client : {&alice, &bob}) client->configuration->setHttpProxyEnabled(type == DATAXFER_RELAY);
        std::filesystem::remove(copy);
        sender->begin();
        receiver->begin();
        const auto send = [&](const std::string& url) {
            sender->engine->SendFile(user("alice"), user("bob"), type, text(""), text(url),
                                     jxfMake<JXFFileDataSource>(text(original)), sender->url, sender->channel,
                                     text("note"), sender->error);
        };
        const auto get = [&](const std::string& url) {
            receiver->engine->GetFile(user("bob"), user("alice"), type, text(url), text(""),
                                      jxfMake<JXFFileDataSource>(text(copy)), receiver->url, receiver->channel,
                                      text("note"), receiver->error);
        };
        if (type == DATAXFER_DIRECT_GET) {
            send("");
            get(show(sender->url));
        } else if (type == DATAXFER_DIRECT_POST) {
            get("");
            send(show(receiver->url));
        } else {
            const auto url = show(
                sender->engine->generateRelayServerUrl(text("alice"), text("bob"), text(std::to_string(++relayed))));
            send(url);
            EXPECT_TRUE(sender->ended());
            if (crash) restartRelay();
            get(url);
        }
        EXPECT_FALSE(sender->error.failed() || receiver->error.failed()) << type;
        EXPECT_TRUE(receiver->ended()) << type;
        EXPECT_TRUE(sender->ended()) << type;
        sender->finish();
        receiver->finish();
        return receiver->completed == 1 && test_support::read_file(copy) == content;
    }

    std::optional<fake::FileRelay> relay;
    /// Each relayed file has a token of its own.
    int relayed = 0;
    const JXFSharedPtr<Transferring> sender = jxfMake<Transferring>(alice);
    const JXFSharedPtr<Transferring> receiver = jxfMake<Transferring>(bob);
    const std::string original = folder / "original";
    const std::string copy = folder / "copy";
};

TEST_F(Transfers, EachEndsWithOneReportWhileTheRelayComesAndGoes) {
    constexpr DATAXFER_TYPE types[] = {DATAXFER_DIRECT_GET, DATAXFER_DIRECT_POST, DATAXFER_RELAY};
    constexpr std::size_t largestFile = 64 << 10;
    std::optional<soak::usage> warm;
    int crashes = 0, whole = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int number = 1; number <= totalTransfers; ++number) {
        SCOPED_TRACE(number);
        const bool crash = number % transfersPerCrash == 0;
        const DATAXFER_TYPE type = crash ? DATAXFER_RELAY : types[number % std::size(types)];
        crashes += crash;
        const std::string content = noise(number * 7919 % largestFile, number);
        const bool arrived = transfer(type, content, crash);
        whole += arrived;
        EXPECT_EQ(arrived, !crash) << "type " << type;
        if (HasFailure()) return;
        if (number == warmUpTransfers) warm.emplace();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << totalTransfers << " transfers, " << whole << " whole, " << crashes << " relay crashes, in " << seconds
              << " s\n";
    soak::expect_flat(*warm);
}

}  // namespace
