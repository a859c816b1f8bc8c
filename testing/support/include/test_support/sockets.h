// Plain blocking IPv4 sockets for tests and fake servers. Failures to set one up throw.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "test_support/waiting.h"

namespace test_support {

/// The limit for a server thread, which waits until `shutdown` is called.
inline constexpr std::chrono::milliseconds forever{-1};

struct endpoint {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;

    std::string text() const { return address + ':' + std::to_string(port); }
    friend auto operator<=>(const endpoint&, const endpoint&) = default;
};

/// A 127.x.y.z address that no other test uses while this process lives: for protocols with a fixed port.
std::string private_loopback_address();

class socket_handle {
public:
    explicit socket_handle(int descriptor = -1) : descriptor_(descriptor) {}
    socket_handle(socket_handle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    socket_handle& operator=(socket_handle other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~socket_handle() { close(); }

    explicit operator bool() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    endpoint local() const;
    bool readable(std::chrono::milliseconds limit) const;

    /// Ends every wait on this socket. Any thread may call it.
    void shutdown() const;
    void close();

private:
    int descriptor_;
};

class tcp_stream : public socket_handle {
public:
    using socket_handle::socket_handle;

    /// An empty stream when the connection is refused.
    static tcp_stream connect(const endpoint& server);

    endpoint peer() const;
    /// Writes all of it; false when the peer has gone.
    bool write(std::string_view bytes) const;
    /// Some bytes; none at the end of the stream or of the limit.
    std::string read_some(std::chrono::milliseconds limit = patience) const;
    /// Fewer than `count` bytes only at the end of the stream or of the limit.
    std::string read(std::size_t count, std::chrono::milliseconds limit = patience) const;
    /// Everything up to and including `delimiter`, or as much as came.
    std::string read_until(std::string_view delimiter, std::chrono::milliseconds limit = patience) const;
    std::string read_to_end() const;
    /// Closes with a reset in place of the orderly end.
    void reset();
};

/// Holds a TCP port. Connections to it are refused until a server that sets SO_REUSEADDR listens there.
class reserved_port : public socket_handle {
public:
    explicit reserved_port(const endpoint& where = {});
};

class tcp_listener : public reserved_port {
public:
    /// Port 0 picks a free one; `local` tells which.
    explicit tcp_listener(const endpoint& where = {});

    /// An empty stream after `shutdown` or at the end of the limit.
    tcp_stream accept(std::chrono::milliseconds limit = patience) const;
};

struct datagram {
    std::string bytes;
    endpoint sender;
};

class udp_socket : public socket_handle {
public:
    explicit udp_socket(const endpoint& where = {});

    void send(std::string_view bytes, const endpoint& receiver) const;
    /// Nothing after `shutdown` or at the end of the limit.
    std::optional<datagram> receive(std::chrono::milliseconds limit = patience) const;
};

}  // namespace test_support
