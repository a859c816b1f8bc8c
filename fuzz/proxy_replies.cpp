// A proxy's replies to the calling side's tunnels, SOCKS 4, SOCKS 5 and HTTP CONNECT, cut into pieces: the tunnel
// ends however the proxy answers, and once it stands, it has read nothing behind the replies.
//
// The input's first byte chooses the tunnel (its two low bits) and the size of the pieces (the rest; 0 is all at once).
// The rest is what the proxy sends before it hangs up.

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "fuzz.h"
#include "p2p/net_manager.h"
#include "p2p/proxy_connection.h"
#include "peer.h"

namespace {

/// The tunnel's user: reads whatever comes once it stands, and hears its last event.
struct owner : IP2PCEGenericCB {
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override {
        std::array<std::uint8_t, 4096> buffer{};
        std::unique_lock lock(mutex);
        if (event == P2PCEEvent::readable) {
            const int count = source.recv(buffer);
            if (count > 0) {
                behind.append(reinterpret_cast<const char*>(buffer.data()), count);
                return;
            }
            if (count < 0 && P2PCESocketImp_NSPR::wouldBlock()) return;
        }
        if (event == P2PCEEvent::connected) {
            ++connections;
            return;
        }
        if (event != P2PCEEvent::removed) {
            // The end of the stream, or an error: the manager then removes the socket.
            lock.unlock();
            manager->stopProcessing(source);
            return;
        }
        ended = true;
        changed.notify_all();
    }

    void awaitEnd() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return ended; });
    }

    P2PCENetManager* manager = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int connections = 0;
    bool ended = false;
    std::string behind;
};

proxy_info proxyOf(std::uint8_t choice, const test_support::endpoint& where) {
    constexpr std::int32_t types[] = {VOKLA_PROXY_SOCKS4, VOKLA_PROXY_SOCKS5, VOKLA_PROXY_SOCKS5, VOKLA_PROXY_HTTPS};
    proxy_info proxy;
    proxy.type = types[choice % std::size(types)];
    proxy.address = where.address;
    proxy.port = where.port;
    if (choice % std::size(types) == 2) {
        proxy.user = "u";
        proxy.password = "secret";
    }
    return proxy;
}

}  // namespace

void fuzz(std::string_view input) {
    if (input.empty()) return;
    static const test_support::tcp_listener listener;
    const auto choice = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    const std::size_t piece = choice >> 2;

    owner user;
    P2PCENetManager manager;
    user.manager = &manager;
    bool ok = true;
    const auto tunnel = makeStreamSocket(proxyOf(choice, listener.local()), user, manager, ok);
    tunnel->connect(*dottedToAddress("10.1.2.3", 5061), true, ok);
    if (!ok) std::abort();
    manager.startProcessing(*tunnel);

    const test_support::tcp_stream proxy = listener.accept(test_support::forever);
    send_in_pieces(proxy, input, piece);

    user.awaitEnd();
    manager.shutdown();
    if (user.connections > 1) std::abort();
    if (user.connections == 0 && !user.behind.empty()) std::abort();
    if (user.connections == 1 && (user.behind.size() >= input.size() || !input.ends_with(user.behind))) std::abort();
}
