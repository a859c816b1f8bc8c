// Runs the fake servers on loopback ports until it is terminated, for the demo and for trying the examples.
// It prints one "name=address:port" line for each server, then "ready".

#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fake_media_servers/bandwidth_server.h"
#include "fake_media_servers/relay_server.h"
#include "fake_media_servers/stun_server.h"
#include "fake_messaging/MessagingServer.h"
#include "fake_sip/sip_server.h"

namespace {

constexpr const char* usage = R"(usage: loopback_service [NAME=PORT]...
Runs small stand-ins for the servers on free loopback ports until Ctrl-C: a
messaging server, where alice and bob are buddies and any user may log on; a
SIP server, which takes the login cookie "good"; and STUN, relay and bandwidth
servers. It prints where each one is, as NAME=ADDRESS:PORT, then "ready".
first_peer_port and second_peer_port are free ports for two messaging clients'
direct connections; silent_server takes connections and never says a word.
NAME=PORT puts one of these five at 127.0.0.1:PORT in place of a free port:
messaging_server, sip_server, first_peer_port, second_peer_port, silent_server.
)";

/// Where each of the servers on 127.0.0.1 goes: port 0, a free one, unless the command line names one.
using Places = std::map<std::string, test_support::endpoint, std::less<>>;

Places freePlaces() {
    Places places;
    for (const char* name : {"messaging_server", "sip_server", "first_peer_port", "second_peer_port", "silent_server"})
        places[name] = {};
    return places;
}

/// The places that the arguments NAME=PORT choose; none, after saying why, where an argument is not one of those or
/// names a server a second time.
std::optional<Places> placesFrom(int argc, char** argv) {
    Places places = freePlaces();
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const std::size_t equals = argument.find('=');
        const auto place = places.find(argument.substr(0, equals));
        const std::string_view digits = equals == argument.npos ? "" : argument.substr(equals + 1);
        std::uint16_t port = 0;
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), port);
        if (place == places.end() || error != std::errc() || end != digits.end() || port == 0) {
            std::fprintf(
                stderr,
                "loopback_service: %s is not NAME=PORT, with one of the names below and a port from 1 to 65535\n",
                argv[index]);
            return std::nullopt;
        }
        if (place->second.port != 0) {
            std::fprintf(stderr, "loopback_service: %s names a server that an earlier argument placed\n", argv[index]);
            return std::nullopt;
        }
        place->second.port = port;
    }
    return places;
}

void announce(const char* name, const test_support::endpoint& where) {
    std::printf("%s=%s\n", name, where.text().c_str());
}

/// Runs the servers until SIGINT or SIGTERM, which the caller has blocked.
void serve(const Places& places, const sigset_t& endings) {
    fake::MessagingServer messaging(places.at("messaging_server"));
    messaging.setRecording(false);
    messaging.befriend("alice", "bob");
    announce("messaging_server", messaging.where());
    // Held for two clients' direct connections.
    const test_support::reserved_port firstPeerPort(places.at("first_peer_port"));
    const test_support::reserved_port secondPeerPort(places.at("second_peer_port"));
    announce("first_peer_port", firstPeerPort.local());
    announce("second_peer_port", secondPeerPort.local());
    // For a client that must stay in control while its server says nothing.
    const test_support::tcp_listener silent(places.at("silent_server"));
    announce("silent_server", silent.local());

    // STUN's port is fixed, so this service takes addresses of its own.
    const std::string address = test_support::private_loopback_address();
    const fake::stun_server stun({address, test_support::private_loopback_address()});
    const fake::relay_server relay({address});
    const fake::bandwidth_server bandwidth({address});
    announce("stun_server", {address, stun.port});
    announce("relay_server", {address, relay.port()});
    announce("bandwidth_server", {address, bandwidth.port()});

    const fake::sip_server sip(places.at("sip_server"));
    announce("sip_server", sip.where());

    std::puts("ready");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&endings, &signal);
}

}  // namespace

int main(int argc, char** argv) {
    const bool asked = argc == 2 && std::string_view(argv[1]) == "--help";
    const std::optional<Places> places = asked ? std::nullopt : placesFrom(argc, argv);
    if (!places) {
        std::fputs(usage, asked ? stdout : stderr);
        return asked ? 0 : 2;
    }
    // Blocked before any server starts a thread, so that only `sigwait` sees them.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    try {
        serve(*places, endings);
    } catch (const std::exception& failure) {
        // Most often a port that another program holds: "bind 127.0.0.1:41061: Address already in use".
        std::fflush(stdout);
        std::fprintf(stderr, "loopback_service: cannot start the servers: %s\n", failure.what());
        return 1;
    }
}
