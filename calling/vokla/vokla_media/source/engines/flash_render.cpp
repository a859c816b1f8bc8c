#include "vokla_media/engines/flash_render.h"

#include <utility>

#include "scribo/logger.h"
#include "vokla_types/events/media.h"

vokla::flash_render_info::flash_render_info(const video_render_flash& target)
    : format(to_medra_video_format(target.format)),
      port(target.port),
      movie_path(target.movie_path),
      policy_path(target.policy_path),
      cookie(target.cookie) {}

namespace vokla::engines::video {
namespace {

constexpr scribo::logger logger{"medra_video"};
constexpr auto server_log = logger("medra::video::flash_render::server_proc");

}  // namespace

flash_render::flash_render(const channel& owner, vokla::flash_render_info info, bool local)
    : info_(std::move(info)), local_(local), server_(info_.port, info_.cookie) {
    const external_render_device_info target{
        info_.format,
        [](std::int32_t width, std::int32_t height, std::int32_t, void* self) {
            static_cast<flash_render*>(self)->on_size(width, height);
        },
        [](const std::uint8_t* data, std::int32_t length, void* self) {
            static_cast<flash_render*>(self)->on_frame_data(
                {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)});
        },
        this};
    if (local) {
        pin_ = std::make_shared<local_render_device>(owner, target);
    } else {
        pin_ = std::make_shared<render_device>(owner, target);
    }
    server_.open(info_.movie_path, info_.policy_path);
}

flash_render::~flash_render() {
    stop();
    server_.close();
}

void flash_render::start() {
    if (thread_) stop();
    server_.arm();
    thread_.emplace([this] { server_proc(); });
}

void flash_render::stop() {
    logger("medra::video::flash_render::stop").debug("local=%d", local_);
    server_.stop();
    thread_.reset();
}

void flash_render::on_size(std::int32_t width, std::int32_t height) { size_ = {width, height}; }

void flash_render::on_frame_data(std::string_view pixels) { server_.offer(size_.first, size_.second, pixels); }

void flash_render::server_proc() {
    if (!server_.is_bound()) return;
    try {
        pin_->start();
    } catch (const std::exception&) {
        server_log.error("Failed to start renderer local=%d", local_);
        server_.close();
        return;
    }
    server_.serve();

    server_log.debug("Stopping render device local=%d", local_);
    try {
        pin_->stop();
        server_log.debug("Stopped render device local=%d", local_);
    } catch (const std::exception&) {
        server_log.error("Failed to stop render device local=%d", local_);
    }
    server_.close();
}

}  // namespace vokla::engines::video
