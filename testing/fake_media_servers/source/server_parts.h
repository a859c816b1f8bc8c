#pragma once

// What the three servers share. The codec is deliberately not the library's, so that a fault in one cannot cancel out.

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace fake::server {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using bytes = std::vector<std::uint8_t>;
using byte_view = std::span<const std::uint8_t>;

constexpr std::size_t header_size = 20;

std::uint32_t number(byte_view big_endian);
void append_number(bytes& out, std::uint32_t value, int width);

/// A message in the framing that STUN and the relay protocol have in common.
struct message {
    std::uint16_t type = 0;
    std::array<std::uint8_t, 16> id{};
    std::map<std::uint16_t, bytes> attributes{};

    /// The size of the message at the front of `stream`, once all of it is there.
    static std::optional<std::size_t> complete_size(byte_view stream);
    static std::optional<message> parse(byte_view data);
    bytes encode() const;

    std::uint32_t number(std::uint16_t attribute) const;
    std::string text(std::uint16_t attribute) const;
    std::optional<udp::endpoint> address(std::uint16_t attribute) const;
    void set_text(std::uint16_t attribute, std::string value);
    void set_address(std::uint16_t attribute, const udp::endpoint& value);
};

/// The thread on which a server's state lives. Stop it before that state is destroyed.
class io_thread {
public:
    void start();
    void stop();

    /// Runs `work` on the thread and waits for its result.
    template <class Work>
    auto call(Work work) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        asio::post(context, std::move(task));
        return result.get();
    }

    asio::io_context context;

private:
    std::thread thread_;
};

class datagram_port {
public:
    using handler = std::function<void(byte_view data, const udp::endpoint& sender)>;

    datagram_port(asio::io_context& context, const udp::endpoint& local);

    void serve(handler on_datagram);
    void send(byte_view data, const udp::endpoint& destination);
    udp::endpoint local() const { return socket_.local_endpoint(); }

private:
    void receive();

    udp::socket socket_;
    udp::endpoint sender_;
    std::array<std::uint8_t, 8192> buffer_{};
    handler on_datagram_;
};

/// An accepted connection. It keeps itself alive while it is open.
class stream : public std::enable_shared_from_this<stream> {
public:
    /// Called when `input` has grown; the handler erases what it has used.
    using handler = std::function<void(stream& from, bytes& input)>;

    stream(tcp::socket socket, handler on_input);

    void receive();
    /// Queues `data` in segments of `segment` bytes, `interval` apart.
    void send(byte_view data, std::size_t segment = SIZE_MAX, std::chrono::microseconds interval = {});
    void close();
    udp::endpoint peer() const { return peer_; }

private:
    struct segment {
        bytes data;
        std::chrono::microseconds interval;
    };

    void send_next();

    tcp::socket socket_;
    asio::steady_timer pace_;
    udp::endpoint peer_;
    handler on_input_;
    std::array<std::uint8_t, 16384> buffer_{};
    bytes input_;
    std::deque<segment> output_;
};

class listener {
public:
    /// `make_handler` is called once for each connection, so that a handler can keep that connection's state.
    listener(asio::io_context& context, const std::string& address, std::uint16_t port,
             std::function<stream::handler()> make_handler);

    std::uint16_t port() const { return port_; }
    void drop_connections();

private:
    void accept();

    tcp::acceptor acceptor_;
    std::uint16_t port_;
    std::function<stream::handler()> make_handler_;
    std::vector<std::weak_ptr<stream>> streams_;
};

}  // namespace fake::server
