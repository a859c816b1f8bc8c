/*
 * Shows, records or snapshots the user's camera outside a call. A start opens the camera and
 * builds a manager, which owns the engine channel, the capture and one renderer; dropping the
 * manager ends the preview. Engine events arrive on the engine's thread and are only posted to the
 * queue, and the report methods later turn them into application events. Snapshots are kept here
 * until the application frees them, so they outlive the preview that took them.
 */
#include "host/local_video.h"

#include "vokla_media/engines/devices.h"
#include "vokla_media/engines/flash_render.h"

namespace vokla {

namespace api = fsm::event::api;
namespace rmch = fsm::event::rmch;
namespace video = engines::video;

namespace {

// Used when the preview is written to a file: raw I420 at 352 by 288 and 30 frames a second.
constexpr medra_video_codec recording_codec{.payload_type = 124,
                                            .name = "I420",
                                            .bit_rate = 300,
                                            .frame_rate = 30,
                                            .height = 288,
                                            .width = 352,
                                            .options = {0, 1, 0}};

// On the engine's thread.
void on_local_video_event(int code, const medra_event* record, quib::sf::event_queue& queue) {
    // The code tells which structure the record really is, so each cast below holds only under its
    // own code. Channel and pin errors become the same event; other codes are ignored.
    if (code == medra_code_channel_error) {
        queue.post(rmch::channel_error{.error = record->value});
    } else if (code == medra_code_pin_error) {
        queue.post(rmch::channel_error{.error = static_cast<const medra_pin_error_event*>(record)->error});
    } else if (code == medra_video_local_frame_rate) {
        queue.post(rmch::local_frame_rate{.frames_per_second =
                                              static_cast<const medra_video_rate_event*>(record)->frames_per_second});
    } else if (code == medra_video_local_frame_size) {
        const auto* size = static_cast<const medra_video_size_event*>(record);
        queue.post(rmch::local_frame_size{.width = size->width, .height = size->height});
    } else if (code == medra_video_snapshot) {
        queue.post(
            rmch::video_snapshot{.image = snapshot_image(*static_cast<const medra_video_snapshot_event*>(record))});
    }
}

// Turns an engine call's failure into an exception that names the step, which lets start() run
// straight through.
void require(bool succeeded, const char* step) {
    if (!succeeded) quib::error_site(logger("vokla::local_video_manager")).raise("%s failed", step);
}

}  // namespace

/// One running preview: an engine channel in which the camera feeds one renderer.
class local_video_manager {
public:
    /// Raises, leaving nothing running, when any part fails.
    local_video_manager(std::shared_ptr<engines::video::device> camera, video_render target,
                        quib::sf::event_queue& queue)
        : camera_(std::move(camera)),
          target_(std::move(target)),
          channel_(video::channel_params{}),
          listener_(video::engine, channel_.handle(),
                    [&queue](int code, medra_event* record) { on_local_video_event(code, record, queue); }) {
        try {
            start();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the parts already started are
            // stopped here before the error goes on.
            stop();
            throw;
        }
    }
    ~local_video_manager() { stop(); }

    void render(const api::video_render& request) const {
        // Only a window or external target has a display; for a file or flash target there is
        // nothing to repaint or resize.
        if (!display_) return;
        const medra_handle channel = channel_.handle(), pin = display_->handle();
        if (request.operation == api::video_render::paint) medra_video_on_paint(channel, pin, request.argument);
        if (request.operation == api::video_render::display_mode) medra_video_on_display_mode(channel, pin);
        if (request.operation == api::video_render::size) medra_video_on_size(channel, pin);
    }

    void take_snapshot(medra_video_format format) const {
        // Asks for the picture only. It arrives later as an engine event, and a refused request
        // raises to the caller.
        require(medra_video_get_snapshot(channel_.handle(), capture_->handle(), format), "medra_video_get_snapshot");
    }

private:
    void start() {
        // The listener registered itself while the members were built; the result is checked here,
        // before anything runs.
        require(listener_.registered(), "medra_video_register_callback");
        require(medra_video_start(channel_.handle()), "medra_video_start");
        capture_.emplace(channel_, camera_->handle());
        create_renderer();

        // Both ends are created before either starts, and the graph starts last, when the capture
        // and its renderer are ready for frames.
        capture_->start();
        if (display_) display_->start();
        if (recorder_) recorder_->start();
        if (flash_) flash_->start();
        require(medra_video_start_graph(channel_.handle()), "medra_video_start_graph");
    }

    // Sets up exactly one renderer, the first that matches: a target with both a window and a file
    // is displayed, not recorded. A target with none of the four raises.
    void create_renderer() {
        if (target_.external || target_.window) {
            display_.emplace(channel_, render_device_info_holder(target_));
        } else if (target_.file) {
            recorder_.emplace(channel_, target_.file->path, recording_codec);
        } else if (target_.flash) {
            flash_.emplace(channel_, flash_render_info(*target_.flash), true);
        } else {
            quib::error_site(logger("vokla::local_video_manager")).raise("bad video render type");
        }
    }

    // Takes down the capture first, then whatever it feeds, and the channel last, since the others
    // were created on it. Resetting an empty optional does nothing, so this also suits a start
    // that failed halfway.
    void stop() {
        capture_.reset();
        display_.reset();
        recorder_.reset();
        flash_.reset();
        medra_video_stop(channel_.handle());
    }

    const std::shared_ptr<engines::video::device> camera_;
    const video_render target_;
    const video::channel channel_;
    // Declared after the channel, whose handle it needs, and so destroyed before it. Its callback
    // holds the queue by reference, so the queue must outlive the manager.
    const engines::channel_listener listener_;
    std::optional<video::capture> capture_;
    std::optional<video::local_render_device> display_;
    std::optional<video::local_file_render> recorder_;
    std::optional<video::flash_render> flash_;
};

// Both arguments are kept by reference and must outlive this object.
local_video::local_video(quib::sf::event_queue& queue, const application& app) : queue_(queue), app_(app) {}

// Defined here because the header only declares local_video_manager, and the unique_ptr needs the
// complete type to delete it.
local_video::~local_video() = default;

void local_video::start(const device_info& camera, const video_render& target) {
    constexpr auto log = logger("vokla::system::start_local_video");
    // The old preview goes first, so that its camera and window are free again when the new one
    // asks for them.
    manager_.reset();
    const auto opened = quib::guarded(log, [&] { return create_devar_video_device(camera); });
    if (!opened) return raise({vokla_local_video_no_camera});
    // On failure the pointer stays empty, which later render and snapshot calls take as no preview
    // running.
    manager_ = quib::guarded(log, [&] { return std::make_unique<local_video_manager>(opened, target, queue_); });
    if (!manager_) raise({vokla_local_video_start_failed});
}

void local_video::stop() {
    manager_.reset();
    // Raised even if no preview was running, so each stop gets its answer.
    raise({vokla_local_video_stopped});
}

void local_video::render(const api::video_render& request) const {
    if (manager_) manager_->render(request);
}

void local_video::take_snapshot(std::int32_t format) const {
    if (manager_) manager_->take_snapshot(to_medra_video_format(format));
}

void local_video::free_snapshot(const std::uint8_t* data) {
    // The application hands back the address it was given, which identifies the picture. An
    // unknown address removes nothing.
    std::erase_if(snapshots_, [data](const snapshot_image& image) { return image.to_public().data == data; });
}

void local_video::report(const rmch::local_frame_rate& rate) const {
    raise({vokla_local_video_frame_rate, rate.frames_per_second});
}

void local_video::report(const rmch::local_frame_size& size) const {
    raise({.kind = vokla_local_video_frame_size, .height = size.height, .width = size.width});
}

void local_video::report(const rmch::channel_error& error) const {
    // Other engine errors raise no status. The preview is not ended here in any case; that takes a
    // stop or a new start.
    if (error.error == medra_error_window) raise({vokla_local_video_window_failed});
    if (error.error == medra_error_encoder) raise({vokla_local_video_encoder_failed});
    if (error.error == medra_error_camera) raise({vokla_local_video_camera_failed});
}

void local_video::report(const rmch::video_snapshot& snapshot) {
    // A picture without data is not kept, but the event below still goes out, so the application
    // learns that its request is over. A real one is stored before the application hears of it.
    if (snapshot.image.data) snapshots_.push_back(snapshot.image);
    app_.raise(nullptr, vokla_ev_video_snapshot, snapshot.image.to_public());
}

}  // namespace vokla
