#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "fake_messaging/MessagingServer.h"

namespace fake {
namespace {

constexpr std::size_t chunkSize = largestBody;

bool wouldBlock() { return errno == EAGAIN || errno == EINTR; }

}  // namespace

/// Any thread writes and closes; only the front's thread touches the socket.
class TcpLink : public Link {
public:
    TcpLink(test_support::tcp_stream stream, int wakeUp) : stream_(std::move(stream)), wakeUp_(wakeUp) {
        const int on = 1;
        setsockopt(stream_.descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    void write(const Packet& packet) override {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        for (const std::string& bytes : encodeChunks(packet, chunkSize)) output_ += bytes;
        eventfd_write(wakeUp_, 1);
    }

    void close() override {
        const std::lock_guard lock(mutex_);
        if (!closing_) eventfd_write(wakeUp_, 1);
        closing_ = true;
    }

    pollfd interest() {
        const std::lock_guard lock(mutex_);
        return {stream_.descriptor(), static_cast<short>(output_.empty() ? POLLIN : POLLIN | POLLOUT), 0};
    }

    /// Hands what has arrived to the switchboard. False once the client is gone or has sent garbage.
    bool readInto(Switchboard& switchboard) {
        std::array<char, 16384> block;
        const ssize_t count = recv(stream_.descriptor(), block.data(), block.size(), MSG_DONTWAIT);
        if (count <= 0) return count < 0 && wouldBlock();
        reader_.feed({block.data(), static_cast<std::size_t>(count)});
        for (;;) {
            try {
                const auto packet = reader_.next();
                if (!packet) return true;
                switchboard.checkHeader(*this, *packet);
                switchboard.receive(*this, *packet);
            } catch (const MalformedPacket& fault) {
                switchboard.violation(*this, fault.what());
            } catch (const BrokenStream& fault) {
                switchboard.violation(*this, fault.what());
                return false;
            }
        }
    }

    /// Writes what the socket takes. False once the link is to be dropped.
    bool flush() {
        const std::lock_guard lock(mutex_);
        if (!output_.empty()) {
            const ssize_t count =
                ::send(stream_.descriptor(), output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0) return wouldBlock();
            output_.erase(0, static_cast<std::size_t>(count));
        }
        return !closing_ || !output_.empty();
    }

    void closeSocket() {
        close();
        stream_.close();
    }

private:
    test_support::tcp_stream stream_;
    const int wakeUp_;
    PacketReader reader_;
    std::mutex mutex_;
    std::string output_;
    bool closing_ = false;
};

TcpFront::TcpFront(Switchboard& switchboard, const test_support::endpoint& where)
    : switchboard_(switchboard),
      listener_(where),
      wakeUp_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_([this] { run(); }) {}

TcpFront::~TcpFront() {
    stopping_ = true;
    eventfd_write(wakeUp_, 1);
    thread_.join();
    listener_.close();
    for (const auto& link : links_) drop(*link);
    close(wakeUp_);
}

void TcpFront::run() {
    while (!stopping_) {
        std::vector<pollfd> watched{{wakeUp_, POLLIN, 0}, {listener_.descriptor(), POLLIN, 0}};
        for (const auto& link : links_) watched.push_back(link->interest());
        poll(watched.data(), watched.size(), -1);

        eventfd_t wakeUps = 0;
        eventfd_read(wakeUp_, &wakeUps);
        std::erase_if(links_, [this](const auto& link) {
            const bool alive = link->readInto(switchboard_) && link->flush();
            if (!alive) drop(*link);
            return !alive;
        });
        acceptLink();
    }
}

void TcpFront::acceptLink() {
    test_support::tcp_stream stream = listener_.accept(std::chrono::milliseconds(0));
    if (!stream) return;
    links_.push_back(std::make_shared<TcpLink>(std::move(stream), wakeUp_));
    switchboard_.open(links_.back());
}

void TcpFront::drop(TcpLink& link) {
    switchboard_.closed(link);
    link.closeSocket();
}

}  // namespace fake
