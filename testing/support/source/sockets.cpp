/*
 * Wraps IPv4 sockets in owning handles for tests and fake servers. Creating, binding and listening
 * throw on failure, while reading and accepting first poll for the limit and then report a
 * time-out, an end or an error alike as an empty result. To stop a thread that waits on a socket,
 * call shutdown(), which wakes its poll, and close the socket only after that thread is done with
 * it.
 */
#include "test_support/sockets.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <random>
#include <system_error>

namespace test_support {
namespace {

// More than the 65507 bytes that a UDP datagram over IPv4 can carry, so receive() cuts none short.
constexpr std::size_t largest_read = 65536;

int checked(int result, const std::string& what) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), what);
    return result;
}

int open_socket(int family, int type) { return checked(socket(family, type | SOCK_CLOEXEC, 0), "socket"); }

// The option's length follows from the argument's type, so the caller must pass the very type that
// the kernel expects, such as int or linger.
template <class Value>
void set_option(int descriptor, int level, int option, Value value) {
    setsockopt(descriptor, level, option, &value, sizeof value);
}

struct native_address {
    native_address() = default;
    explicit native_address(const endpoint& where) {
        value.sin_family = AF_INET;
        value.sin_port = htons(where.port);
        // Takes only dotted numbers; a host name throws.
        if (inet_pton(AF_INET, where.address.c_str(), &value.sin_addr) != 1)
            throw std::invalid_argument("not an address: " + where.address);
    }

    sockaddr* get() { return reinterpret_cast<sockaddr*>(&value); }

    endpoint to_endpoint() const {
        char text[INET_ADDRSTRLEN];
        return {inet_ntop(AF_INET, &value.sin_addr, text, sizeof text), ntohs(value.sin_port)};
    }

    sockaddr_in value{};
    // Both input and output: the kernel reads the room available from it and writes back the
    // length used.
    socklen_t size = sizeof value;
};

void bind_to(int descriptor, const endpoint& where) {
    native_address address(where);
    checked(bind(descriptor, address.get(), address.size), "bind " + where.text());
}

std::string read_up_to(const socket_handle& socket, std::size_t count, std::chrono::milliseconds limit) {
    // The end of a stream also counts as readable; recv then gives 0, which becomes an empty
    // string.
    if (!socket.readable(limit)) return {};
    char buffer[largest_read];
    const ssize_t length = recv(socket.descriptor(), buffer, std::min(count, sizeof buffer), 0);
    return length > 0 ? std::string(buffer, length) : std::string();
}

}  // namespace

std::string private_loopback_address() {
    // The claim is an abstract socket named after the address; the kernel frees it when the process ends.
    const int claim = open_socket(AF_UNIX, SOCK_DGRAM);
    std::random_device random;
    // Leaves out 0 and 255, so a result looks like 127.17.4.200.
    const auto octet = [&] { return '.' + std::to_string(std::uniform_int_distribution(1, 254)(random)); };
    for (;;) {
        std::string address = "127" + octet() + octet() + octet();
        sockaddr_un name{.sun_family = AF_UNIX};
        ("sdk-test-" + address).copy(name.sun_path + 1, sizeof name.sun_path - 1);
        // The zero byte at the start of sun_path makes the name abstract. A name already taken
        // leaves the socket unbound, so the loop can try the next address with it.
        if (bind(claim, reinterpret_cast<sockaddr*>(&name), sizeof name) == 0) return address;
        if (errno != EADDRINUSE) checked(-1, "claiming a loopback address");
    }
}

// After binding to port 0, this tells the port that the kernel picked.
endpoint socket_handle::local() const {
    native_address address;
    getsockname(descriptor_, address.get(), &address.size);
    return address.to_endpoint();
}

bool socket_handle::readable(std::chrono::milliseconds limit) const {
    pollfd wanted{.fd = descriptor_, .events = POLLIN};
    // A negative limit makes poll wait without end. A signal restarts the wait with the full
    // limit, and a closed handle gives false at once.
    return descriptor_ >= 0 && TEMP_FAILURE_RETRY(poll(&wanted, 1, static_cast<int>(limit.count()))) > 0;
}

void socket_handle::shutdown() const { ::shutdown(descriptor_, SHUT_RDWR); }

void socket_handle::close() {
    // The descriptor becomes -1 first, so closing again, as the destructor does, has no effect.
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

tcp_stream tcp_stream::connect(const endpoint& server) {
    tcp_stream stream(open_socket(AF_INET, SOCK_STREAM));
    set_option(stream.descriptor(), IPPROTO_TCP, TCP_NODELAY, 1);
    native_address address(server);
    // Any failure to connect gives the empty stream, not only a refusal.
    if (::connect(stream.descriptor(), address.get(), address.size) != 0) stream.close();
    return stream;
}

endpoint tcp_stream::peer() const {
    native_address address;
    getpeername(descriptor(), address.get(), &address.size);
    return address.to_endpoint();
}

bool tcp_stream::write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(send(descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (written < 0) return false;
        // send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(written);
    }
    return true;
}

std::string tcp_stream::read_some(std::chrono::milliseconds limit) const {
    return read_up_to(*this, largest_read, limit);
}

std::string tcp_stream::read(std::size_t count, std::chrono::milliseconds limit) const {
    std::string bytes;
    while (bytes.size() < count) {
        // The limit starts anew for each piece, so a slow but steady peer can keep this going for
        // longer.
        const std::string more = read_up_to(*this, count - bytes.size(), limit);
        if (more.empty()) break;
        bytes += more;
    }
    return bytes;
}

std::string tcp_stream::read_until(std::string_view delimiter, std::chrono::milliseconds limit) const {
    std::string bytes;
    while (!bytes.ends_with(delimiter)) {
        // Reads single bytes, so that whatever follows the delimiter stays in the socket for the
        // next read.
        const std::string more = read_up_to(*this, 1, limit);
        if (more.empty()) break;
        bytes += more;
    }
    return bytes;
}

// No stream reaches this count, so reading stops at the end of the stream or after `patience`
// without data.
std::string tcp_stream::read_to_end() const { return read(std::string::npos); }

void tcp_stream::reset() {
    // With a linger time of zero, close discards unsent data and sends a reset.
    set_option(descriptor(), SOL_SOCKET, SO_LINGER, linger{.l_onoff = 1, .l_linger = 0});
    close();
}

reserved_port::reserved_port(const endpoint& where) : socket_handle(open_socket(AF_INET, SOCK_STREAM)) {
    // Set before binding a named port, but only after the kernel has picked one, or it might pick a shared one.
    if (where.port != 0) set_option(descriptor(), SOL_SOCKET, SO_REUSEADDR, 1);
    bind_to(descriptor(), where);
    // Linux lets two sockets bind one port when both set this option and neither listens, which
    // leaves room for the later server.
    set_option(descriptor(), SOL_SOCKET, SO_REUSEADDR, 1);
}

tcp_listener::tcp_listener(const endpoint& where) : reserved_port(where) {
    // Accepted connections inherit this option from the listener on Linux.
    set_option(descriptor(), IPPROTO_TCP, TCP_NODELAY, 1);
    checked(listen(descriptor(), SOMAXCONN), "listen " + where.text());
}

tcp_stream tcp_listener::accept(std::chrono::milliseconds limit) const {
    // After shutdown the poll returns and accept4 fails with -1, which makes the stream empty.
    return tcp_stream(readable(limit) ? accept4(descriptor(), nullptr, nullptr, SOCK_CLOEXEC) : -1);
}

udp_socket::udp_socket(const endpoint& where) : socket_handle(open_socket(AF_INET, SOCK_DGRAM)) {
    bind_to(descriptor(), where);
}

void udp_socket::send(std::string_view bytes, const endpoint& receiver) const {
    native_address address(receiver);
    sendto(descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL, address.get(), address.size);
}

std::optional<datagram> udp_socket::receive(std::chrono::milliseconds limit) const {
    if (!readable(limit)) return std::nullopt;
    char buffer[largest_read];
    native_address sender;
    // Does not block, since Linux may report a datagram as readable and then drop it for a bad
    // checksum.
    const ssize_t length = recvfrom(descriptor(), buffer, sizeof buffer, MSG_DONTWAIT, sender.get(), &sender.size);
    // The sender's port starts as zero; if it is still zero, the result counts as no datagram.
    if (length < 0 || sender.value.sin_port == 0) return std::nullopt;
    return datagram{std::string(buffer, length), sender.to_endpoint()};
}

}  // namespace test_support
