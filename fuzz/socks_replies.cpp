// A SOCKS proxy's replies to the messaging side's connection, cut into pieces: the handshake ends in one outcome
// however the proxy answers, and once the tunnel stands, the connection has read nothing behind the replies.
//
// The input's first byte chooses the version (its low bit), whether we have a password (the next bit) and the size of
// the pieces (the rest; 0 is all at once). The rest is what the proxy sends before it hangs up.

#include <array>
#include <cstdlib>

#include "fuzz.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogAppender.h"
#include "jxf/Network/JXFSOCKSConnection.h"
#include "jxf_fixture/Foundation.h"
#include "peer.h"

namespace {

void start_library() {
    struct discarding_appender : JXFLogAppender {
        void close() override {}
        void append(const Line&) override {}
    };
    static bool started = false;
    if (std::exchange(started, true)) return;
    JXFFoundationLib::jxfInit();
    JXFApplication::proxyRun();
    JXFLog::rootLogger()->addAppender(jxfMake<discarding_appender>());
    JXFLog::rootLogger()->setLevel(JXFLogLevel::Off);
}

}  // namespace

void fuzz(std::string_view input) {
    if (input.empty()) return;
    start_library();
    static const test_support::tcp_listener listener;
    const auto choice = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    const std::size_t piece = choice >> 2;

    const auto socks = JXFSOCKSConnection::createNetworkConnection();
    socks->setSOCKSVersion(choice & 1 ? JXFSOCKSConnection::SOCKSVersion4 : JXFSOCKSConnection::SOCKSVersion5);
    JXFError error;
    if (choice & 2) {
        socks->setUsername(JXFString::make("u"), error);
        socks->setPassword(JXFString::make("secret"), error);
    }
    std::string behind;
    const auto events = jxfMake<jxf_fixture::EventRecorder>();
    events->onEvent = [&](const JXFEvent& event) {
        std::array<char, 4096> buffer{};
        if (event.eventCode() != JXFNetworkConnection::ReadEvent) return;
        for (int count; (count = socks->read(buffer.data(), buffer.size())) > 0;) behind.append(buffer.data(), count);
    };
    socks->setListener(events);
    socks->connect(JXFString::make(listener.local().text() + "|10.0.0.1:5050"), true, error);
    if (error.failed()) std::abort();

    // The connection is made on the run loop.
    if (!jxf_fixture::pumpUntil([&] { return listener.readable({}); })) std::abort();
    const test_support::tcp_stream proxy = listener.accept(test_support::forever);
    send_in_pieces(proxy, input, piece);

    const auto ended = [&] {
        return events->count(JXFNetworkConnection::ConnectionFailureEvent) +
               events->count(JXFNetworkConnection::DisconnectEvent);
    };
    if (!jxf_fixture::pumpUntil([&] { return ended() != 0; })) std::abort();
    socks->shutdown();
    jxf_fixture::pump();

    const int connections = events->count(JXFNetworkConnection::ConnectEvent);
    if (ended() != 1 || connections > 1) std::abort();
    if (connections == 0 && !behind.empty()) std::abort();
    if (connections == 1 && (behind.size() >= input.size() || !input.ends_with(behind))) std::abort();
}
