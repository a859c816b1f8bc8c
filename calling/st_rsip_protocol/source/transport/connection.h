#pragma once

#include <array>
#include <functional>

#include "p2p/net_manager.h"
#include "p2p/socket.h"
#include "quib/sys/clock.h"
#include "rmp/proxy_info.h"

namespace st_protocol {

/// The TCP connection to the SIP server, direct or through a proxy, on a network thread of its own.
/// It never reconnects. One thread, the owner, calls its operations.
class RsipConnection : private P2PCETimer, private IP2PCEGenericCB {
public:
    /// Called on the network thread (`failed` also on the owner's), and never after the destructor.
    struct reports {
        std::function<void(std::string local_ip)> connected;
        std::function<void(std::string bytes)> received;
        std::function<void()> failed;  ///< once at most; nothing follows it
    };

    /// Starts connecting. `server` is dotted IPv4.
    RsipConnection(proxy_info proxy, std::string server, std::uint16_t port, reports report);
    ~RsipConnection() override;

    /// Bytes leave in order, when the connection stands and has room.
    void write(std::string_view bytes);
    /// Says that the owner has dealt with so many received bytes. A peer that gets too far ahead is cut off.
    void consumed(std::size_t count) { unconsumed_ -= count; }
    /// Gives the connection up and reports that, unless it has failed already.
    void fail();
    /// Takes no more bytes to write, and fails once those written before have left, or at a deadline.
    void finish();

private:
    void on_timer_event() override;
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;

    void connect();
    void on_connected();
    void on_readable();
    bool flush();
    bool is_finished();

    const proxy_info proxy_;
    const std::string server_;
    const std::uint16_t port_;
    const reports report_;
    std::array<std::uint8_t, 4096> read_buffer_;
    std::atomic<std::size_t> unconsumed_ = 0;
    std::atomic<bool> failed_ = false;
    std::atomic<bool> finishing_ = false;
    quib::sys::clock::time_point finish_deadline_;  // written before `finishing_` is set

    std::mutex mutex_;  // guards the three below; only the network thread changes `socket_`
    std::unique_ptr<P2PCESocketImp_NSPR> socket_;
    bool connected_ = false;
    std::string pending_;

    P2PCENetManager manager_;
};

}  // namespace st_protocol
