#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quib/sys/event.h"
#include "quib/sys/thread.h"
#include "vokla_media/engines/video_pins.h"

struct PRFileDesc;

namespace vokla {

struct flash_render_info {
    explicit flash_render_info(const video_render_flash& target);

    medra_video_format format;
    std::uint16_t port;
    std::string movie_path;
    std::string policy_path;
    std::string cookie;
};

}  // namespace vokla

namespace medra::video {

/// Shows a picture in a Flash page that the application embeds. A server on the loopback address takes one connection
/// at a time and answers its first request with the policy file, the movie, the page or, for the cookie, with frames:
/// each is its width, its height and its pixels, all as 32-bit words in network order.
class flash_render {
public:
    /// `local` chooses the camera's picture over the peer's. Throws when the pin cannot be created; all later
    /// failures are only logged.
    flash_render(const channel& owner, vokla::flash_render_info info, bool local);
    ~flash_render();

    void start();
    /// Waits for the server's thread.
    void stop();

private:
    struct frame {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string pixels;
    };

    // On the engine's thread.
    void on_size(std::int32_t width, std::int32_t height);
    void on_frame_data(std::string_view pixels);

    void load_flash_data();
    void init_server_sock();

    // On the server's thread.
    void server_proc();
    bool accept_client();
    void close_client();
    void serve_client();
    void stream_frames();
    bool send_frame_data(frame& sent);

    const vokla::flash_render_info info_;
    const bool local_;
    std::string movie_;
    std::string policy_;
    std::string page_;
    PRFileDesc* server_ = nullptr;
    bool was_started_ = false;  ///< a server closes its socket as it ends, so the next one needs a new one
    std::atomic<bool> running_ = false;
    std::atomic<bool> streaming_ = false;
    quib::sys::event wake_up_;
    std::pair<std::int32_t, std::int32_t> size_;  ///< belongs to the engine's thread

    std::mutex mutex_;
    PRFileDesc* client_ = nullptr;  ///< changed by the server's thread alone
    frame latest_;

    std::shared_ptr<engine_pin> pin_;
    std::optional<quib::sys::thread_functor> thread_;
};

}  // namespace medra::video
