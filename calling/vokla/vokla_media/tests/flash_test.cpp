#include <gmock/gmock.h>

#include <filesystem>

#include "quib/sys/clock.h"
#include "test_support/log_capture.h"
#include "test_support/process.h"
#include "test_support/sockets.h"
#include "test_support/waiting.h"
#include "vokla_media/engines/devices.h"
#include "vokla_media/engines/flash_render.h"

namespace vokla::engines::video {
namespace {

using test_support::tcp_stream;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::string_literals;
using namespace std::chrono_literals;

constexpr std::size_t frame_bytes = 352 * 288 * 4;
// The server's: what a client has for each step.
constexpr auto connection_limit = 10s;

class FlashBridge : public ::testing::Test {
protected:
    FlashBridge() {
        for (std::size_t i = 0; movie.size() < 3'000'000; ++i) movie += std::to_string(i);
        test_support::write_file(folder / "movie.swf", movie);
        test_support::write_file(folder / "policy.xml", "<policy/>");
        test_support::write_file(folder / "renderer.html", "<html/>");
        std::filesystem::current_path(folder.path());
        medra_video_start(owner.handle());
        source.start();
        medra_video_start_graph(owner.handle());
    }
    ~FlashBridge() override { std::filesystem::current_path(original_folder); }

    vokla::flash_render_info target(const test_support::reserved_port& where,
                                    const std::string& cookie = "s3cret") const {
        return vokla::flash_render_info(
            {vokla_image_bgra32, where.local().port, folder / "movie.swf", folder / "policy.xml", cookie});
    }

    static tcp_stream ask(const test_support::reserved_port& where, const std::string& request) {
        tcp_stream client;
        EXPECT_TRUE(test_support::eventually([&] { return bool(client = tcp_stream::connect(where.local())); }));
        client.write(request);
        return client;
    }

    const test_support::log_capture log;
    const test_support::scoped_variable camera{"DEVAR_CAMERA", "pattern"};
    const std::filesystem::path original_folder = std::filesystem::current_path();
    test_support::temp_folder folder;
    std::string movie;
    test_support::reserved_port port;
    const vokla::video_binding binding;
    const channel owner{channel_params{}};
    capture source{owner, engines::video::device(0).handle()};
};

TEST_F(FlashBridge, PolicyPageAndALargeMovieArriveWhole) {
    flash_render bridge(owner, target(port), true);
    bridge.start();
    EXPECT_EQ(ask(port, "<policy-file-request/>\0"s).read_to_end(), "<policy/>");
    EXPECT_THAT(
        ask(port, "GET /renderer.html HTTP/1.1\r\n\r\n").read_to_end(),
        AllOf(StartsWith("HTTP/1.1 200 OK\r\n"), HasSubstr("Content-Length: 7\r\n"), HasSubstr("Connection: close\r\n"),
              Not(HasSubstr("Keep-Alive")), EndsWith("text/html\r\n\r\n<html/>")));

    const std::string reply =
        ask(port, "GET /movie.swf HTTP/1.1\r\nReferer: renderer.html\r\nX: " + std::string(3000, 'x')).read_to_end();
    EXPECT_TRUE(reply.ends_with("Content-Type: application/x-shockwave-flash\r\n\r\n" + movie)) << reply.size();
    for (const char* step : {"send_policy_file: Sent 9 bytes", "send_html_file: Sent 7 bytes", "send_swif_file: Sent "})
        EXPECT_TRUE(log.contains("medra_video medra::video::flash_render::"s + step)) << step;
}

TEST_F(FlashBridge, AWrongOrEmptyCookieGetsNothingAndNoneIsLogged) {
    const test_support::reserved_port other_port;
    flash_render bridge(owner, target(port), true), without_cookie(owner, target(other_port, ""), true);
    bridge.start();
    without_cookie.start();
    EXPECT_EQ(ask(port, "s3cret ").read_to_end(), "");
    EXPECT_EQ(ask(other_port, "\0"s).read_to_end(), "");
    EXPECT_EQ(log.count("Invalid cookie"), 2);
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST_F(FlashBridge, TwoRenderersStreamAtOnceAndStopWithStalledClients) {
    const test_support::reserved_port other_port;
    flash_render first(owner, target(port), true), second(owner, target(other_port), true);
    first.start();
    second.start();
    const tcp_stream clients[] = {ask(port, "s3cret\0"s), ask(other_port, "s3cret")};
    for (int frame = 0; frame < 3; ++frame) {
        for (const tcp_stream& client : clients) {
            EXPECT_EQ(client.read(8), "\0\0\x01\x60\0\0\x01\x20"s);
            const std::string pixels = client.read(frame_bytes);
            ASSERT_EQ(pixels.size(), frame_bytes);
            for (std::size_t alpha = 0; alpha < 352 * 4; alpha += 4) ASSERT_EQ(pixels[alpha], '\xff');
        }
    }
    first.stop();
    second.stop();
    EXPECT_EQ(log.count("Stopped render device local=1"), 2);
    EXPECT_FALSE(tcp_stream::connect(port.local()));
}

TEST_F(FlashBridge, AClientThatKeepsSilentOrStopsReadingIsCutOffAtItsDeadline) {
    flash_render bridge(owner, target(port), true);
    bridge.start();
    const tcp_stream slow = ask(port, "");
    ASSERT_TRUE(log.await("Accepted incoming connection", 1));
    quib::sys::clock::advance(connection_limit - 3s);
    slow.write("<policy-file-request/>");
    EXPECT_EQ(slow.read_to_end(), "<policy/>");

    const tcp_stream silent = ask(port, "");
    ASSERT_TRUE(log.await("Accepted incoming connection", 2));
    const tcp_stream waiting = ask(port, "<policy-file-request/>");
    quib::sys::clock::advance(connection_limit);
    EXPECT_EQ(waiting.read_to_end(), "<policy/>");
    EXPECT_EQ(silent.read_to_end(), "");

    const tcp_stream stalled = ask(port, "s3cret");
    ASSERT_TRUE(log.await("Streaming frame data"));
    // Each frame has a deadline of its own, which runs only once the stalled client's buffers are full.
    EXPECT_TRUE(test_support::eventually([&] {
        quib::sys::clock::advance(connection_limit);
        return log.contains("Stopped streaming data");
    }));
    EXPECT_THAT(ask(port, "GET /renderer.html HTTP/1.1\r\n\r\n").read_to_end(), EndsWith("\r\n\r\n<html/>"));
}

TEST_F(FlashBridge, AClientThatLeavesWhileNoFrameComesGivesWayToTheNext) {
    source.stop();
    flash_render bridge(owner, target(port), true);
    bridge.start();
    {
        const tcp_stream left = ask(port, "s3cret");
        ASSERT_TRUE(log.await("Streaming frame data"));
    }
    EXPECT_THAT(ask(port, "GET /renderer.html HTTP/1.1\r\n\r\n").read_to_end(), EndsWith("\r\n\r\n<html/>"));
    EXPECT_TRUE(log.contains("Stopped streaming data"));
}

TEST_F(FlashBridge, AStopStraightAfterStartReturnsAndItCanStartAgain) {
    flash_render bridge(owner, target(port), false);
    for (int round = 0; round < 10; ++round) {
        bridge.start();
        bridge.stop();
    }
    bridge.start();
    EXPECT_EQ(ask(port, "policy-file-request").read_to_end(), "<policy/>");
}

TEST_F(FlashBridge, ATakenPortEndsTheServerWithoutASocket) {
    const test_support::tcp_listener taken;
    const int descriptors = test_support::open_descriptors();
    flash_render bridge(owner, target(taken), true);
    bridge.start();
    // Its thread opens and closes the render pin's own descriptors on the way: count once it has ended.
    bridge.stop();
    EXPECT_TRUE(log.contains("Failed to listen on port"));
    EXPECT_EQ(test_support::open_descriptors(), descriptors);
}

}  // namespace
}  // namespace vokla::engines::video
