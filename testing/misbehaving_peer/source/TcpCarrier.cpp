// One thread accepts; each connection gets a thread that polls the client, the server and its bell.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "Orders.h"
#include "test_support/threads.h"

namespace fake::misbehaving {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::tcp_stream;

// One read's worth; the connection reads from the server again only once this has gone to the client.
constexpr std::size_t readSize = 64 * 1024;
// `poll` reports POLLHUP and POLLERR unasked, but POLLRDHUP only where it is requested.
constexpr short hangUps = POLLRDHUP | POLLHUP | POLLERR;

/// Some bytes without waiting: none when there are none yet, nullopt at the end of the stream.
std::optional<std::string> readSome(const tcp_stream& stream) {
    char bytes[readSize];
    const ssize_t length = recv(stream.descriptor(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (length == 0 || (length < 0 && errno != EAGAIN && errno != EINTR)) return std::nullopt;
    // A length of -1 gets here only for EAGAIN or EINTR and becomes an empty string, which callers
    // must tell from nullopt.
    return std::string(bytes, std::max<ssize_t>(length, 0));
}

/// How many bytes went out without waiting; nullopt when the peer has gone.
std::optional<std::size_t> writeSome(const tcp_stream& stream, std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end the
    // whole test process.
    const ssize_t length = send(stream.descriptor(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (length < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
    return std::max<ssize_t>(length, 0);
}

// Carries one connection on one thread. Each direction has a buffer, and normally a side is read
// only when the buffer towards the other is empty, so a slow reader holds back the sender. `run`
// repeats `step`, which takes the current order, polls for what that order allows and then moves
// bytes.
class Connection {
public:
    Connection(Orders& orders, tcp_stream client, tcp_stream server, bool alone)
        : orders_(orders), client_(std::move(client)), server_(std::move(server)), alone_(alone) {
        orders_.listen(bell_);
    }
    ~Connection() { orders_.forget(bell_); }

    /// Ends when either side hangs up, at a cut, or at the stop; then it closes both sides.
    void run() {
        while (!orders_.stopped() && step()) {
        }
        if (cutting_) {
            client_.reset();
            if (server_) server_.reset();
        }
        client_.close();
        server_.close();
    }

private:
    /// False once the connection is over.
    bool step() {
        // One copy serves the whole step; an order given meanwhile takes effect in the next.
        const Order order = orders_.current();
        if (order.number != seen_) start(order);
        // The assignment is meant: it marks the end as a cut, so that `run` resets the streams,
        // and returns false. With a `keep` of 0 this happens before another byte goes out.
        if (order.behaviour == Behaviour::cut && budget_ == 0) return !(cutting_ = true);
        // What the server sent before it closed still goes to the client. As this comes before
        // `refill`, a flood ends here too instead of filling the buffer again.
        if (serverEnded_ && toClient_.empty()) return false;
        refill(order);

        const bool silent = order.behaviour == Behaviour::silent;
        const Clock::duration untilDrip = order.behaviour == Behaviour::drip
                                              ? std::max(Clock::duration(), nextDrip_ - Clock::now())
                                              : Clock::duration();
        const bool holds = silent || toClient_.empty();
        // While a drip is not yet due, POLLOUT must not be requested: a writable socket would wake
        // `poll` at once, over and over.
        const bool writesClient = !holds && untilDrip == Clock::duration();
        const bool readsClient = !silent && toServer_.empty();
        const bool readsServer =
            server_ && !serverEnded_ && toClient_.empty() && !silent && order.behaviour != Behaviour::flood;
        const bool writesServer = !silent && !toServer_.empty();
        const short serverEvents = short((readsServer ? POLLIN | POLLRDHUP : 0) | (writesServer ? POLLOUT : 0));
        pollfd wanted[] = {
            {.fd = bell_.descriptor(), .events = POLLIN},
            {.fd = client_.descriptor(),
             .events = short(POLLRDHUP | (readsClient ? POLLIN : 0) | (writesClient ? POLLOUT : 0))},
            {.fd = serverEvents ? server_.descriptor() : -1, .events = serverEvents},
        };
        // Waits without limit unless a drip is pending, since the bell interrupts it. Rounding up
        // makes 0.4 ms into 1; rounded down to 0, the loop would spin until the drip is due.
        const auto timeout =
            holds || writesClient ? -1 : std::chrono::ceil<std::chrono::milliseconds>(untilDrip).count();
        if (poll(wanted, std::size(wanted), static_cast<int>(timeout)) < 0) return errno == EINTR;
        // A new order holds for what comes with it: read it before handling anything.
        if (wanted[0].revents) {
            // Hushed before the next step reads the order, so one given in between rings again and
            // is not lost.
            bell_.hush();
            return true;
        }
        // The client's buffer is written before the server's new bytes are added. A false from any
        // of these skips the rest and ends the connection.
        return fromClient(wanted[1].revents) && toClient(wanted[1].revents, order) && fromServer(wanted[2].revents) &&
               toServer(wanted[2].revents);
    }

    void start(const Order& order) {
        seen_ = order.number;
        budget_ = order.keep;
        // The first byte of a drip is due at once, not after an interval.
        nextDrip_ = Clock::now();
        // Alone, the buffer holds only the earlier order's filler, which must not go out under the
        // new one. With a server it holds the server's bytes, which are kept.
        if (alone_) toClient_.clear();
    }

    /// What a flood, or a peer alone that drips or cuts, says once all else has gone out.
    void refill(const Order& order) {
        if (!toClient_.empty() || order.behaviour == Behaviour::relay || order.behaviour == Behaviour::silent) return;
        // In front of a server, a drip or a cut passes only what the server says; the filler is
        // for a flood or a peer alone.
        if (alone_ || order.behaviour == Behaviour::flood) toClient_ = plenty(order.filler);
    }

    bool fromClient(short events) {
        // Where data and a hang-up come together, the data is read first; the end then shows as a
        // read of nothing.
        if (!(events & POLLIN)) return !(events & hangUps);
        const std::optional<std::string> bytes = readSome(client_);
        if (!bytes) return false;
        if (alone_)
            orders_.heard(*bytes);
        else
            toServer_ += *bytes;
        return true;
    }

    bool toClient(short events, const Order& order) {
        if (!(events & POLLOUT)) return true;
        std::string_view bytes = toClient_;
        if (order.behaviour == Behaviour::drip) bytes = bytes.substr(0, 1);
        if (order.behaviour == Behaviour::cut) bytes = bytes.substr(0, budget_);
        // After `cut(5)` alone, 5 of the 16384 bytes of filler are offered. If the socket takes 3,
        // `budget_` falls to 2 and the next step offers those; at 0 the step after cuts.
        const std::optional<std::size_t> written = writeSome(client_, bytes);
        if (!written) return false;
        toClient_.erase(0, *written);
        if (order.behaviour == Behaviour::cut) budget_ -= *written;
        // Counts from the byte that went out; a write that the socket did not take leaves the drip
        // due.
        if (*written > 0) nextDrip_ = Clock::now() + order.interval;
        return true;
    }

    bool fromServer(short events) {
        // A hang-up also leads to a read, which takes bytes still waiting or finds the end. The
        // end returns true, so that `step` can first empty `toClient_`.
        if (!(events & (POLLIN | hangUps))) return true;
        const std::optional<std::string> bytes = readSome(server_);
        if (bytes)
            toClient_ += *bytes;
        else
            serverEnded_ = true;
        return true;
    }

    bool toServer(short events) {
        if (!(events & POLLOUT)) return true;
        const std::optional<std::size_t> written = writeSome(server_, toServer_);
        if (!written) return false;
        toServer_.erase(0, *written);
        return true;
    }

    Orders& orders_;
    tcp_stream client_;
    tcp_stream server_;
    const bool alone_;
    Bell bell_;
    // Starts at the default order's number, so `start` runs only once a test has given an order.
    std::uint64_t seen_ = 0;
    std::string toClient_;
    std::string toServer_;
    // Bytes that a cut still lets through to the client.
    std::size_t budget_ = 0;
    Clock::time_point nextDrip_;
    bool serverEnded_ = false;
    bool cutting_ = false;
};

// Accepts clients on one thread and gives each a `Connection` on another, with its own connection
// to the server if there is one.
class TcpCarrier : public Carrier {
public:
    TcpCarrier(std::shared_ptr<Orders> orders, const MisbehavingPeer::Options& options)
        : orders_(std::move(orders)), server_(options.server), listener_(options.where) {
        // Started in the body, when all the members that the thread uses exist.
        acceptor_ = std::thread([this] { acceptConnections(); });
    }

    ~TcpCarrier() override {
        // `Orders::stop` must have been called, or the last join could wait for a connection that
        // nobody ends. The acceptor is joined before it, so that no thread is started while the
        // others are awaited.
        listener_.shutdown();
        acceptor_.join();
        connections_.join();
    }

    test_support::endpoint where() const override { return listener_.local(); }

private:
    void acceptConnections() {
        while (tcp_stream client = listener_.accept(test_support::forever)) {
            if (orders_->stopped()) return;
            orders_->opened();
            tcp_stream server = server_ ? tcp_stream::connect(*server_) : tcp_stream();
            // The server could not be reached. The client still counts as accepted, but its thread
            // skips `run` and lets go of the streams.
            const bool refused = server_ && !server;
            auto connection = std::make_shared<Connection>(*orders_, std::move(client), std::move(server), !server_);
            connections_.start([this, connection, refused] {
                if (!refused) connection->run();
                // Comes after `run` has closed both sides, so `open` does not fall while bytes may
                // still pass.
                orders_->closed();
            });
        }
    }

    const std::shared_ptr<Orders> orders_;
    const std::optional<test_support::endpoint> server_;
    test_support::tcp_listener listener_;
    test_support::connection_threads connections_;
    std::thread acceptor_;
};

}  // namespace

std::unique_ptr<Carrier> carryTcp(std::shared_ptr<Orders> orders, const MisbehavingPeer::Options& options) {
    return std::make_unique<TcpCarrier>(std::move(orders), options);
}

}  // namespace fake::misbehaving
