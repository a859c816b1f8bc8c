// Runs the fake servers on free loopback ports until it is terminated, for the demo and for trying the examples.
// It prints one "name=address:port" line for each server, then "ready".

#include <csignal>
#include <cstdio>
#include <string_view>

#include "fake_media_servers/bandwidth_server.h"
#include "fake_media_servers/relay_server.h"
#include "fake_media_servers/stun_server.h"
#include "fake_messaging/MessagingServer.h"
#include "fake_sip/sip_server.h"

namespace {

constexpr const char* usage = R"(usage: loopback_service
Runs small stand-ins for the servers on free loopback ports until Ctrl-C: a
messaging server, where alice and bob are buddies and any user may log on; a
SIP server, which takes the login cookie "good"; and STUN, relay and bandwidth
servers. It prints where each one is, as NAME=ADDRESS:PORT, then "ready".
first_peer_port and second_peer_port are free ports for two messaging clients'
direct connections; silent_server takes connections and never says a word.
)";

void announce(const char* name, const test_support::endpoint& where) {
    std::printf("%s=%s\n", name, where.text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool asked = argc == 2 && std::string_view(argv[1]) == "--help";
        std::fputs(usage, asked ? stdout : stderr);
        return asked ? 0 : 2;
    }
    // Blocked before any server starts a thread, so that only `sigwait` sees them.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);

    fake::MessagingServer messaging;
    messaging.setRecording(false);
    messaging.befriend("alice", "bob");
    announce("messaging_server", messaging.where());
    // Held for two clients' direct connections.
    const test_support::reserved_port firstPeerPort, secondPeerPort;
    announce("first_peer_port", firstPeerPort.local());
    announce("second_peer_port", secondPeerPort.local());
    // For a client that must stay in control while its server says nothing.
    const test_support::tcp_listener silent;
    announce("silent_server", silent.local());

    // STUN's port is fixed, so this service takes addresses of its own.
    const std::string address = test_support::private_loopback_address();
    const fake::stun_server stun({address, test_support::private_loopback_address()});
    const fake::relay_server relay({address});
    const fake::bandwidth_server bandwidth({address});
    announce("stun_server", {address, stun.port});
    announce("relay_server", {address, relay.port()});
    announce("bandwidth_server", {address, bandwidth.port()});

    const fake::sip_server sip;
    announce("sip_server", sip.where());

    std::puts("ready");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&endings, &signal);
}
