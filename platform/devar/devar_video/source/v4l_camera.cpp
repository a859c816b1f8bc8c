#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include "cameras.h"

namespace devar {
namespace {

constexpr int most_device_nodes = 64;
/// The driver queues a few pictures; reading that many reaches the newest.
constexpr int deepest_queue = 8;
/// Cameras give at most about thirty pictures a second.
constexpr std::chrono::milliseconds rest_after_picture{28};
constexpr std::chrono::milliseconds polling_period{8};

/// The camera's name, when the node is one that captures pictures.
std::optional<std::string> card_name(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    v4l2_capability capability{};
    const bool answered = ioctl(descriptor, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(descriptor);
    const auto able = capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
    if (!answered || (able & V4L2_CAP_VIDEO_CAPTURE) == 0) return std::nullopt;
    return std::string(std::begin(capability.card), std::ranges::find(capability.card, 0));
}

/// A running camera. Only one descriptor can stream from it, so the preview and the calls share this.
class running_camera {
public:
    explicit running_camera(const std::string& path)
        : descriptor_(v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
        failed_ = descriptor_ < 0 || !choose_format();
    }
    running_camera(const running_camera&) = delete;
    running_camera& operator=(const running_camera&) = delete;
    ~running_camera() {
        if (descriptor_ >= 0) v4l2_close(descriptor_);
    }

    bool failed() {
        const std::lock_guard lock(mutex_);
        return failed_;
    }

    camera_stream::result read(picture& out, std::uint64_t& seen) {
        const std::lock_guard lock(mutex_);
        for (int i = 0; i < deepest_queue && !failed_ && read_one(); ++i) {
        }
        if (failed_) return camera_stream::result::failed;
        if (seen == count_) return camera_stream::result::nothing_new;
        seen = count_;
        out = newest_;
        return camera_stream::result::new_picture;
    }

private:
    /// libv4l converts whatever the camera delivers.
    bool choose_format() {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        v4l2_pix_format& pixels = format.fmt.pix;
        pixels.width = capture_width;
        pixels.height = capture_height;
        pixels.pixelformat = V4L2_PIX_FMT_YUV420;
        if (v4l2_ioctl(descriptor_, VIDIOC_S_FMT, &format) != 0 || pixels.pixelformat != V4L2_PIX_FMT_YUV420)
            return false;
        if (pixels.width % 2 != 0 || pixels.height % 2 != 0 || pixels.bytesperline > pixels.width) return false;
        newest_.resize(static_cast<int>(pixels.width), static_cast<int>(pixels.height));
        next_ = newest_;
        return true;
    }

    bool read_one() {
        const ssize_t size = v4l2_read(descriptor_, next_.data.data(), next_.data.size());
        // A picture that was damaged on the way is no reason to give up.
        failed_ = size < 0 && errno != EAGAIN && errno != EINTR && errno != EPIPE;
        if (size != std::ssize(next_.data)) return false;
        std::swap(newest_, next_);
        ++count_;
        return true;
    }

    std::mutex mutex_;
    int descriptor_;
    bool failed_;
    picture newest_;
    picture next_;
    std::uint64_t count_ = 0;
};

std::mutex running_mutex;
std::map<std::string, std::weak_ptr<running_camera>> running;

class v4l_stream final : public camera_stream {
public:
    explicit v4l_stream(const std::string& path) {
        const std::lock_guard lock(running_mutex);
        camera_ = running[path].lock();
        if (!camera_ || camera_->failed()) running[path] = camera_ = std::make_shared<running_camera>(path);
    }
    ~v4l_stream() override {
        const std::lock_guard lock(running_mutex);  // Nobody may open the camera while it is still closing.
        camera_.reset();
    }

    bool failed() const { return camera_->failed(); }

    result read(picture& out) override {
        const result outcome = camera_->read(out, seen_);
        next_due_ =
            std::chrono::steady_clock::now() + (outcome == result::new_picture ? rest_after_picture : polling_period);
        return outcome;
    }

    std::chrono::steady_clock::time_point next_due() const override { return next_due_; }

private:
    std::shared_ptr<running_camera> camera_;
    std::uint64_t seen_ = 0;
    std::chrono::steady_clock::time_point next_due_;
};

class v4l_camera final : public camera {
public:
    explicit v4l_camera(std::string path) : path_(std::move(path)) {}

    std::unique_ptr<camera_stream> open() const override {
        auto stream = std::make_unique<v4l_stream>(path_);
        return stream->failed() ? nullptr : std::move(stream);
    }

private:
    std::string path_;
};

}  // namespace

std::vector<listed_camera> system_cameras() {
    std::vector<listed_camera> found;
    for (int node = 0; node < most_device_nodes; ++node) {
        const std::string path = "/dev/video" + std::to_string(node);
        const auto card = card_name(path);
        if (!card) continue;
        // Node numbers change as cameras are plugged in, so they serve only to tell two of one make apart.
        const std::string full_name = *card + " (" + path + ')';
        const bool taken = std::ranges::count(found, *card, &listed_camera::name) > 0;
        found.push_back({taken ? full_name : *card, full_name, std::make_shared<v4l_camera>(path)});
    }
    return found;
}

}  // namespace devar
