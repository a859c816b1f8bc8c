#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quib/sys/thread.h"
#include "vokla_media/engines/flash_server.h"
#include "vokla_media/engines/video_pins.h"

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

namespace vokla::engines::video {

/// Shows a picture in a Flash page that the application embeds, through a flash_server of its own.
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
    // On the engine's thread.
    void on_size(std::int32_t width, std::int32_t height);
    void on_frame_data(std::string_view pixels);

    // On the server's thread.
    void server_proc();

    const vokla::flash_render_info info_;
    const bool local_;
    std::pair<std::int32_t, std::int32_t> size_;  ///< belongs to the engine's thread
    flash_server server_;

    std::shared_ptr<engine_pin> pin_;
    std::optional<quib::sys::thread_functor> thread_;
};

}  // namespace vokla::engines::video
