// A peer that misbehaves on command, for tests of what the library does when the other side keeps quiet, dawdles,
// talks without end or hangs up halfway.
//
// In front of a server (any of the fakes) it is a proxy that passes everything both ways until it is told
// otherwise. Alone it accepts, reads and says nothing. It listens on a loopback address, on a port that the kernel
// picks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "test_support/sockets.h"

namespace fake {

namespace misbehaving {
class Orders;
class Carrier;
}  // namespace misbehaving

class MisbehavingPeer {
public:
    enum class Transport { tcp, udp };

    struct Options {
        Transport transport = Transport::tcp;
        /// The server that it stands in front of. Without one it is a peer with nothing to say of its own.
        std::optional<test_support::endpoint> server;
        /// Where it listens. Leave the port at 0.
        test_support::endpoint where;
    };

    explicit MisbehavingPeer(const Options& options);
    /// Cuts every connection and waits for its threads. It never calls back, so any thread may destroy it.
    ~MisbehavingPeer();
    MisbehavingPeer(const MisbehavingPeer&) = delete;
    MisbehavingPeer& operator=(const MisbehavingPeer&) = delete;

    test_support::endpoint where() const;

    /// @name Orders
    /// Any thread may give one at any time. Each holds for the connections (UDP: the clients) open now and for
    /// those that come later, until the next order.
    /// @{

    /// Passes everything both ways, as it does at first.
    void relay();
    /// Passes nothing either way. Over TCP it holds the bytes, which pass once it relays again; the connections stay
    /// open. Over UDP it drops the datagrams.
    void goSilent();
    /// Passes one byte towards the client (UDP: one datagram) per interval; what the client sends passes as it
    /// comes. Alone, it drips the filler.
    void drip(std::chrono::milliseconds interval, std::string filler = "x");
    /// Sends the filler to the client over and over without end, after what the server had sent before the order.
    void flood(std::string filler = "x");
    /// Passes `keep` more bytes towards the client, then cuts the connection both ways with a reset. Over UDP the
    /// next datagram towards the client is cut to `keep` bytes, and nothing passes after it.
    void cut(std::size_t keep);
    /// @}

    /// @name What it saw. Any thread may ask.
    /// @{
    /// Connections accepted (UDP: clients heard) so far.
    std::size_t connections() const;
    /// TCP connections that are still open: those that neither side has closed yet.
    std::size_t open() const;
    /// Bytes that clients sent; only alone, where nobody else reads them.
    std::string received() const;
    /// @}

private:
    std::shared_ptr<misbehaving::Orders> orders_;
    std::unique_ptr<misbehaving::Carrier> carrier_;
};

}  // namespace fake
