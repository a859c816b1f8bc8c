#include "vokla_media/engines/flash_server.h"

#include <prerror.h>
#include <private/pprio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <utility>

#include "brisk/socket.h"
#include "quib/sys/clock.h"
#include "quib/text.h"
#include "scribo/logger.h"

namespace vokla::engines::video {
namespace {

namespace socket = brisk::socket;
using quib::sys::clock;
using deadline = clock::time_point;

constexpr scribo::logger logger{"medra_video"};
constexpr auto server_log = logger("medra::video::flash_render::server_proc");

constexpr int no_limit = -1;
constexpr int backlog = 2;
constexpr int accept_limit_ms = 100;
/// What a client has for its request and for taking the reply, and a stream for taking each frame: the server serves
/// one connection at a time, so a client that keeps silent or stops reading would keep the page from every other.
constexpr std::chrono::milliseconds connection_limit = std::chrono::seconds(10);
/// How often a stream that has no frame to send looks whether its client has gone: the wait for the next frame is
/// one on an event, which a socket cannot end.
constexpr int watch_slice_ms = 100;
constexpr std::int32_t socket_buffer_size = 65536;
constexpr std::size_t longest_request = 511;
/// How many further pieces of a request are read and dropped; unread bytes would make closing cut the reply off.
constexpr int most_dropped_pieces = 128;
constexpr const char* page_name = "renderer.html";
constexpr const char* masked = "***";

bool load(const std::string& path, std::string& content) {
    const std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (file) bytes << file.rdbuf();
    content = std::move(bytes).str();
    return file.is_open();
}

deadline from_now() { return clock::now() + connection_limit; }

/// False on an error, and once the deadline has passed.
bool wait_for(socket::handle client, PRInt16 readiness, deadline limit) {
    // Virtual time does not end a real wait; this ends it when a test lets the deadline pass.
    const clock::watcher watcher([client, limit] {
        if (clock::now() >= limit) socket::shutdown(client);
    });
    const int left = quib::sys::milliseconds_until(limit);
    if (left == 0) return false;
    PRPollDesc descriptor{client, static_cast<PRInt16>(readiness | PR_POLL_EXCEPT | PR_POLL_ERR), 0};
    const int ready = socket::poll(&descriptor, 1, left);
    return ready > 0 && (descriptor.out_flags & readiness) != 0 && clock::now() < limit;
}

bool send_all(socket::handle client, std::string_view bytes, deadline limit) {
    while (!bytes.empty()) {
        const int sent = socket::send(client, bytes.data(),
                                      static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX)), 0, no_limit);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (PR_GetError() != PR_WOULD_BLOCK_ERROR || !wait_for(client, PR_POLL_WRITE, limit)) {
            return false;
        }
    }
    return true;
}

/// What has arrived, without waiting. The text ends there or at a zero byte.
std::optional<std::string> receive_text(socket::handle client) {
    char text[longest_request + 1]{};
    if (socket::recv(client, text, longest_request, 0, no_limit) < 1) return std::nullopt;
    return text;
}

/// True once the client has hung up or its connection has failed. What it sends meanwhile is dropped.
bool has_left(socket::handle client) {
    PRPollDesc descriptor{client, PR_POLL_READ | PR_POLL_EXCEPT | PR_POLL_ERR, 0};
    const int ready = socket::poll(&descriptor, 1, 0);
    if (ready <= 0) return ready < 0;
    char dropped[longest_request];
    const int received = socket::recv(client, dropped, longest_request, 0, no_limit);
    return received == 0 || (received < 0 && PR_GetError() != PR_WOULD_BLOCK_ERROR);
}

void init_sock(socket::handle client) {
    constexpr auto log = logger("medra::video::flash_render::init_sock");
    if (socket::set_send_buffer_size(client, socket_buffer_size) != 0)
        log.error("Failed to set send buffer size err=%d", PR_GetError());
    if (socket::set_recv_buffer_size(client, socket_buffer_size) != 0)
        log.error("Failed to set recv buffer size err=%d", PR_GetError());
    if (socket::set_nonblocking(client, true) != 0) log.error("Failed to set non blocking err=%d", PR_GetError());
}

void send_file(socket::handle client, scribo::writer log, const char* kind, std::string_view content, deadline limit) {
    if (!send_all(client, content, limit)) return log.error("Error writing %s file %d", kind, PR_GetError());
    log.debug("Sent %zu bytes of %s file %zu bytes", content.size(), kind, content.size());
}

void send_http_reply(socket::handle client, scribo::writer log, const char* kind, const char* type,
                     std::string_view body, deadline limit) {
    // Each connection carries one reply and is closed after it, so the reply promises no keeping alive.
    const std::string header = quib::format("HTTP/1.1 200 OK\r\n"
                                            "Server: Apache/2.2.4 (Win32) mod_ssl/2.2.4 OpenSSL/0.9.8d PHP/5.2.1\r\n"
                                            "ETag: \"7afa0-63c-e1605c85\"\r\n"
                                            "Content-Length: %zu\r\n"
                                            "Connection: close\r\n"
                                            "Content-Type: %s\r\n\r\n",
                                            body.size(), type);
    if (!send_all(client, header, limit)) return log.error("Error writing %s file header %d", kind, PR_GetError());
    send_file(client, log, kind, body, limit);
    for (int piece = 0; piece < most_dropped_pieces && receive_text(client); ++piece) {
    }
}

/// A remainder of less than a word stays as it is.
void to_network_order(std::span<char> words) {
    constexpr std::size_t word = sizeof(std::uint32_t);
    if constexpr (std::endian::native == std::endian::little) {
        for (; words.size() >= word; words = words.subspan(word)) std::reverse(words.data(), words.data() + word);
    }
}

bool send_word(socket::handle client, std::uint32_t value, deadline limit) {
    auto bytes = std::bit_cast<std::array<char, sizeof value>>(value);
    to_network_order(bytes);
    return send_all(client, {bytes.data(), bytes.size()}, limit);
}

}  // namespace

flash_server::flash_server(std::uint16_t port, std::string cookie) : port_(port), cookie_(std::move(cookie)) {}

flash_server::~flash_server() { close(); }

void flash_server::open(const std::string& movie_path, const std::string& policy_path) {
    constexpr auto log = logger("medra::video::flash_render::load_flash_data");
    if (!load(movie_path, movie_)) log.warning("Failed to to load swif %s", movie_path.c_str());
    if (!load(policy_path, policy_)) log.warning("Failed to to load policy file %s", policy_path.c_str());
    if (!load(page_name, page_)) log.warning("Failed to to load renderer.html");
    init_server_sock();
}

void flash_server::arm() {
    if (std::exchange(was_started_, true)) init_server_sock();
    running_ = true;  // Not on the new thread, where it could undo a `stop` that came first.
}

void flash_server::close() { socket::close(std::exchange(server_, nullptr)); }

void flash_server::stop() {
    {
        const std::lock_guard lock(mutex_);
        running_ = false;
        if (client_ != nullptr) socket::shutdown(client_);
    }
    wake_up_.set();
}

void flash_server::offer(std::int32_t width, std::int32_t height, std::string_view pixels) {
    if (!streaming_) return;
    {
        const std::lock_guard lock(mutex_);
        latest_.width = static_cast<std::uint32_t>(width);
        latest_.height = static_cast<std::uint32_t>(height);
        latest_.pixels = pixels;
    }
    wake_up_.set();
}

void flash_server::init_server_sock() {
    constexpr auto log = logger("medra::video::flash_render::init_server_sock");
    socket::address loopback{.port = port_};
    socket::string_to_address("127.0.0.1", loopback);
    server_ = socket::open_tcp();
    if (server_ != nullptr && socket::set_reuse_addr(server_, true) != 0)
        log.error("Error setting reuse address %d", PR_GetError());
    if (server_ == nullptr || socket::bind(server_, loopback) != 0) {
        log.error("Failed to listen on port %d err=%d", port_, PR_GetError());
        socket::close(std::exchange(server_, nullptr));  // Listening unbound would open a port on every interface.
    }
}

void flash_server::serve() {
    const bool listening = socket::listen(server_, backlog) == 0;
    if (!listening) server_log.error("Failed to listen on port %d err=%d", port_, PR_GetError());
    while (listening && running_) {
        if (accept_client()) serve_client();
        close_client();
    }
}

bool flash_server::accept_client() {
    socket::address peer;
    const socket::handle accepted = socket::accept(server_, peer, accept_limit_ms);
    const std::lock_guard lock(mutex_);
    client_ = accepted;
    if (accepted == nullptr || !running_) return false;
    server_log.debug("Accepted incoming connection sock=%d", PR_FileDesc2NativeHandle(accepted));
    init_sock(accepted);
    return true;
}

void flash_server::close_client() {
    const std::lock_guard lock(mutex_);
    if (client_ == nullptr) return;
    socket::shutdown(client_);
    socket::close(std::exchange(client_, nullptr));
}

void flash_server::serve_client() {
    const deadline limit = from_now();
    if (!wait_for(client_, PR_POLL_READ, limit)) return server_log.debug("Error in poll %d", PR_GetError());
    const auto request = receive_text(client_);
    if (!request || !running_) return;

    const auto mentions = [&](std::string_view word) { return request->find(word) != std::string::npos; };
    if (mentions("policy-file-request")) {
        send_file(client_, logger("medra::video::flash_render::send_policy_file"), "policy", policy_, limit);
    } else if (mentions("swf")) {
        send_http_reply(client_, logger("medra::video::flash_render::send_swif_file"), "swif",
                        "application/x-shockwave-flash", movie_, limit);
    } else if (mentions(page_name)) {
        send_http_reply(client_, logger("medra::video::flash_render::send_html_file"), "html", "text/html", page_,
                        limit);
    } else if (cookie_.empty() || *request != cookie_) {
        server_log.error("Invalid cookie in=%s act=%s", masked, masked);
    } else {
        stream_frames();
    }
}

void flash_server::stream_frames() {
    server_log.debug("Streaming frame data");
    streaming_ = true;
    server_log.debug("Waiting for streaming to end");
    // While no frame comes, the client is watched: one that has left must not keep the page from the next.
    for (frame sent; running_;) {
        if (!wake_up_.wait(quib::sys::milliseconds(watch_slice_ms))) {
            if (has_left(client_)) break;
            continue;
        }
        if (!running_) break;
        {
            const std::lock_guard lock(mutex_);
            std::swap(sent, latest_);
            latest_.pixels.clear();
        }
        if (!sent.pixels.empty() && !send_frame_data(sent)) break;
    }
    streaming_ = false;
    server_log.debug("Stopped streaming data");
}

bool flash_server::send_frame_data(frame& sent) {
    constexpr auto log = logger("medra::video::flash_render::send_frame_data");
    const deadline limit = from_now();
    if (!send_word(client_, sent.width, limit) || !send_word(client_, sent.height, limit)) {
        log.error("Error writing frame size data %d", PR_GetError());
        return false;
    }
    to_network_order(sent.pixels);
    if (send_all(client_, sent.pixels, limit)) return true;
    log.error("Error writing data %d", PR_GetError());
    return false;
}

}  // namespace vokla::engines::video
