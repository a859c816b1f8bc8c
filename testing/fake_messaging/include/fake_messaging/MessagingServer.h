#pragma once

#include <atomic>
#include <thread>

#include "fake_messaging/Switchboard.h"
#include "test_support/sockets.h"

namespace fake {

class TcpLink;

/// Serves a switchboard over raw TCP, on a thread of its own. Bodies too long for one packet go out in chunks.
class TcpFront {
public:
    /// Listens at once; port 0 takes a free one.
    explicit TcpFront(Switchboard& switchboard, const test_support::endpoint& where = {});
    /// Closes every connection.
    ~TcpFront();

    TcpFront(const TcpFront&) = delete;
    TcpFront& operator=(const TcpFront&) = delete;

    test_support::endpoint where() const { return listener_.local(); }

private:
    void run();
    void acceptLink();
    void drop(TcpLink& link);

    Switchboard& switchboard_;
    test_support::tcp_listener listener_;
    int wakeUp_;
    std::vector<std::shared_ptr<TcpLink>> links_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

/// A switchboard with a raw TCP front: the server that most tests want.
class MessagingServer : public Switchboard, public TcpFront {
public:
    explicit MessagingServer(const test_support::endpoint& where = {}) : TcpFront(*this, where) {}
};

}  // namespace fake
