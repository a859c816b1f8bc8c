/*
 * Moves files between two logged-in clients, alice and bob, in three ways: the receiver fetches
 * from the sender, the sender uploads to the receiver, or the sender uploads to a relay from which
 * the receiver downloads. Nearly every test asks one or both TransferSide objects for a transfer,
 * handles events until a condition holds, and then compares the recorded endings, the error and
 * the files on disk. Raw sockets, the real curl and scripted servers take the place of one end
 * where a broken or slow peer is needed. Timeouts are reached with advance, so a test has to bring
 * the connection into the wanted state first and move the clock afterwards.
 */
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "fake_http/FileRelay.h"
#include "fixture/Transfers.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPresenceModule.h"

namespace {

using test_support::read_file;
using test_support::tcp_stream;
using test_support::write_file;
using testing::AnyOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Errors = JXFCommonErrors;

/// More than the buffers of a loopback connection hold.
constexpr std::size_t largeSize = 24 << 20;

// The bases are constructed before the members, so alice exists when the transfer sides are built
// on her and bob. Members follow in the order of their declaration, and the paths are built from
// the folder that a base provides. A new member that uses another has to be declared below it.
class DataXfer : protected Environment, public MessagingTest {
protected:
    /// Logs both on, for their cookies, and makes the relay their proxy.
    void useRelay() {
        for (Client* client : {&alice, &bob}) {
            client->logOn();
            client->configuration->setHttpProxyEnabled(true);
            client->configuration->setHttpProxyServer(text(relay.where().address));
            // The setting is a signed 16-bit number, so a port above 32767 is stored as a negative
            // one: 40000 becomes -25536, which is 40000 again once cast back to an unsigned 16-bit
            // number.
            client->configuration->setHttpProxyPort(static_cast<std::int16_t>(relay.where().port));
        }
    }

    /// Gets both ends under way; the relay's upload has ended by then.
    void start(DATAXFER_TYPE type) {
        // In a direct transfer one end serves and the other makes the request, and the serving end
        // has to go first because its call yields the URL. Here the sender serves. For a post the
        // receiver does, and the nested call in the argument gives the same order.
        if (type == DATAXFER_DIRECT_GET) {
            receiver->get(type, copy, sender->send(type, original));
        } else if (type == DATAXFER_DIRECT_POST) {
            sender->send(type, original, receiver->get(type, copy));
        } else {
            // The number of requests seen so far sets the tokens of successive transfers in one
            // test apart, starting with "token 0". The space in it has to survive the escaping in
            // the URL as well.
            const auto token = text("token " + std::to_string(relay.requests().size()));
            const std::string url = show(sender->engine->generateRelayServerUrl(text("alice"), text("bob"), token));
            sender->send(type, original, url);
            // The two ends of a relayed transfer aren't connected to each other. The download is
            // asked for once the upload is over, so that the relay has the whole file to give.
            sender->awaitEnd();
            receiver->get(type, copy, url);
        }
        EXPECT_FALSE(sender->error.failed() || receiver->error.failed());
    }

    /// Runs the real curl while events are handled, and gives the status code; "000" when there was no answer.
    static std::string curl(test_support::command_line arguments) {
        // curl heeds -q only as its first option; it keeps a user's .curlrc out of the test. The
        // status code is written behind whatever else goes to standard output, so a caller that
        // wants the bare code has to send the body elsewhere with -o or expect an empty one.
        arguments.insert(arguments.begin(), {"curl", "-qs", "--noproxy", "*", "-w", "%{http_code}"});
        test_support::child_process process(arguments);
        // The server that curl talks to is often the engine under test, which needs this run loop
        // to answer. Simply waiting for the child to exit would leave both sides waiting for each
        // other.
        EXPECT_TRUE(runUntil([&] { return !process.running(); }));
        return process.output();
    }

    /// The file beside the copy into which the copy is being received; empty when there is none.
    std::string arriving() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            std::string name = entry.path();
            // For a copy named "copy" this matches "copy.", anything, ".part". The finished copy
            // itself doesn't match, so an empty result also tells that a transfer has cleaned up
            // after itself.
            if (name.starts_with(copy + '.') && name.ends_with(".part")) return name;
        }
        return "";
    }

    /// A request for the URL that has sent `rest` behind its first line.
    static tcp_stream openRequest(const std::string& method, const std::string& url, const std::string& rest) {
        const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
        auto stream = tcp_stream::connect({.port = port});
        // Just the last component of the path is requested. The caller supplies the header lines
        // and the blank line that ends them, so an empty `rest` leaves a request whose header is
        // unfinished.
        stream.write(method + ' ' + url.substr(url.rfind('/')) + " HTTP/1.1\r\n" + rest);
        return stream;
    }

    fake::FileRelay relay;
    const JXFSharedPtr<TransferSide> sender = jxfMake<TransferSide>(alice);
    const JXFSharedPtr<TransferSide> receiver = jxfMake<TransferSide>(bob);
    // The name holds what URL escaping can get wrong: spaces, a percent sign, letters outside
    // ASCII, and "%41", which would turn into "A" if it were unescaped once too often.
    const std::string original = folder / "100% naïve файл %41.bin";
    std::string copy = folder / "copy";
};

class EachType : public DataXfer, public testing::WithParamInterface<DATAXFER_TYPE> {
protected:
    // The members of DataXfer are complete when this body runs, so the relay already has an
    // address to hand to the clients. The direct types leave the proxy settings alone.
    EachType() {
        if (GetParam() == DATAXFER_RELAY) useRelay();
    }
};

INSTANTIATE_TEST_SUITE_P(DataXfer, EachType,
                         testing::Values(DATAXFER_DIRECT_GET, DATAXFER_DIRECT_POST, DATAXFER_RELAY));

// The three middle sizes lie just above, on and just below 16384, where an error in splitting a
// body into blocks would show. The falling order matters too: if an old file were overwritten in
// place without being shortened, its tail would remain and the comparison would fail.
TEST_P(EachType, MovesFilesOfAnySize) {
    // Downwards, so that each file replaces a longer one.
    for (const std::size_t size : {largeSize, 16385ul, 16384ul, 16383ul, 0ul}) {
        SCOPED_TRACE(size);
        const std::string content = noise(size);
        write_file(original, content);
        start(GetParam());
        sender->awaitEnd();
        receiver->awaitEnd();
        EXPECT_TRUE(read_file(copy) == content);

        // The channels are still open, and no longer watched.
        advance(21s);
        for (const auto& side : {sender, receiver}) {
            // A silent download ends with "error" after 20 seconds, as a later test shows. With 21
            // seconds gone, a timeout left running on a finished transfer would have added a
            // second ending here.
            EXPECT_THAT(side->endings, ElementsAre("completed"));
            EXPECT_TRUE(std::is_sorted(side->progress.begin(), side->progress.end()));
            // The small files may arrive without a progress report, so for them the bound is 0 and
            // can't fail. The large one has to report at least twice.
            EXPECT_GE(side->progress.size(), size == largeSize ? 2u : 0u);
        }
    }
}

// In the test above the empty file comes last and replaces a longer one. Here nothing exists
// beforehand, so a receiver that creates its file on the first byte of the body would leave none.
TEST_P(EachType, AnEmptyFileIsCreated) {
    write_file(original, "");
    start(GetParam());
    EXPECT_THAT(receiver->awaitEnd(), ElementsAre("completed"));
    EXPECT_TRUE(std::filesystem::exists(copy));
}

TEST_P(EachType, TimersTickMeanwhile) {
    write_file(original, noise(largeSize));
    start(GetParam());
    const auto ticks = jxfMake<jxf_fixture::EventRecorder>();
    const auto timer = jxfMake<JXFTimer>(ticks, "tick", true);
    timer->setIntervalSeconds(0.001);
    timer->start();
    // Each report moves the clock by the timer's whole interval of one millisecond, so a tick
    // falls due with every piece received. The hook is set after start, which for a relay means
    // that the download alone is measured.
    receiver->onProgress = [] {
        JXFClock::advance(1ms);
        JXFClock::untilNextTimer();
    };
    int ticksMeanwhile = 0;
    // The comparison adds 1 while the receiver has no ending and 0 afterwards. Ticks that were
    // held back until the transfer was over therefore don't count. The lambda refers to a local
    // variable, and the timer is stopped before that goes away.
    ticks->onEvent = [&](const JXFEvent&) { ticksMeanwhile += receiver->endings.empty(); };
    receiver->awaitEnd();
    timer->stop();
    EXPECT_GE(ticksMeanwhile, 2);
}

// On Linux, writing to /dev/full fails as if the disk had no space left. The small file can arrive
// in one piece, so that its failure shows at the very end, while the large one fails with most of
// its body still to come.
TEST_P(EachType, AFullDiskIsAFailure) {
    copy = "/dev/full";
    for (const std::size_t size : {100ul, largeSize}) {
        write_file(original, noise(size));
        start(GetParam());
        EXPECT_EQ(receiver->awaitEnd().at(0), "failed");
        // A sender learns of it only from a receiver that takes the upload itself.
        if (const std::string ending = sender->awaitEnd().at(0); GetParam() == DATAXFER_DIRECT_POST) {
            EXPECT_EQ(ending, "failed");
        }
    }
}

// The relay is left out because its upload is over before the download begins, so neither end
// could notice the other's cancelling.
TEST_F(DataXfer, WhenOneEndCancelsInMidBodyTheOtherFails) {
    write_file(original, noise(largeSize));
    for (const DATAXFER_TYPE type : {DATAXFER_DIRECT_GET, DATAXFER_DIRECT_POST}) {
        for (const auto& [quitter, other] : {std::pair(sender, receiver), std::pair(receiver, sender)}) {
            // The hook sits on the receiver whichever end quits, since a report from there proves
            // that part of the body has arrived. It captures a plain pointer: when the receiver is
            // the quitter, a shared one stored in its own hook would keep it alive for good.
            receiver->onProgress = [side = quitter.get()] { side->engine->Cancel(side->channel); };
            start(type);
            other->awaitEnd();
            advance(21s);
            // Which of the two lists appears depends on the role: the end that serves reports
            // "failed", and the end that made the request adds "error" to it.
            EXPECT_THAT(other->endings, AnyOf(ElementsAre("failed"), ElementsAre("failed", "error"))) << type;
            EXPECT_THAT(quitter->endings, IsEmpty());
            EXPECT_FALSE(quitter->engine->GetXferChannel(quitter->channel));
        }
    }
}

TEST_F(DataXfer, OnlyAWholeAnswerOfStatus200IsAFile) {
    // The one answer that succeeds has to stay last, because its file remains and the rows before
    // it expect none to exist. The second announces 2147483648 bytes, one more than a signed
    // 32-bit number holds. The third breaks off after 4 of 9 bytes. The last gives no length, so
    // the closed connection marks its end.
    const struct {
        const char* answer;
        Texts endings;
        const char* stored;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\noops", {"failed", "error"}, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n", {"failed", "error"}, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf", {"failed", "error"}, ""},
        {"HTTP/1.0 200 OK\r\n\r\nuntil the end", {"completed"}, "until the end"},
    };
    for (const auto& each : cases) {
        const fake::HttpServer web([&](const auto&, auto& peer) { peer.write(each.answer); });
        receiver->get(DATAXFER_DIRECT_GET, copy, web.url());
        EXPECT_EQ(receiver->awaitEnd(), each.endings) << each.answer;
        EXPECT_EQ(read_file(copy), each.stored);
        EXPECT_EQ(std::filesystem::exists(copy), *each.stored != 0) << "a failed download leaves no file";
    }
}

TEST_F(DataXfer, OnlyAWholeFileReplacesTheOneThatWasThere) {
    const std::string earlier = noise(1000);
    // Data arrives in a separate file beside the copy, and a new file has permissions of its own.
    // Mode 0600 makes it visible if those of the replaced file aren't carried over.
    const auto private_ = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const auto prepare = [&] {
        write_file(copy, earlier);
        std::filesystem::permissions(copy, private_);
    };
    const struct {
        const char* answer;
        Texts endings;
        std::string stored;
    } downloads[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf", {"failed", "error"}, earlier},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\noops", {"failed", "error"}, earlier},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole", {"completed"}, "whole"},
    };
    for (const auto& each : downloads) {
        prepare();
        const fake::HttpServer web([&](const auto&, auto& peer) { peer.write(each.answer); });
        receiver->get(DATAXFER_DIRECT_GET, copy, web.url());
        EXPECT_EQ(receiver->awaitEnd(), each.endings) << each.answer;
        EXPECT_TRUE(read_file(copy) == each.stored) << each.answer;
        EXPECT_EQ(std::filesystem::status(copy).permissions(), private_);
        EXPECT_EQ(arriving(), "");
        receiver->engine->CloseChannel(receiver->channel);
    }

    prepare();
    // This server sends 4 of the 9 announced bytes and keeps the connection, so it is the
    // receiver's closing of the channel that ends the download, not an answer cut short.
    const fake::HttpServer slow([](const auto&, auto& peer) {
        peer.write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf");
        peer.hangsUp();
    });
    receiver->get(DATAXFER_DIRECT_GET, copy, slow.url());
    ASSERT_TRUE(runUntil([&] { return read_file(arriving()) == "half"; }));
    receiver->engine->CloseChannel(receiver->channel);
    EXPECT_TRUE(read_file(copy) == earlier) << "after a download was closed halfway";
    EXPECT_EQ(arriving(), "");

    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    {
        // The stream lives until the end of this block. Its destructor then closes the connection
        // after 3 of 100 bytes, which is what makes the upload fail below.
        const tcp_stream peer = openRequest("POST", url, "Content-Length: 100\r\n\r\nabc");
        ASSERT_TRUE(runUntil([&] { return !receiver->progress.empty(); }));
        EXPECT_TRUE(read_file(copy) == earlier) << "while an upload arrives";
    }
    EXPECT_THAT(receiver->awaitEnd(), ElementsAre("failed"));
    EXPECT_TRUE(read_file(copy) == earlier);
    EXPECT_EQ(arriving(), "");
    // The same URL still takes an upload after the broken one, so a failed attempt doesn't use up
    // the accept.
    EXPECT_EQ(curl({"--data-binary", "whole", url}), "200");
    EXPECT_EQ(read_file(copy), "whole");
    EXPECT_EQ(std::filesystem::status(copy).permissions(), private_);
}

// Renaming a finished file onto a symbolic link replaces the link and leaves its target as it was.
// The receiver therefore has to work on the file that the link names, for downloads and for
// uploads.
TEST_F(DataXfer, AFileReceivedThroughALinkReplacesTheFileThatItNamesAndKeepsTheLink) {
    const std::string linked = folder / "linked";
    write_file(linked, "earlier");
    std::filesystem::create_symlink(linked, copy);
    const struct {
        const char* answer;
        std::string stored;
    } downloads[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\noops", "earlier"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole", "whole"},
    };
    for (const auto& each : downloads) {
        const fake::HttpServer web([&](const auto&, auto& peer) { peer.write(each.answer); });
        receiver->get(DATAXFER_DIRECT_GET, copy, web.url());
        receiver->awaitEnd();
        EXPECT_EQ(read_file(linked), each.stored) << each.answer;
        receiver->engine->CloseChannel(receiver->channel);
    }
    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    EXPECT_EQ(curl({"--data-binary", "posted", url}), "200");
    EXPECT_EQ(read_file(linked), "posted");
    EXPECT_TRUE(std::filesystem::is_symlink(copy));
    // The two entries are the link and the file it names. A third would be a part file left behind
    // under whichever name it was given.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "nothing left beside";
}

TEST_F(DataXfer, APipeIsNoPlaceToReceiveOrSendAFileFrom) {
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fake::HttpServer web(
        [](const auto&, auto& peer) { peer.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    receiver->get(DATAXFER_DIRECT_GET, pipe, web.url());
    EXPECT_EQ(receiver->error, Errors::FND_fileNotWritable);

    const std::string url = receiver->get(DATAXFER_DIRECT_POST, pipe);
    // The engine hands out a URL even for a pipe, and the refusal shows when the upload comes:
    // curl gets no answer, hence "000". The body is short so that a write into the pipe couldn't
    // fail for want of room.
    EXPECT_EQ(curl({"--data-binary", "small enough for the pipe", url}), "000");
    EXPECT_THAT(receiver->awaitEnd(), ElementsAre("failed"));

    // Without the check, each of these would hold the run loop until someone wrote into the pipe.
    EXPECT_EQ(curl({"-o", copy, sender->send(DATAXFER_DIRECT_GET, pipe)}), "404");
    for (const DATAXFER_TYPE type : {DATAXFER_DIRECT_POST, DATAXFER_RELAY}) {
        sender->send(type, pipe, web.url());
        EXPECT_EQ(sender->error, Errors::FND_fileNotFound) << type;
    }
}

// The copy is a plain file when the transfer begins and a folder with something in it when the
// last byte arrives. A rename can't replace such a folder, so the transfer has to fail, drop its
// part file and leave the contents alone.
TEST_F(DataXfer, AFileThatArrivesWholeLeavesAFolderThatHasTakenItsPlaceAlone) {
    const auto becomeFolder = [&] {
        std::filesystem::remove(copy);
        std::filesystem::create_directory(copy);
        write_file(copy + "/kept", "kept");
    };
    std::promise<void> rest;
    // The handler waits here until the test lets the remaining 5 of 9 bytes go. It holds a shared
    // future because a plain one can't be copied, and a lambda that holds it couldn't be either.
    const fake::HttpServer web([restComes = rest.get_future().share()](const auto&, auto& peer) {
        peer.write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf");
        restComes.wait();
        peer.write("whole");
    });
    write_file(copy, "earlier");
    receiver->get(DATAXFER_DIRECT_GET, copy, web.url());
    // An ASSERT would return from the test on failure, and the server, declared after the promise,
    // would be destroyed first with its handler still waiting. With EXPECT the test goes on to
    // set_value.
    EXPECT_TRUE(runUntil([&] { return read_file(arriving()) == "half"; }));
    becomeFolder();
    rest.set_value();
    EXPECT_EQ(receiver->awaitEnd(), (Texts{"failed", "error"}));
    EXPECT_EQ(read_file(copy + "/kept"), "kept");
    EXPECT_EQ(arriving(), "");
    receiver->engine->CloseChannel(receiver->channel);

    std::filesystem::remove_all(copy);
    write_file(copy, "earlier");
    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    const tcp_stream peer = openRequest("POST", url, "Content-Length: 9\r\n\r\nhalf");
    EXPECT_TRUE(runUntil([&] { return read_file(arriving()) == "half"; }));
    becomeFolder();
    peer.write("whole");
    EXPECT_TRUE(runUntil([&] { return peer.readable(0ms); }));
    // The peer has sent all that it announced, so it gets a proper answer. An upload of the wrong
    // length is hung up on instead, which curl shows as "000" in a later test.
    EXPECT_THAT(peer.read_some(), testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_THAT(receiver->awaitEnd(), ElementsAre("failed"));
    EXPECT_EQ(read_file(copy + "/kept"), "kept");
    EXPECT_EQ(arriving(), "");
}

// The server sends 5 of the 10 announced bytes as one chunk and leaves the body open. The peer in
// between then goes silent, keeps sending or cuts the connection. In the endless case one more
// chunk of 5 reaches the announced size, and the next would pass it.
TEST_F(DataXfer, ADownloadThatStallsRunsOnOrBreaksOffFailsInTimeAndLeavesNothing) {
    constexpr unsigned announced = 10;
    const fake::HttpServer web([](const auto&, auto& peer) {
        peer.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
        peer.hangsUp();
    });
    const struct {
        const char* name;
        std::function<void(fake::MisbehavingPeer&)> misbehave;
        // Silence is the one case that needs the clock: it ends after 20 seconds with "error"
        // alone. The other two are noticed from the connection itself and wait 0 seconds.
        std::chrono::seconds wait;
        Texts endings;
    } cases[] = {
        {"silent", [](auto& peer) { peer.goSilent(); }, 20s, {"error"}},
        {"endless", [](auto& peer) { peer.flood("5\r\nxxxxx\r\n"); }, 0s, {"failed", "error"}},
        {"cut", [](auto& peer) { peer.cut(0); }, 0s, {"failed", "error"}},
    };
    receiver->announcedSize = announced;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        fake::MisbehavingPeer peer({.server = web.where()});
        receiver->get(DATAXFER_DIRECT_GET, copy, "http://" + peer.where().text() + "/file");
        ASSERT_TRUE(runUntil([&] { return read_file(arriving()) == "hello"; }));
        // The name is kept because arriving() gives an empty string as soon as the part file is
        // gone, while the loop below still wants to measure it.
        const std::string part = arriving();
        each.misbehave(peer);
        advance(each.wait);
        std::uintmax_t largest = 0;
        EXPECT_TRUE(runUntil([&] {
            std::error_code missing;
            largest = std::max(largest, std::filesystem::file_size(part, missing) * !missing);
            return !receiver->endings.empty();
        }));
        EXPECT_EQ(receiver->endings, each.endings);
        EXPECT_LE(largest, announced) << "nothing past the announced size reaches the disk";
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_EQ(arriving(), "");
        EXPECT_TRUE(runUntil([&] { return peer.open() == 0; }));
        receiver->engine->CloseChannel(receiver->channel);
    }
}

TEST_F(DataXfer, ADownloadThatEndsShortOfTheSizeThatTheFileWasGivenIsNoFile) {
    receiver->announcedSize = 10;
    // Each answer is complete by the rules of HTTP: one ends with the connection, one by its
    // Content-Length and one by its final chunk. Only the comparison of 5 bytes received with 10
    // announced can tell that the file is short.
    for (const char* answer : {"HTTP/1.0 200 OK\r\n\r\nhello", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
                               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}) {
        const fake::HttpServer web([&](const auto&, auto& peer) { peer.write(answer); });
        receiver->get(DATAXFER_DIRECT_GET, copy, web.url("/file"));
        EXPECT_THAT(receiver->awaitEnd(), ElementsAre("failed", "error")) << answer;
        EXPECT_FALSE(std::filesystem::exists(copy)) << answer;
        EXPECT_EQ(arriving(), "");
        receiver->engine->CloseChannel(receiver->channel);
    }
}

TEST_F(DataXfer, AnUploadIntoAnAcceptIsOfTheSizeThatTheAcceptedFileWasGiven) {
    receiver->announcedSize = 10;
    // The length that fits comes last, since its file stays in place and the rows before it expect
    // no copy. Two uploads are too long and two too short, one of them empty, and none gets an
    // answer.
    const struct {
        std::size_t length;
        const char* status;
        Texts endings;
    } uploads[] = {{11, "000", {"failed"}},
                   {1'000'000, "000", {"failed"}},
                   {9, "000", {"failed"}},
                   {0, "000", {"failed"}},
                   {10, "200", {"completed"}}};
    for (const auto& [length, status, endings] : uploads) {
        write_file(original, noise(length));
        const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
        EXPECT_EQ(curl({"--data-binary", '@' + original, url}), status) << length;
        EXPECT_EQ(receiver->awaitEnd(), endings) << length;
        EXPECT_EQ(std::filesystem::exists(copy), length == 10) << length;
        EXPECT_EQ(arriving(), "");
        receiver->engine->CloseChannel(receiver->channel);
    }
}

TEST_F(DataXfer, OnlySilenceEndsATransferOfUnknownLength) {
    // The test plays the server itself, so that it decides when each single byte is sent relative
    // to the clock.
    const test_support::tcp_listener web;
    receiver->get(DATAXFER_DIRECT_GET, copy, "http://" + web.local().text() + "/");
    ASSERT_TRUE(runUntil([&] { return web.readable(0ms); }));
    const tcp_stream stream = web.accept();
    stream.write("HTTP/1.0 200 OK\r\n\r\n");
    // Each byte has to start the count of 20 seconds anew. The pauses add up to 42 seconds without
    // an ending, but no more than 14 have passed since the last byte. The 6 seconds after the loop
    // complete the 20.
    for (const char* sofar : {"x", "xx", "xxx"}) {
        stream.write("x");
        ASSERT_TRUE(runUntil([&] { return read_file(arriving()) == sofar; }));
        advance(14s);
    }
    EXPECT_THAT(receiver->endings, IsEmpty());
    advance(6s);
    EXPECT_THAT(receiver->endings, ElementsAre("error"));
    advance(60s);
    EXPECT_THAT(receiver->endings, ElementsAre("error"));
}

TEST_F(DataXfer, TheServingSideHangsUpOnAPeerThatMovesNothingForThirtySeconds) {
    for (const std::string body : {"", "abc"}) {
        SCOPED_TRACE(body);
        const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
        const tcp_stream peer = openRequest("POST", url, "Content-Length: 100\r\n\r\n" + body);
        // With an empty body the text of the part file can't show that the request has arrived, so
        // its existence is checked too. The clock may move only after that, or the silence would
        // be counted from an earlier moment.
        ASSERT_TRUE(runUntil([&] { return !arriving().empty() && read_file(arriving()) == body; }));
        advance(29s);
        EXPECT_FALSE(peer.readable(0ms));
        advance(1s);
        ASSERT_TRUE(runUntil([&] { return peer.readable(0ms); }));
        // Readable with nothing to read means that the other side has closed the connection, here
        // without sending a status line.
        EXPECT_EQ(peer.read_some(), "");
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_EQ(arriving(), "");
        EXPECT_THAT(receiver->endings, Not(IsEmpty()));
        receiver->engine->CloseChannel(receiver->channel);
    }
}

// At the check after 29 seconds the request is 39 seconds old, so a limit counted from its header
// would have struck already. The connection goes one second later, 30 seconds after "abc".
TEST_F(DataXfer, TheServingSideCountsThePeersSilenceFromItsLastByte) {
    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    const tcp_stream peer = openRequest("POST", url, "Content-Length: 100\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return !arriving().empty(); }));
    advance(10s);
    ASSERT_TRUE(peer.write("abc"));
    ASSERT_TRUE(runUntil([&] { return read_file(arriving()) == "abc"; }));
    advance(29s);
    EXPECT_FALSE(peer.readable(0ms));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return peer.readable(0ms); }));
    EXPECT_EQ(peer.read_some(), "");
    receiver->engine->CloseChannel(receiver->channel);
}

TEST_F(DataXfer, CurlMayFetchAShareTwiceIfItKnowsTheKey) {
    write_file(original, noise(100'000));
    const std::string url = sender->send(DATAXFER_DIRECT_GET, original);
    // Every byte of the UTF-8 name is escaped on its own, so the ï becomes %c3%af. The percent
    // sign of "%41" becomes %25, giving %2541, which unescapes to the name as it stands on disk.
    EXPECT_THAT(url, EndsWith(".100%25%20na%c3%afve%20%d1%84%d0%b0%d0%b9%d0%bb%20%2541.bin"));
    std::string guess = url;
    guess[guess.find(".100%25") - 1] = 'x';
    EXPECT_EQ(curl({"-o", copy, guess}), "404");
    EXPECT_EQ(curl({"-o", copy, url + "%00junk"}), "000");
    // Posting to a share gets no answer, and neither this nor the two requests before it may count
    // as a use: the two fetches below still have to succeed.
    EXPECT_EQ(curl({"-o", copy, "--data", "overwritten", url}), "000");
    EXPECT_THAT(sender->endings, IsEmpty());

    for (int use = 0; use < 2; ++use) {
        EXPECT_EQ(curl({"-o", copy, url}), "200");
        EXPECT_TRUE(read_file(copy) == noise(100'000));
    }
    EXPECT_EQ(curl({"-o", copy, url}), "404");
    // curl stores the page of an error answer like any other body, so the copy now holds the text
    // of the 404.
    EXPECT_THAT(read_file(copy), HasSubstr("<H1>Not Found</H1>"));
    EXPECT_THAT(sender->endings, ElementsAre("completed", "completed"));

    // The same name within the same second is another share. With the last one, the listener goes.
    EXPECT_NE(sender->send(DATAXFER_DIRECT_GET, original), url);
    sender->engine->Shutdown();
    EXPECT_EQ(curl({"-o", copy, url}), "000");
}

TEST_F(DataXfer, OutOfDescriptorsTheServerWaitsForThemAndThenTakesTheConnectionThatWaited) {
    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    // A first peer is served at once. Its way through the server also lets the sanitizers learn the types on it, which
    // they could not check out of descriptors.
    tcp_stream first = openRequest("GET", url.substr(0, url.rfind('/')) + "/nothing", "Host: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return first.readable(0ms); }));
    EXPECT_THAT(first.read_some(), testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
    std::optional<tcp_stream> waiting;
    {
        test_support::descriptors_used_up used;
        // The one descriptor goes to the client socket opened next. The system completes that
        // connection before the server accepts it, so the request can be written although the
        // server has no descriptor left to take it with.
        used.give_one_back();
        waiting = openRequest("POST", url, "Content-Length: 5\r\n\r\nhello");
        // It tries, fails and waits: a run loop that tried again at once would take the processor the whole time.
        const double before = test_support::processor_seconds();
        // This measures real time with the steady clock. The clock that advance moves stands still
        // meanwhile, so the server's pause before its next attempt isn't over yet.
        const auto end = std::chrono::steady_clock::now() + 500ms;
        (void)jxf_fixture::pumpUntil([&] { return std::chrono::steady_clock::now() > end; });
        EXPECT_LT(test_support::processor_seconds() - before, 0.1);
        EXPECT_TRUE(receiver->endings.empty());
    }
    // The block has given the descriptors back, and a second on the clock lets the server try
    // again. The stream was declared outside the block so that it still exists to read the answer.
    advance(1s);
    EXPECT_THAT(receiver->awaitEnd(), ElementsAre("completed"));
    EXPECT_THAT(waiting->read_some(), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(read_file(copy), "hello");
}

TEST_F(DataXfer, TheServerHoldsAtMost64ConnectionsAtOnce) {
    write_file(original, "content");
    const std::string url = sender->send(DATAXFER_DIRECT_GET, original);
    std::vector<tcp_stream> idle(64);
    // These requests lack the blank line that ends a header, so the server can't answer them and
    // each one keeps its connection. The 65th is complete, which shows that it is turned away for
    // want of room and not for its form.
    for (tcp_stream& stream : idle) stream = openRequest("GET", url, "");
    const tcp_stream refused = openRequest("GET", url, "\r\n");
    const auto hungUp = [](const tcp_stream& stream) { return stream.readable(0ms); };
    ASSERT_TRUE(runUntil([&] { return refused.readable(0ms); }));
    EXPECT_EQ(refused.read_some(), "");
    EXPECT_TRUE(std::none_of(idle.begin(), idle.end(), hungUp));

    // Once the server has hung up on the silent ones, there is room again.
    advance(30s);
    ASSERT_TRUE(runUntil([&] { return std::all_of(idle.begin(), idle.end(), hungUp); }));
    EXPECT_EQ(curl({"-o", copy, url}), "200");
    EXPECT_EQ(read_file(copy), "content");
}

TEST_F(DataXfer, TheServerAnswersMethodsThatItDoesNotServeWith501) {
    write_file(original, "content");
    const std::string url = sender->send(DATAXFER_DIRECT_GET, original);
    const test_support::command_line cases[] = {
        {"-X", "DELETE"}, {"-X", "OPTIONS"}, {"-X", "PUT", "--data", "body"}, {"-0", "-X", "delete"}};
    for (test_support::command_line arguments : cases) {
        // With -i and without -o, the output is the header, the page and the status code in one
        // string. That is why the checks look at its start, its middle and its end.
        arguments.insert(arguments.end(), {"-i", url});
        const std::string answer = curl(arguments);
        const std::string version = arguments.front() == "-0" ? "1.0" : "1.1";
        EXPECT_THAT(answer, testing::StartsWith("HTTP/" + version + " 501 Not Implemented\r\n")) << answer;
        EXPECT_THAT(answer, HasSubstr("<H1>Not Implemented</H1>"));
        EXPECT_THAT(answer, EndsWith("501"));
    }
    EXPECT_THAT(sender->endings, IsEmpty());
    EXPECT_EQ(curl({"-o", copy, url}), "200");
}

TEST_F(DataXfer, CurlMayPostTwice) {
    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    // The second upload is far shorter than the first, so the comparison also shows that nothing
    // of the 100,000 bytes is left behind the 5.
    for (const std::size_t size : {100'000ul, 5ul}) {
        write_file(original, noise(size));
        EXPECT_EQ(curl({"--data-binary", '@' + original, url}), "200");
        EXPECT_TRUE(read_file(copy) == noise(size));
    }
    EXPECT_EQ(curl({"--data", "a third", url}), "000");
    EXPECT_EQ(read_file(copy), noise(5));
    EXPECT_THAT(receiver->endings, ElementsAre("completed", "completed"));
}

TEST_F(DataXfer, AShareServesOneRequestAtATimeAndStartsAfreshAfterABrokenOne) {
    write_file(original, noise(largeSize));
    const std::string url = sender->send(DATAXFER_DIRECT_GET, original);
    // This client reads nothing. The file is larger than the connection's buffers, so sending it
    // can't finish, and the share stays busy until the stream is closed below.
    tcp_stream first = openRequest("GET", url, "\r\n");
    ASSERT_TRUE(runUntil([&] { return !sender->progress.empty(); }));
    EXPECT_EQ(curl({"-o", copy, url}), "404");

    first.reset();
    EXPECT_THAT(sender->awaitEnd(), ElementsAre("failed"));
    EXPECT_EQ(curl({"-o", copy, url}), "200");
    EXPECT_TRUE(read_file(copy) == noise(largeSize));
}

TEST_F(DataXfer, TheServerHangsUpOnMalformedRequests) {
    const std::string url = receiver->get(DATAXFER_DIRECT_POST, copy);
    // The three are a negative length, a header line without a colon, and 17,000 bytes that never
    // end their line. The last has to be refused for its size, since waiting for its end would
    // keep the server collecting.
    for (const std::string& rest : Texts{"Content-Length: -1\r\n\r\n", "no colon\r\n\r\n", std::string(17'000, 'x')}) {
        const tcp_stream stream = openRequest("POST", url, rest);
        ASSERT_TRUE(runUntil([&] { return stream.readable(0ms); }));
        EXPECT_EQ(stream.read_some(), "");
    }
    EXPECT_THAT(receiver->endings, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(DataXfer, LoginCookiesGoOnlyToTheRelay) {
    useRelay();
    const JXFStringPtr url = sender->engine->generateRelayServerUrl(text("a b"), text("c&d"), text("t/1"));
    // Left as it is, the "&" in "c&d" would end the recver parameter after "c".
    EXPECT_EQ(show(url), "http://127.0.0.9/relay?token=t%2f1&sender=a%20b&recver=c%26d");

    const std::string cookies = std::string("T=") + Client::tCookie + "; O=" + Client::oCookie;
    const std::tuple<DATAXFER_TYPE, std::string, std::string> cases[] = {
        {DATAXFER_RELAY, show(url), cookies},
        {DATAXFER_RELAY, "http://127.0.0.9:8080/relay?token=1", cookies},
        {DATAXFER_RELAY, "http://127.0.0.90/relay?token=1", ""},
        {DATAXFER_DIRECT_GET, show(url), ""},
    };
    for (const auto& [type, target, expected] : cases) {
        receiver->get(type, copy, target);
        EXPECT_THAT(receiver->awaitEnd(), ElementsAre("failed", "error"));
        EXPECT_EQ(relay.requests().back().header("cookie"), expected) << target;
    }
}

TEST_F(DataXfer, WhatCannotBeMovedIsRefusedAtOnce) {
    const auto log = LogRecorder::attach();
    const std::string url = "http://127.0.0.9/relay?token=secret-token";
    for (const DATAXFER_TYPE type : {DATAXFER_DIRECT_GET, DATAXFER_DIRECT_POST, DATAXFER_RELAY}) {
        sender->send(type, folder / "missing", url);
        EXPECT_EQ(sender->error, Errors::FND_fileNotFound);

        write_file(original, "");
        // Resizing gives the file 2147483648 bytes, one more than a signed 32-bit number can hold,
        // without writing them.
        std::filesystem::resize_file(original, 1ul << 31);
        sender->send(type, original, url);
        EXPECT_EQ(sender->error, Errors::FND_commonArithmeticOverflow);
        EXPECT_FALSE(sender->engine->GetXferChannel(sender->channel));
    }
    receiver->get(DATAXFER_RELAY, folder.path(), url);
    EXPECT_EQ(receiver->error, Errors::FND_fileNotWritable);
    receiver->get(static_cast<DATAXFER_TYPE>(4), copy, url);
    EXPECT_EQ(receiver->error, Errors::FND_commonInvalidParameter);

    write_file(copy, "kept");
    // A URL without a scheme is refused before the existing copy is touched. The log may name it
    // up to the question mark, but the token behind that has to stay out.
    receiver->get(DATAXFER_RELAY, copy, "relay?token=secret-token");
    EXPECT_TRUE(receiver->error.failed());
    EXPECT_EQ(read_file(copy), "kept");
    EXPECT_THAT(log->text(), HasSubstr("couldn't parse the given url string - 'relay'"));
    EXPECT_THAT(log->text(), Not(HasSubstr("secret-token")));
}

TEST_F(DataXfer, TakesTheFirstFreePortAndFailsWithoutOne) {
    write_file(original, "content");
    const test_support::tcp_listener taken;
    const auto takenPort = static_cast<std::int16_t>(taken.local().port);
    alice.configuration->setFileSharingPorts({takenPort});
    // The engine is initialized again after each change of the port list, so that the new list is
    // the one in use.
    sender->engine->Initialize(alice.service);
    EXPECT_EQ(sender->send(DATAXFER_DIRECT_GET, original), "");
    EXPECT_TRUE(sender->error.failed());

    const test_support::reserved_port free;
    alice.configuration->setFileSharingPorts({takenPort, static_cast<std::int16_t>(free.local().port)});
    sender->engine->Initialize(alice.service);
    EXPECT_THAT(sender->send(DATAXFER_DIRECT_GET, original), HasSubstr("//" + free.local().text() + "/Palaver.alice."));

    // The share that found no port is still registered, so the listener outlives the last channel.
    sender->engine->CloseChannel(sender->channel);
    EXPECT_TRUE(tcp_stream::connect(free.local()));
}

TEST_F(DataXfer, TheTypeFollowsThePeerConnectionWhichAskingForItOffers) {
    // The ports are used crosswise: each client listens on its own and connects to the one on
    // which the other listens.
    const test_support::reserved_port alicesPort, bobsPort;
    const auto allowDirect = [](Client& client, const auto& listening, const auto& peers) {
        client.configuration->setP2PListeningPort(static_cast<std::int16_t>(listening.local().port));
        client.configuration->setP2PConnectionPort(static_cast<std::int16_t>(peers.local().port));
        client.add<VKTPBuddyManagementModule>();
        client.add<VKTPPresenceModule>();
        auto module = client.add<VKTPP2PModule>();
        client.logOn();
        return module;
    };
    server.befriend("alice", "bob");
    const auto alices = allowDirect(alice, alicesPort, bobsPort);
    const auto bobs = allowDirect(bob, bobsPort, alicesPort);
    settle(alice);
    const auto typeFor = [](const TransferSide& side, const char* local, const char* peer,
                            DATAXFER_DIRECTION direction) {
        DATAXFER_TYPE type{};
        side.engine->GetXferType(user(local), user(peer), direction, type);
        return type;
    };
    // The first question is answered with the relay because there is no connection between the two
    // yet. Asking also sets off the offer whose outcome the loop below waits for, so this line
    // can't be dropped as a mere check.
    EXPECT_EQ(typeFor(*sender, "alice", "bob", DATAXFER_SEND), DATAXFER_RELAY);

    // Bob answers the offer by connecting, so his is the side that makes the requests.
    ASSERT_TRUE(runUntil([&] {
        return alices->getConnectionType(user("bob")) == VKTPP2PModule::openedByPeer &&
               bobs->getConnectionType(user("alice")) == VKTPP2PModule::openedLocally;
    }));
    // Bob makes the requests, so a file from alice to him is one that he gets, and a file from him
    // to her is one that he posts. Both clients have to give the same answer for the same
    // direction of travel, or both would wait or both would ask.
    EXPECT_EQ(typeFor(*sender, "alice", "bob", DATAXFER_SEND), DATAXFER_DIRECT_GET);
    EXPECT_EQ(typeFor(*receiver, "bob", "alice", DATAXFER_RECEIVE), DATAXFER_DIRECT_GET);
    EXPECT_EQ(typeFor(*receiver, "bob", "alice", DATAXFER_SEND), DATAXFER_DIRECT_POST);
    EXPECT_EQ(typeFor(*sender, "alice", "bob", DATAXFER_RECEIVE), DATAXFER_DIRECT_POST);
}

}  // namespace
