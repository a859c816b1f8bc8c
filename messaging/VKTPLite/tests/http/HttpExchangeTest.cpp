// The client that runs one HTTP exchange at a time for the messaging library's own requests.

#include "fake_http/HttpServer.h"
#include "fixture/Messaging.h"
#include "http/VKTPHttpClient.h"
#include "vktp/VKTPTransportConfigurator.h"

namespace {

using fake::HttpPeer;
using fake::HttpRequest;

// Runs one client against a local server. The server's handler reads members of this object, so
// what it uses has to be declared ahead of it.
class HttpExchange : public testing::Test {
protected:
    HttpExchange() { client->setListener(events); }

    JXFSharedPtr<VHTTPRequest> request(const std::string& path) const {
        return VKTPTransportConfigurator::createHttpRequest(
            VHTTPURL::make("http", text(server.where().address), server.where().port, text(path)));
    }

    /// Runs the exchange to its end, and gives the code of its last event.
    std::string exchange(const std::string& path) {
        // Counted before the start, so the wait below needs a new outcome: in a test's second
        // exchange this is 1, and the wait ends at 2.
        const int before = outcomes();
        JXFError error;
        client->execute(request(path), error);
        EXPECT_FALSE(error.failed()) << error.nonLocalizedError();
        EXPECT_TRUE(jxf_fixture::pumpUntil([&] { return outcomes() > before; }));
        return events->events.back()->eventCode();
    }

    int outcomes() const {
        return events->count(VKTPHttpClient::SuccessEvent) + events->count(VKTPHttpClient::FailureEvent);
    }

    // Gives the error's text in place of a body, so a test can compare either one with a plain
    // string.
    std::string body() const {
        JXFError error;
        const auto buffer = client->body(error);
        return error.failed() ? error.nonLocalizedError() : std::string(buffer->view());
    }

    Library library{16, Library::Clock::Real};
    // The server's handler counts here while the test reads, hence the atomic.
    std::atomic<int> requests = 0;
    /// "/N" answers N bytes; "/404" a page of its own; "/cut" a head that promises more body than comes.
    fake::HttpServer server{[this](const HttpRequest& request, HttpPeer& peer) {
        ++requests;
        const std::string path = request.path();
        if (path == "/404") {
            peer.respond(404, "missing");
        } else if (path == "/cut") {
            // The head promises 100 bytes and four follow, so the body can never be complete.
            peer.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
        } else {
            // The number starts behind the slash: "/5" gives "bbbbb". A path that is no number
            // makes stoul throw, so a new named path needs its own branch above.
            peer.respond(200, std::string(std::stoul(path.substr(1)), 'b'));
        }
    }};
    const JXFSharedPtr<VKTPHttpClient> client = jxfMake<VKTPHttpClient>(nullptr);
    const JXFSharedPtr<jxf_fixture::EventRecorder> events = jxfMake<jxf_fixture::EventRecorder>();
};

TEST_F(HttpExchange, RefusesWhatItCannotSendAndDoesNothingAfterAnError) {
    // A null request and one with nothing set are both turned down through the error, not by an
    // event.
    for (const auto& bad : {JXFSharedPtr<VHTTPRequest>(), jxfMake<VHTTPRequest>()}) {
        JXFError error;
        client->execute(bad, error);
        EXPECT_EQ(error, JXFCommonErrors::FND_commonInvalidParameter);
    }
    // An error that is already set on entry stops execute before it sends: the error keeps its
    // value and the server counts no request.
    JXFError earlier = VKTP_NetworkFailure;
    client->execute(request("/5"), earlier);
    EXPECT_EQ(earlier, VKTP_NetworkFailure);
    pump();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(body(), "VHTTP.InvalidState") << "no response yet";
}

TEST_F(HttpExchange, EachExchangeHasItsOwnBodyAndAnErrorPageStaysOutOfTheCallersStream) {
    EXPECT_EQ(exchange("/5"), VKTPHttpClient::SuccessEvent);
    EXPECT_EQ(body(), "bbbbb");
    EXPECT_EQ(exchange("/3"), VKTPHttpClient::SuccessEvent);
    EXPECT_EQ(body(), "bbb") << "not behind the earlier body";

    const auto sink = jxfMake<JXFBuffer<char>>();
    client->setBodyStream(jxfMake<JXFBufferStream<char>>(sink));
    // Success means that the exchange was completed, whatever its status; the 404 is learned from
    // code().
    EXPECT_EQ(exchange("/404"), VKTPHttpClient::SuccessEvent);
    JXFError error;
    EXPECT_EQ(client->code(error), 404U);
    EXPECT_EQ(body(), "missing");
    // The caller's stream is still set. It holds only these four bytes, which shows that the error
    // page went to the client's own buffer instead.
    EXPECT_EQ(exchange("/4"), VKTPHttpClient::SuccessEvent);
    EXPECT_EQ(std::string(sink->view()), "bbbb");
    EXPECT_EQ(body(), "VHTTP.InvalidState") << "the caller's stream has it";
}

TEST_F(HttpExchange, FailsABodyBeyondItsBufferAndOneThatIsCutShort) {
    // The limit is inclusive: one byte more fails, exactly the limit succeeds.
    EXPECT_EQ(exchange("/" + std::to_string(VKTPHttpClient::largestBufferedBody + 1)), VKTPHttpClient::FailureEvent);
    EXPECT_EQ(exchange("/" + std::to_string(VKTPHttpClient::largestBufferedBody)), VKTPHttpClient::SuccessEvent);
    EXPECT_EQ(exchange("/cut"), VKTPHttpClient::FailureEvent);
    // The four bytes that did arrive are not handed out as a body.
    EXPECT_EQ(body(), "VHTTP.InvalidState");
}

TEST_F(HttpExchange, ANewExchangeAbandonsTheOneOnItsWay) {
    JXFError error;
    // Started without waiting, so it is still under way when the next execute reuses the client.
    client->execute(request("/7"), error);
    EXPECT_EQ(exchange("/2"), VKTPHttpClient::SuccessEvent);
    EXPECT_EQ(body(), "bb");
    // The first one's answer, had it come, would be in the queue by now.
    EXPECT_TRUE(jxf_fixture::pumpUntil([&] { return requests >= 1; }));
    pump();
    // Two requests but one outcome: the abandoned exchange reports neither success nor failure. A
    // cancel after the end adds no event either.
    EXPECT_EQ(outcomes(), 1);
    client->cancel();
    pump();
    EXPECT_EQ(outcomes(), 1);
}

}  // namespace
