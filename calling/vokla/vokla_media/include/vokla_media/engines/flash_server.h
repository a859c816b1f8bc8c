#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "quib/sys/event.h"

struct PRFileDesc;

namespace vokla::engines::video {

/// The small HTTP server that a flash_render runs on the loopback address. It takes one connection at a time and
/// answers its first request with the policy file, the movie, the page or, for the cookie, with frames: each is its
/// width, its height and its pixels, all as 32-bit words in network order. A client that does not send its request,
/// or take a reply or a frame, within a few seconds is cut off, so that the next one is served.
class flash_server {
public:
    flash_server(std::uint16_t port, std::string cookie);
    ~flash_server();

    /// Loads the files that it serves and binds its socket. Failures are only logged.
    void open(const std::string& movie_path, const std::string& policy_path);
    /// Before each run: lets `serve` go on, and binds a new socket when an earlier run has closed its own.
    void arm();
    bool is_bound() const { return server_ != nullptr; }
    /// On the server's thread: serves one connection after another until `stop`.
    void serve();
    void close();
    /// Ends `serve`, and cuts off the connection that it serves.
    void stop();

    /// On the engine's thread: the newest frame, for a connection that streams.
    void offer(std::int32_t width, std::int32_t height, std::string_view pixels);

private:
    struct frame {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string pixels;
    };

    void init_server_sock();

    // On the server's thread.
    bool accept_client();
    void close_client();
    void serve_client();
    void stream_frames();
    bool send_frame_data(frame& sent);

    const std::uint16_t port_;
    const std::string cookie_;
    std::string movie_;
    std::string policy_;
    std::string page_;
    PRFileDesc* server_ = nullptr;
    bool was_started_ = false;  ///< a server closes its socket as it ends, so the next one needs a new one
    std::atomic<bool> running_ = false;
    std::atomic<bool> streaming_ = false;
    quib::sys::event wake_up_;

    std::mutex mutex_;
    PRFileDesc* client_ = nullptr;  ///< changed by the server's thread alone
    frame latest_;
};

}  // namespace vokla::engines::video
