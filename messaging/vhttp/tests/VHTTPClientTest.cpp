#include <gmock/gmock.h>

#include <array>

#include "fake_http/HttpServer.h"
#include "jxf/IO/JXFStandardStreams.h"
#include "jxf/Network/JXFSOCKSConnection.h"
#include "jxf_fixture/Foundation.h"
#include "test_support/stock_servers.h"
#include "vhttp/VHTTP.h"

namespace {

using fake::HttpPeer;
using fake::HttpRequest;
using fake::HttpServer;
using jxf_fixture::EventRecorder;
using jxf_fixture::pumpUntil;
using test_support::scoped_variable;

void echo(const HttpRequest& request, HttpPeer& peer) { peer.respond(200, request.body); }

std::string pattern(std::size_t size) {
    std::string text;
    for (int number = 0; text.size() < size; ++number) text += std::to_string(number) + ' ';
    return text;
}

struct Http : testing::Test {
    Http() { configuration->setTransport(JXFTCPConnection::createNetworkConnection()); }

    JXFSharedPtr<VHTTPRequest> requestFor(const std::string& address, const char* body = nullptr) {
        const auto url = jxfMake<VHTTPURL>();
        JXFError error;
        url->parse(JXFString::make(address), error);
        auto request = jxfMake<VHTTPRequest>();
        request->setURL(url);
        if (body) {
            request->setMethod("PUT");
            request->setBody(jxfMake<JXFStringStream>(body));
        }
        return request;
    }

    JXFError start(const JXFSharedPtr<VHTTPRequest>& request) {
        JXFError error;
        events = jxfMake<EventRecorder>();
        client = jxfMake<VHTTPClient>();
        client->setConfiguration(configuration);
        client->setListener(events);
        client->connect(request->host(), request->port(), error);
        client->executeRequest(nullptr, request, error);
        return error;
    }

    /// "code body", with " !" after a broken body; or the error.
    std::string fetch(const JXFSharedPtr<VHTTPRequest>& request) {
        if (const JXFError error = start(request); error.failed()) return error.nonLocalizedError();
        if (!pumpUntil([&] { return !events->events.empty(); })) return "no answer";
        const auto data = events->events.front()->eventData();
        if (const auto failure = data.dynamicCast<JXFEventDataHolder<JXFError>>())
            return failure->data().nonLocalizedError();
        response = data.dynamicCast<VHTTPResponse>();
        return std::to_string(response->code()) + ' ' + readBody(*response->body());
    }
    std::string fetch(const std::string& address, const char* body = nullptr) {
        return fetch(requestFor(address, body));
    }

    /// Reads once for each announcement, so a missing one shows.
    static std::string readBody(JXFStream& stream) {
        std::string text;
        JXFError error;
        int count = 0;
        const auto reader = jxfMake<EventRecorder>();
        reader->onEvent = [&](const JXFEvent&) {
            std::array<char, 50'000> block;
            count = stream.read(block.data(), block.size(), error);
            text.append(block.data(), static_cast<std::size_t>(std::max(count, 0)));
        };
        stream.setListener(reader);
        reader->onEvent(JXFEvent());
        EXPECT_TRUE(pumpUntil([&] { return count < 0; }));
        return error.failed() && reader->await(JXFStream::ErrorEvent) ? text + " !" : text;
    }

    const jxf_fixture::Foundation foundation;
    const JXFSharedPtr<VHTTPConnectionConfig> configuration = jxfMake<VHTTPConnectionConfig>();
    JXFSharedPtr<VHTTPClient> client;
    JXFSharedPtr<EventRecorder> events;
    JXFSharedPtr<VHTTPResponse> response;
};

TEST_F(Http, ReadsEveryFramingAndNoticesTruncation) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n";
    std::string interim;
    for (int count = 0; count < 1000; ++count) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::pair<std::string, const char*> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "200 abc"},
        {"HTTP/1.0 200 OK\r\n\r\nuntil the end", "200 until the end"},
        {chunked + "0\r\nTrailer: 1\r\n\r\n", "200 abcde"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 Nothing\r\n\r\n", "204 "},
        {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", "302 "},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", "200 abc !"},
        {chunked, "200 abcde !"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", "200  !"},
        {interim + "HTTP/1.1 204 Nothing\r\n\r\n", "FND.0205"},
        {"HTTP/1.1 200 OK\r\nContent-Len", "FND.0205"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "FND.0205"},
        {"HTTP/1.1 200 OK\r\nEndless: " + std::string(70'000, 'x') + "\r\n\r\n", "FND.0205"},
    };
    for (const auto& [reply, expected] : cases) {
        const HttpServer server([&bytes = reply](const HttpRequest&, HttpPeer& peer) { peer.write(bytes); });
        EXPECT_EQ(fetch(server.url()), expected) << reply.substr(0, 80);
    }
    const test_support::reserved_port refusing;
    EXPECT_EQ(fetch("http://" + refusing.local().text()), "FND.0204");
}

TEST_F(Http, MovesLargeAndChunkedBodiesToAndFromNginx) {
    const test_support::nginx nginx("location /chunked/ { alias www/up/; ssi on; ssi_types *; }");
    const std::string content = pattern(20'000'000);
    const std::string site = "http://" + nginx.where().text();
    JXFError error;

    EXPECT_EQ(fetch(site + "/up/big", content.c_str()), "201 ");
    EXPECT_TRUE(fetch(site + "/up/big") == "200 " + content);
    EXPECT_EQ(response->body()->length(error), static_cast<int>(content.size()));
    EXPECT_TRUE(fetch(site + "/chunked/big") == "200 " + content);
    EXPECT_EQ(response->body()->length(error), -1);
}

TEST_F(Http, RefusesWhatWouldBreakOutOfTheHead) {
    const HttpServer server(echo);
    const auto withCookie = requestFor(server.url());
    withCookie->setHeader("Cookie", "a\r\nInjected: 1");
    EXPECT_EQ(fetch(withCookie), "FND.0002");
    EXPECT_EQ(fetch(server.url("/a\nb")), "FND.0002");
    EXPECT_EQ(fetch(server.url("/a HTTP/1.0")), "FND.0002");

    withCookie->setHeader("COOKIE", "a");
    EXPECT_EQ(fetch(withCookie), "200 ");
    ASSERT_EQ(server.requests().size(), 1U);
    using Headers = std::map<std::string, std::string>;
    EXPECT_EQ(server.requests()[0].headers, (Headers{{"cookie", "a"}, {"host", server.where().text()}}));
}

TEST_F(Http, AnEarlySuccessDoesNotHideAnUnfinishedUpload) {
    const HttpServer server([](const HttpRequest&, HttpPeer& peer) { peer.respond(200); }, {.readsBodies = false});
    EXPECT_THAT(fetch(server.url(), pattern(20'000'000).c_str()), testing::StartsWith("FND."));
}

TEST_F(Http, TrustsOnlyAKnownCertificateWithTheRightName) {
    const fake::Certificate right("localhost");
    const fake::Certificate other("127.0.0.1");
    const HttpServer server(echo, {.certificate = &right});
    const std::string port = std::to_string(server.where().port);
    const std::string content = pattern(300'000);

    {
        const scoped_variable trust("SSL_CERT_FILE", other.file());
        EXPECT_EQ(fetch("https://localhost:" + port, "secret"), "VHTTP.SecureChannelFailure");
    }
    const scoped_variable trust("SSL_CERT_FILE", right.file());
    EXPECT_EQ(fetch("https://127.0.0.1:" + port, "secret"), "VHTTP.SecureChannelFailure");
    EXPECT_THAT(server.requests(), testing::IsEmpty());

    EXPECT_TRUE(fetch("https://localhost:" + port, content.c_str()) == "200 " + content);
    configuration->setIgnoreInvalidCertificates(true);
    EXPECT_EQ(fetch("https://127.0.0.1:" + port, "anyway"), "200 anyway");
}

TEST_F(Http, GoesThroughTinyproxyWithCredentialsAlsoOverSocks) {
    const std::string longPassword(60, 'p');
    const test_support::tinyproxy proxy("alice", longPassword);
    const test_support::microsocks socksProxy;
    const fake::Certificate certificate("127.0.0.1");
    const scoped_variable trust("SSL_CERT_FILE", certificate.file());
    const HttpServer server(echo, {.certificate = &certificate});
    const std::string secureUrl = "https://" + server.where().text();
    JXFError error;

    configuration->setProxyConnectionString(JXFString::make(proxy.where().text()), error);
    EXPECT_THAT(fetch(server.url()), testing::StartsWith("407 "));
    EXPECT_EQ(fetch(secureUrl), "FND.0212");

    const auto socks = JXFSOCKSConnection::createNetworkConnection();
    socks->setProxy(JXFString::make(socksProxy.where().text()));
    configuration->setTransport(socks);
    configuration->setProxyUserName(JXFString::make("alice"));
    configuration->setProxyPassword(JXFString::make(longPassword));
    EXPECT_EQ(fetch(server.url(), "plain"), "200 plain");
    EXPECT_EQ(fetch(secureUrl, "tunnelled"), "200 tunnelled");
    EXPECT_EQ(server.requests().back().header("proxy-authorization"), "");
}

TEST_F(Http, SystemSettingsComeFromTheEnvironment) {
    const scoped_variable plain("http_proxy", "http://a%40b:p%3a%zz@proxy.invalid:3128/");
    const scoped_variable secure("https_proxy", "other.invalid");
    const scoped_variable exceptions("no_proxy", "localhost, .Corp.invalid");
    configuration->setUseSystemSettings(true);

    const auto proxy = configuration->proxyFor("notcorp.invalid", false);
    EXPECT_EQ(proxy.address + ' ' + proxy.user + ' ' + proxy.password, "proxy.invalid:3128 a@b p:%zz");
    EXPECT_EQ(configuration->proxyFor("host.invalid", true).address, "other.invalid:1080");
    for (const char* host : {"localhost", "corp.invalid", "www.corp.invalid"})
        EXPECT_EQ(configuration->proxyFor(host, false).address, "") << host;
}

TEST_F(Http, ReleasingTheClientShutsItsOwnConnectionOnly) {
    test_support::mailbox<bool> hungUp;
    const HttpServer endless([&](const HttpRequest&, HttpPeer& peer) {
        peer.write("HTTP/1.1 200 OK\r\n\r\n");
        hungUp.put(peer.hangsUp());
    });
    start(requestFor(endless.url()));
    events->onEvent = [&](const JXFEvent&) { client.reset(); };
    ASSERT_TRUE(events->await(VHTTPClient::ResponseEvent));
    EXPECT_TRUE(hungUp.take());

    const HttpServer server(echo);
    start(requestFor(endless.url()));
    auto replaced = client;
    start(requestFor(server.url()));
    replaced.reset();
    EXPECT_TRUE(events->await(VHTTPClient::ResponseEvent));
}

}  // namespace
