/*
 * Connects, sends queued bytes and passes on received ones. The network thread drives this through
 * timer and socket events, while the owner writes, finishes or fails the connection. The first
 * timer tick connects and later ones retry what flush could not send. Errors, a completed finish
 * and the owner's own cancelling all end in fail.
 */
#include "transport/connection.h"

#include "p2p/proxy_connection.h"
#include "system.h"

namespace st_protocol {
namespace {

// For each direction: far more than signalling ever has under way.
constexpr std::size_t largest_backlog = 16 << 20;

// How long a peer that reads nothing keeps a connection that we have given up.
constexpr std::chrono::seconds longest_finish{5};

constexpr quib::log_writer connect_log = logger("st_protocol::RsipConnection::on_timer_event");
constexpr quib::log_writer event_log = logger("st_protocol::RsipConnection::processEvent");
constexpr quib::log_writer write_log = logger("st_protocol::RsipConnection::write");

}  // namespace

RsipConnection::RsipConnection(proxy_info proxy, std::string server, std::uint16_t port, reports report)
    : proxy_(std::move(proxy)), server_(std::move(server)), port_(port), report_(std::move(report)) {
    // Comes after all members are built, because the tick runs on the network thread and may come
    // at once.
    manager_.startTimer(P2PCENetManager::soon, *this);
}

RsipConnection::~RsipConnection() {
    // The manager goes first, so that no event or timer finds the socket gone.
    manager_.shutdown();
    socket_.reset();
}

void RsipConnection::on_timer_event() {
    if (!socket_) return connect();
    if (!flush() || is_finished()) fail();
}

void RsipConnection::connect() {
    connect_log.status("proxy type=%d, address=%s, port=%d, user=%s", proxy_.type, proxy_.address.c_str(), proxy_.port,
                       proxy_.user.c_str());
    bool ok = true;
    {
        const std::lock_guard lock(mutex_);
        socket_ = makeStreamSocket(proxy_, *this, manager_, ok);
    }
    if (!ok) connect_log.status("to initialize failed for server=%s:%d", server_.c_str(), port_);

    const std::optional<P2PCEAddress> address = dottedToAddress(server_, port_);
    if (address) socket_->connect(*address, true, ok);
    if (address && ok) return manager_.startProcessing(*socket_);
    connect_log.status("failed to connect server=%s:%d", server_.c_str(), port_);
    fail();
}

void RsipConnection::processEvent(P2PCESocketImp_NSPR&, P2PCEEvent event) {
    if (failed_) return socket_->shutdown();
    if (event == P2PCEEvent::connected) return on_connected();
    if (event == P2PCEEvent::readable) return on_readable();
    event_log.status("Connection failed/reset");
    fail();
}

void RsipConnection::on_connected() {
    bool ignored = true;
    socket_->setNoDelay(true, ignored);
    event_log.status("Connected to server");

    std::string local_ip;
    std::uint16_t local_port = 0;
    socket_->getLocalAddress(local_ip, local_port);
    // Until connected_ is set below, the owner's writes are only queued, which leaves the socket
    // to this thread; the flush at the end sends them.
    report_.connected(std::move(local_ip));
    {
        const std::lock_guard lock(mutex_);
        connected_ = true;
    }
    if (!flush() || is_finished()) fail();
}

void RsipConnection::on_readable() {
    const int count = socket_->recv(read_buffer_);
    if (count < 0 && P2PCESocketImp_NSPR::wouldBlock()) return;
    if (count <= 0) {
        event_log.error("Error reading from connection nBytes=%d", count);
        event_log.status("Remote end closed connection; bytes read=%d", -1);
        return fail();
    }
    // Counts bytes reported but not yet given back through consumed. The limit is 16,777,216:
    // reaching it exactly passes, and one byte more fails the connection.
    if ((unconsumed_ += count) > largest_backlog) {
        event_log.error("the server sends faster than its messages can be handled");
        return fail();
    }
    report_.received(std::string(read_buffer_.begin(), read_buffer_.begin() + count));
}

void RsipConnection::write(std::string_view bytes) {
    if (failed_ || finishing_) return;
    {
        // The lock must end with this block, as flush takes the same non-recursive mutex.
        const std::lock_guard lock(mutex_);
        if (!connected_) write_log.status("Connection pending");
        pending_ += bytes;
    }
    if (!flush()) fail();
}

// Returns false instead of calling fail, which would lock mutex_ a second time.
bool RsipConnection::flush() {
    const std::lock_guard lock(mutex_);
    bool healthy = true;
    if (connected_ && !pending_.empty()) {
        const int sent = socket_->send(p2p::as_bytes(pending_));
        healthy = sent > 0 || P2PCESocketImp_NSPR::wouldBlock();
        write_log.status("sent %d of %zu bytes", sent, pending_.size());
        // A send that would block returns a negative count, which unclamped would turn into a huge
        // size and erase the whole queue. With 10,000 bytes pending and 4,000 sent, 6,000 stay and
        // the timer is set for another try.
        pending_.erase(0, std::max(sent, 0));
        if (healthy && !pending_.empty()) manager_.startTimer(P2PCENetManager::soon, *this);
    }
    healthy = healthy && pending_.size() <= largest_backlog;
    if (!healthy) write_log.status("Remote end closed connection/buffer full");
    return healthy;
}

bool RsipConnection::is_finished() {
    if (!finishing_) return false;
    const std::lock_guard lock(mutex_);
    // While bytes remain on a standing connection, flush keeps setting the timer, so a peer that
    // reads nothing is noticed soon after the deadline.
    return pending_.empty() || quib::sys::clock::now() >= finish_deadline_;
}

void RsipConnection::finish() {
    if (finishing_) return;
    // Stored before the atomic flag, so a network thread that sees the flag also sees the
    // deadline.
    finish_deadline_ = quib::sys::clock::now() + longest_finish;
    finishing_ = true;
    {
        const std::lock_guard lock(mutex_);
        write_log.status("closing once %zu more bytes have been sent", pending_.size());
    }
    if (!flush() || is_finished()) fail();
}

void RsipConnection::fail() {
    // Both threads may get here at once, and the exchange lets only the first go on. The socket
    // object itself stays until the destructor.
    if (failed_.exchange(true)) return;
    {
        const std::lock_guard lock(mutex_);
        pending_.clear();
        if (connected_) manager_.stopProcessing(*socket_);  // one still connecting is shut at its next event
    }
    report_.failed();
}

}  // namespace st_protocol
