// Many direct messages and file transfers between two applications, while the messaging server and the file relay
// are killed and started again.
#include <filesystem>
#include <iostream>
#include <map>

#include "fake_http/FileRelay.h"
#include "fixture/Direct.h"
#include "fixture/Transfers.h"
#include "usage.h"

namespace {

constexpr int totalMessages = 100'000;
constexpr int messagesPerBatch = 1'000;
/// The server dies during every so many batches.
constexpr int batchesPerCrash = 20;
constexpr int totalTransfers = 200;
/// Every so many transfers see each kind of crash once.
constexpr int transfersPerRound = 50;
/// Those before the first measurement, which see every kind of crash first.
constexpr int warmUpBatches = batchesPerCrash + 5;
constexpr int warmUpTransfers = transfersPerRound + 10;
/// Large enough to be reported in pieces, so that a crash can come while it is on its way.
constexpr std::size_t crashedFileSize = 4 << 20;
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
    Client alice{"alice", server.where()};
    Client bob{"bob", server.where()};
};

class DirectMessages : public Soak {
protected:
    DirectMessages() {
        alices.connectsTo(bobs.port);
        bobs.connectsTo(alices.port);
        alices.enable();
        bobs.enable();
        bob.chat->onMessage = [this](const VKTPMessagePtr& message) {
            if (message->getCommand() == OES_USER_HAS_MSG)
                ++received.at(std::stoul(std::string(message->getFieldBytes(VKTP_FLD_MSG))));
        };
    }

    /// Opens the direct connection between the two.
    void goDirect() {
        const auto validated = [&] { return alices.log->count("validated bob"); };
        const auto failed = [&] { return alices.log->count("failed bob"); };
        const int before = validated();
        alices.offer("bob");
        ASSERT_TRUE(runUntil([&] { return validated() > before || failed() > 0; }));
        ASSERT_EQ(failed(), 0);
        ASSERT_TRUE(
            runUntil([&] { return alices.module->getConnectionType(user("bob")) != VKTPP2PModule::noConnection; }));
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

    DirectSide alices{alice};
    DirectSide bobs{bob};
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
        if (alices.module->getConnectionType(user("bob")) == VKTPP2PModule::noConnection) goDirect();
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

/// What dies while a transfer is on its way.
enum class Crash {
    none,
    /// The relay, after the upload and before the download.
    relayBetween,
    /// The relay, in the middle of the upload's body.
    relayMidUpload,
    /// The messaging server, in the middle of a direct transfer: the files go between the two, and only the URL is
    /// the application's to carry.
    serverMidTransfer,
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

    /// Lets `crash` happen at the first report of progress on `side`.
    static void crashMidway(TransferSide& side, const std::function<void()>& crash) {
        side.onProgress = [&side, crash] {
            if (side.progress.size() == 1) crash();
        };
    }

    /// Moves one file of the type, with the crash on the way. True when it arrived whole.
    bool transfer(DATAXFER_TYPE type, const std::string& content, Crash crash) {
        test_support::write_file(original, content);
        // The relay is the proxy that carries relay URLs; it goes nowhere else.
        for (const Client* client : {&alice, &bob}) client->configuration->setHttpProxyEnabled(type == DATAXFER_RELAY);
        std::filesystem::remove(copy);
        if (crash == Crash::relayMidUpload) crashMidway(*sender, [this] { restartRelay(); });
        if (crash == Crash::serverMidTransfer) crashMidway(*receiver, [this] { server.restart(); });

        // Without an upload there is nothing to download.
        const bool downloads = crash != Crash::relayMidUpload;
        if (type == DATAXFER_DIRECT_GET) {
            receiver->get(type, copy, sender->send(type, original));
        } else if (type == DATAXFER_DIRECT_POST) {
            sender->send(type, original, receiver->get(type, copy));
        } else {
            const auto url = show(
                sender->engine->generateRelayServerUrl(text("alice"), text("bob"), text(std::to_string(++relayed))));
            sender->send(type, original, url);
            sender->awaitEnd();
            if (crash == Crash::relayBetween) restartRelay();
            if (downloads) receiver->get(type, copy, url);
        }
        EXPECT_FALSE(sender->error.failed() || receiver->error.failed()) << type;
        sender->awaitEnd();
        if (downloads) receiver->awaitEnd();
        // Late reports would come meanwhile.
        advance(21s);
        for (const auto& side : {sender, receiver}) {
            if (side == receiver && !downloads) continue;
            EXPECT_EQ(side->finalReports(), 1)
                << "final reports of type " << type << ": " << testing::PrintToString(side->endings);
            side->engine->CloseChannel(side->channel);
            side->onProgress = nullptr;
        }
        if (crash == Crash::relayMidUpload || crash == Crash::serverMidTransfer) {
            // The crash came at the first report of progress on that side.
            const TransferSide& watched = crash == Crash::relayMidUpload ? *sender : *receiver;
            EXPECT_TRUE(!watched.progress.empty() && watched.progress.front() < content.size())
                << "the crash came only after the transfer";
        }
        if (crash == Crash::relayMidUpload) {
            EXPECT_THAT(sender->endings, testing::Contains("failed")) << "a cut upload";
        }
        if (crash == Crash::serverMidTransfer) {
            EXPECT_THAT(sender->endings, testing::Contains("completed"));
            survive();
        }
        return downloads && std::ranges::count(receiver->endings, "completed") == 1 &&
               test_support::read_file(copy) == content;
    }

    std::optional<fake::FileRelay> relay;
    /// Each relayed file has a token of its own.
    int relayed = 0;
    const JXFSharedPtr<TransferSide> sender = jxfMake<TransferSide>(alice, "bob");
    const JXFSharedPtr<TransferSide> receiver = jxfMake<TransferSide>(bob, "alice");
    const std::string original = folder / "original";
    const std::string copy = folder / "copy";
};

TEST_F(Transfers, EachEndsWithOneReportWhileTheRelayAndTheServerComeAndGo) {
    constexpr DATAXFER_TYPE types[] = {DATAXFER_DIRECT_GET, DATAXFER_DIRECT_POST, DATAXFER_RELAY};
    // Where in each round of transfers which crash comes, and to which type.
    const std::map<int, std::pair<Crash, DATAXFER_TYPE>> crashes = {
        {10, {Crash::serverMidTransfer, DATAXFER_DIRECT_GET}},
        {25, {Crash::relayMidUpload, DATAXFER_RELAY}},
        {40, {Crash::serverMidTransfer, DATAXFER_DIRECT_POST}},
        {0, {Crash::relayBetween, DATAXFER_RELAY}},
    };
    constexpr std::size_t largestFile = 64 << 10;
    std::optional<soak::usage> warm;
    std::map<Crash, int> crashCount;
    int whole = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int number = 1; number <= totalTransfers; ++number) {
        SCOPED_TRACE(number);
        const auto planned = crashes.find(number % transfersPerRound);
        const auto [crash, type] =
            planned != crashes.end() ? planned->second : std::pair(Crash::none, types[number % std::size(types)]);
        ++crashCount[crash];
        const std::size_t size = crash == Crash::none ? number * 7919 % largestFile : crashedFileSize;
        const bool arrived = transfer(type, noise(size, number), crash);
        whole += arrived;
        EXPECT_EQ(arrived, crash == Crash::none || crash == Crash::serverMidTransfer) << "type " << type;
        if (HasFailure()) return;
        if (number == warmUpTransfers) warm.emplace();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << totalTransfers << " transfers, " << whole << " whole; the relay died "
              << crashCount[Crash::relayBetween] << " times between upload and download and "
              << crashCount[Crash::relayMidUpload] << " times during an upload, the server "
              << crashCount[Crash::serverMidTransfer] << " times during a direct transfer; in " << seconds << " s\n";
    soak::expect_flat(*warm);
}

}  // namespace
