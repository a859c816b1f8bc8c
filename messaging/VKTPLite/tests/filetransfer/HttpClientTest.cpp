/*
 * Runs an HTTP client against a real nginx, a real tinyproxy and small servers that misbehave on
 * purpose, and compares what its observer hears with short texts. Requests are queued and answered
 * later, so a test queues them, waits for a number of outcomes and checks these in order. Taking
 * the outcomes empties the list, so the next wait sees only newer ones. A request that is refused
 * on the spot returns 0 and leaves no outcome.
 */
#include "vktp/filetransfer/JXFHTTPClient.h"

#include <algorithm>
#include <filesystem>

#include "fake_http/HttpServer.h"
#include "fixture/Messaging.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "test_support/stock_servers.h"

namespace {

using fake::HttpRequest;
using test_support::read_file;
using testing::ElementsAre;

// Writes callbacks down as texts such as "ok 200 first" or "failed 404". Progress stays out of the
// list, as the number of its calls would upset the counts that await relies on.
struct Outcomes : JXFHTTPClientObserver {
    void OnConnected() override { calls.push_back("connected"); }
    void OnDisconnected() override { calls.push_back("disconnected"); }
    void OnTransferProgress(unsigned, JXFHTTPMessageExchangeStatus status, unsigned, unsigned total) override {
        if (status == HTTP_MES_RECEIVING) announcedSize = total;
    }
    void OnResponseReceived(bool succeeded, JXFSharedPtr<JXFHTTPResponse> response) override {
        // The response is read on failure too, so it must not be null even then; without a whole
        // answer the text is "failed 0".
        std::string call = (succeeded ? "ok " : "failed ") + std::to_string(response->GetResponseCode());
        // Only a body held in memory is shown. An empty one gives "ok 200 " with a blank at the
        // end, a body that went to a file gives "ok 200" without it.
        if (const auto body = response->GetContent().dynamicCast<JXFBufferDataSource>(); body && succeeded)
            call.append(" ").append(body->GetBuffer(), body->GetSize());
        calls.push_back(call);
        via = show(response->GetHeaderValue(text("Via")));
    }

    // Takes all texts so far, even beyond count, so a surplus callback makes the comparison fail.
    // If the wait runs out, the failure is noted and what there is gets returned.
    Texts await(std::size_t count) {
        EXPECT_TRUE(runUntil([&] { return calls.size() >= count; }));
        return std::exchange(calls, {});
    }

    Texts calls;
    unsigned announcedSize = 0;
    std::string via;
};

class SmallHttpClient : public testing::Test {
protected:
    SmallHttpClient() {
        client->SetDefaultObserver(outcomes);
        test_support::write_file(nginx.root() + "/a", "first");
        test_support::write_file(nginx.root() + "/b", "second");
    }

    std::string url(const std::string& path) const { return "http://" + nginx.where().text() + path; }
    /// The names of the files that the server has.
    Texts stored() const {
        Texts names;
        for (const auto& entry : std::filesystem::directory_iterator(nginx.root()))
            names.push_back(entry.path().filename());
        // A directory is listed in no particular order.
        std::ranges::sort(names);
        return names;
    }
    // Passes the whole URL as the target with an empty host; tests that call Get themselves give
    // host, path and port apart.
    unsigned get(const std::string& target, unsigned id = 0) { return client->Get(noHost, text(target), {}, id, {}); }

    // Declared first, so it is destroyed last, after the client and the cache.
    Library library;
    const test_support::nginx nginx;
    const JXFStringPtr noHost = text("");
    const JXFSharedPtr<JXFDataSourceCache> cache = jxfMake<JXFDataSourceCache>();
    const JXFSharedPtr<JXFHTTPClient> client = jxfMake<JXFHTTPClient>(cache);
    const JXFSharedPtr<Outcomes> outcomes = jxfMake<Outcomes>();
};

TEST_F(SmallHttpClient, TakesAURLApartIntoHostPortAndPath) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://h:8080/x?q=1", "h 8080 /x?q=1"},
        {"ftp://h/", "h 80 /"},
        {"http://h:81", "refused"},
        {"http://[::1]:8080/x", "::1 8080 /x"},
        {"http://[::1]/x", "::1 80 /x"},
        {"http://[::1/x", "refused"},
        {"http://[::1]x/y", "refused"},
        {"http://[10.0.0.1:80]:8080/x", "refused"},
        {"http://[::1]:81]/x", "refused"},
        {"http://[::1]:80:90/x", "refused"},
        {"http://h:80junk/x", "refused"},
        {"http://h:+81/x", "refused"},
        {"http://u:p@h:81/x", "refused"},
        {"http://u@h:81/x", "refused"},
        {"http://h?q=1/x", "refused"},
        {"http://h#f/x", "refused"},
        {"http://h/x?u@h#f", "h 80 /x?u@h#f"},
        {"http://h:/x", "h 80 /x"},
    };
    for (const auto& [url, expected] : cases) {
        JXFStringPtr host;
        JXFStringPtr path;
        std::uint16_t port = 0;
        const bool parsed = JXFHTTPClient::ParseURL(text(url), host, port, path);
        EXPECT_EQ(parsed ? show(host) + ' ' + std::to_string(port) + ' ' + show(path) : "refused", expected) << url;
    }
}

TEST_F(SmallHttpClient, RefusesATargetThatIsNotOneWordOfAscii) {
    using namespace std::string_literals;
    const fake::HttpServer web([](const HttpRequest& request, auto& peer) { peer.respond(200, request.target); });
    for (const std::string& path : {"/a b"s, "/a\tb"s, "/\u00fc"s, "/a\x01"s, "/a\x7f"s, ""s}) {
        EXPECT_EQ(client->Get(text(web.where().address), text(path), {}, 0, {}, web.where().port), 0u) << path;
        EXPECT_EQ(get(web.url(path)), 0u) << path;
    }
    get(web.url("/a%20b"));
    EXPECT_THAT(outcomes->await(1), ElementsAre("ok 200 /a%20b"));
    // None of the refused targets reached the server.
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(SmallHttpClient, NoFailureHoldsUpTheQueue) {
    const test_support::reserved_port nobody;
    // Announces nine bytes and sends none of them.
    const fake::HttpServer rude(
        [](const auto&, auto& peer) { peer.write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n"); });
    client->Disconnect();
    EXPECT_EQ(get("no url"), 0u);
    // In turn: an answer of 404, a port where nobody listens, a body cut short, and a path of
    // 17,001 characters, which fails without a status.
    for (const std::string& target :
         {url("/missing"), "http://" + nobody.local().text() + "/", rude.url(), url('/' + std::string(17'000, 'x'))})
        get(target);
    client->Head(noHost, text(url("/b")), {}, 0, {});
    get(url("/a"));
    // Six outcomes for six queued requests; "no url" has none. The HEAD succeeds with an empty
    // body, hence the blank after its 200.
    EXPECT_THAT(outcomes->await(6),
                ElementsAre("failed 404", "failed 0", "failed 0", "failed 0", "ok 200 ", "ok 200 first"));
}

TEST_F(SmallHttpClient, ABodyWithoutLengthOrChunksLastsUntilTheServerCloses) {
    for (const char* version : {"1.0", "1.1"}) {
        const fake::HttpServer web([&](const auto&, auto& peer) {
            peer.write("HTTP/" + std::string(version) + " 200 OK\r\nServer: fake\r\n\r\nhel");
            peer.write("lo");
        });
        get(web.url("/f"));
        EXPECT_THAT(outcomes->await(1), ElementsAre("ok 200 hello")) << version;
    }
}

TEST_F(SmallHttpClient, ATargetFileIsReplacedOnlyByAWholeBodyOfTheSizeThatItWasGiven) {
    const std::string copy = nginx.root() + "/copy";
    // The target is given 10 bytes. Bodies of 11 and of 9 fail in each framing: by length, by
    // chunks (such as 6 + 5) and by close. These keep their status of 200, while 5 bytes of 10
    // announced end as "failed 0".
    const struct {
        std::string answer;
        const char* outcome;
    } cases[] = {
        {"Content-Length: 11\r\n\r\n" + std::string(11, 'x'), "failed 200"},
        {"Transfer-Encoding: chunked\r\n\r\n6\r\nxxxxxx\r\n5\r\nxxxxx\r\n0\r\n\r\n", "failed 200"},
        {"\r\n" + std::string(11, 'x'), "failed 200"},
        {"\r\n" + std::string(9, 'x'), "failed 200"},
        {"Content-Length: 9\r\n\r\n" + std::string(9, 'x'), "failed 200"},
        {"Transfer-Encoding: chunked\r\n\r\n9\r\nxxxxxxxxx\r\n0\r\n\r\n", "failed 200"},
        {"Content-Length: 10\r\n\r\n" + std::string(5, 'x'), "failed 0"},
        {"Content-Length: 10\r\n\r\n" + std::string(10, 'x'), "ok 200"},
    };
    for (const auto& each : cases) {
        const fake::HttpServer web([&](const auto&, auto& peer) { peer.write("HTTP/1.1 200 OK\r\n" + each.answer); });
        test_support::write_file(copy, "what was there");
        const auto target = jxfMake<JXFFileDataSource>(text(copy));
        target->SetSize(10);
        get(web.url("/f"), cache->InsertNewSourceAndTarget({}, target));
        EXPECT_THAT(outcomes->await(1), ElementsAre(each.outcome)) << each.answer;
        // A refused body leaves the file as it was.
        EXPECT_EQ(read_file(copy), *each.outcome == 'o' ? std::string(10, 'x') : "what was there") << each.answer;
        EXPECT_THAT(stored(), ElementsAre("a", "b", "copy")) << each.answer;
    }
}

TEST_F(SmallHttpClient, DisconnectEndsOnlyTheRequestInFlightAndTheOthersGoOut) {
    const fake::HttpServer web([](const HttpRequest& request, auto& peer) {
        if (request.target == "/held")
            peer.hangsUp();
        else
            peer.respond(200, request.target);
    });
    const JXFStringPtr host = text(web.where().address);
    const auto queue = [&](const char* path) { client->Get(host, text(path), {}, 0, {}, web.where().port); };

    // Once before anything has gone out, and once with a request in flight.
    ASSERT_TRUE(client->Connect(host, web.where().port));
    queue("/1");
    queue("/2");
    // The connection is not up yet, so nothing is in flight: both requests survive and no
    // "connected" is reported.
    client->Disconnect();
    EXPECT_THAT(outcomes->await(2), ElementsAre("ok 200 /1", "ok 200 /2"));

    ASSERT_TRUE(client->Connect(host, web.where().port));
    queue("/held");
    queue("/3");
    // /held is the third request at the server, after /1 and /2. Only once it is there does
    // Disconnect meet a request in flight.
    ASSERT_TRUE(runUntil([&] { return web.requests().size() == 3; }));
    client->Disconnect();
    EXPECT_THAT(outcomes->await(3), ElementsAre("connected", "failed 0", "ok 200 /3"));

    Texts seen;
    for (const HttpRequest& request : web.requests())
        seen.push_back(request.target + ' ' + request.header("connection"));
    // Only /held went out on the connection that was asked for, so it has no Connection field; the
    // others ask the server to close.
    EXPECT_THAT(seen, ElementsAre("/1 close", "/2 close", "/held ", "/3 close"));
}

TEST_F(SmallHttpClient, ARequestThatHearsNothingForThirtySecondsFailsAndTheNextGoesOut) {
    const fake::MisbehavingPeer silent({});
    get("http://" + silent.where().text() + "/");
    get(url("/a"));
    // The request has to be out before the time is moved on, or the 29 seconds might not count
    // against it.
    ASSERT_TRUE(runUntil([&] { return !silent.received().empty(); }));
    advance(29s);
    EXPECT_THAT(outcomes->calls, testing::IsEmpty());
    advance(1s);
    EXPECT_THAT(outcomes->await(2), ElementsAre("failed 0", "ok 200 first"));
    EXPECT_TRUE(runUntil([&] { return silent.open() == 0; })) << "the silent server's connection is closed";
}

TEST_F(SmallHttpClient, KeepsAConnectionThatWasAskedFor) {
    const JXFStringPtr host = text(nginx.where().address);
    ASSERT_TRUE(client->Connect(host, nginx.where().port));
    EXPECT_FALSE(client->Connect(host, 1));
    for (const char* path : {"/a", "/missing", "/b"}) client->Get(host, text(path), {}, 0, {}, nginx.where().port);
    // "connected" comes once and "disconnected" not at all, so the 404 in the middle did not cost
    // the connection.
    EXPECT_THAT(outcomes->await(4), ElementsAre("connected", "ok 200 first", "failed 404", "ok 200 second"));

    client->Get(host, text("/a"), {}, 0, {}, nginx.where().port);
    // Here the connection is up already, so the request is in flight and ends, unlike one that is
    // queued before the connection stands.
    client->Disconnect();
    EXPECT_THAT(outcomes->await(1), ElementsAre("failed 0"));
}

TEST_F(SmallHttpClient, UploadsAndDownloadsThroughTinyproxy) {
    const test_support::tinyproxy proxy;
    client->SetProxy(text(proxy.where().address), proxy.where().port);
    const std::string content(5'000'000, 'x');
    const auto body = jxfMake<JXFBufferDataSource>(content.data(), static_cast<int>(content.size()));
    client->Put(text(nginx.where().address), text("/up/file"), body, 0, {}, nginx.where().port);
    const std::string copy = nginx.root() + "/copy";
    get(url("/up/file"), cache->InsertNewSourceAndTarget({}, jxfMake<JXFFileDataSource>(text(copy))));

    // nginx answers 201 for a new file. The second text has no blank at its end, since that body
    // went to a file.
    EXPECT_THAT(outcomes->await(2), ElementsAre("ok 201 ", "ok 200"));
    EXPECT_TRUE(read_file(copy) == content);
    EXPECT_EQ(outcomes->announcedSize, content.size());
    EXPECT_THAT(outcomes->via, testing::HasSubstr("tinyproxy"));
}

}  // namespace
