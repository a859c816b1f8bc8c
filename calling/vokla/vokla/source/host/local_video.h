#pragma once

#include <memory>
#include <vector>

#include "host/application.h"
#include "vokla_types/events/media.h"
#include "vokla_types/events/requests.h"

namespace vokla {

class local_video_manager;

/// The preview of the user's own camera, outside any call. It belongs to the thread that runs the system machine, and
/// what the engine reports reaches it through that machine's queue.
class local_video {
public:
    local_video(quib::sf::event_queue& queue, const application& app);
    ~local_video();

    /// Ends any running preview first. A failure is reported to the application.
    void start(const device_info& camera, const video_render& target);
    void stop();

    /// These two do nothing while no preview runs.
    void render(const fsm::event::api::video_render& request) const;
    void take_snapshot(std::int32_t format) const;
    void free_snapshot(const std::uint8_t* data);

    void report(const fsm::event::rmch::local_frame_rate& rate) const;
    void report(const fsm::event::rmch::local_frame_size& size) const;
    void report(const fsm::event::rmch::channel_error& error) const;
    /// Keeps the picture until the application frees it.
    void report(const fsm::event::rmch::video_snapshot& snapshot);

private:
    void raise(const vokla_local_video_status& status) const {
        app_.raise(nullptr, vokla_ev_local_video_status, status);
    }

    quib::sf::event_queue& queue_;
    const application& app_;
    std::unique_ptr<local_video_manager> manager_;
    std::vector<snapshot_image> snapshots_;
};

}  // namespace vokla
