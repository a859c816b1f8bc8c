#pragma once

#include <bitset>
#include <cstdio>
#include <string>

#include "h264.h"
#include "h264_rtp.h"
#include "medra_core/pins.h"
#include "window.h"

namespace medra::video_engine {

using time_point = std::chrono::steady_clock::time_point;

enum class side { local, remote };

/// What a channel's pins share.
struct channel_state {
    struct feed {
        picture newest;
        bool fresh = false;  ///< It came during this tick.
    };

    feed& of(side which) { return which == side::local ? captured : received; }
    /// Asks for a tick no later than that. A channel sleeps for as long as its pins let it.
    void wake_by(time_point time) { next_tick = std::min(next_tick, time); }

    callback_list listeners;
    rtp_session session;
    /// Where the session's timeline begins, for every output pin of the channel: a new one goes on with the source's
    /// timestamps, as a receiver that knows the source needs.
    const time_point began = std::chrono::steady_clock::now();
    std::chrono::milliseconds playout_delay{0};
    feed captured;
    feed received;
    time_point now;
    time_point next_tick;
    bool rates_due = false;
    bool report_due = false;
};

/// Every tick, all started pins first `collect` pictures and then `deliver` them.
class pin : public pin_base {
public:
    virtual void collect(channel_state&) {}
    virtual void deliver(channel_state&) {}
    /// The picture that passes through the pin, for snapshots.
    virtual std::optional<side> shows() const { return std::nullopt; }

protected:
    /// Stops the pin for good cause.
    void fail(const channel_state& channel, medra_error error);
};

/// Lets a number of frames per second through.
class frame_pacer {
public:
    explicit frame_pacer(int frames_per_second);

    /// Whether a frame may pass now, which then counts as having passed.
    bool take(time_point now);
    time_point next_due() const { return due_; }

private:
    time_point::duration period_;
    time_point due_;
};

class capture_pin final : public pin {
public:
    explicit capture_pin(std::shared_ptr<const devar::camera> camera) : camera_(std::move(camera)) {}

    void collect(channel_state& channel) override;
    std::optional<side> shows() const override { return side::local; }

private:
    bool on_start() override;
    void on_stop() override { stream_.reset(); }

    std::shared_ptr<const devar::camera> camera_;
    std::unique_ptr<devar::camera_stream> stream_;
    std::pair<int, int> size_;
    int frames_ = 0;
};

class rtp_input_pin final : public input_pin<pin> {
public:
    /// `wake` is called when the last packet of a picture has arrived.
    explicit rtp_input_pin(const std::function<void()>& wake);

    void set_codecs(const medra_video_codec_list& list);
    void collect(channel_state& channel) override;

private:
    void accept(channel_state& channel, const inbox::packet& arrived);
    void decode(channel_state& channel, bytes access_unit);

    std::bitset<highest_payload_type + 1> h264_types_;
    std::uint8_t payload_type_ = 0;
    depacketiser depacketiser_;
    std::optional<h264_decoder> decoder_;
    std::pair<int, int> size_;
    int frames_ = 0;
    std::size_t bytes_ = 0;
};

class rtcp_input_pin final : public input_pin<pin> {
public:
    rtcp_input_pin();

    void collect(channel_state& channel) override;
};

class transport_output_pin final : public output_pin<pin> {
public:
    explicit transport_output_pin(const medra_output_pin_info& info) : output_pin(info) {}

    bool set_codecs(const medra_video_codec_list& list);
    void deliver(channel_state& channel) override;

private:
    void send(channel_state& channel);

    std::shared_ptr<h264_encoder> encoder_;
    std::uint8_t payload_type_ = 0;
    frame_pacer pacer_{1};
    std::vector<bytes> units_;
    std::chrono::milliseconds next_key_frame_{0};
};

class rendering_pin : public pin {
public:
    std::optional<side> shows() const override { return side_; }

protected:
    explicit rendering_pin(side shown) : side_(shown) {}

    const channel_state::feed& feed(channel_state& channel) const { return channel.of(side_); }

private:
    side side_;
};

class external_pin final : public rendering_pin {
public:
    external_pin(side shown, const medra_video_external& target);

    void deliver(channel_state& channel) override;

private:
    medra_video_external target_;
    std::pair<int, int> size_;
    std::vector<std::uint8_t> room_;
};

class window_pin final : public rendering_pin {
public:
    window_pin(side shown, const medra_video_window& target) : rendering_pin(shown), window_(target) {}

    void deliver(channel_state& channel) override;
    void redraw() { stale_ = true; }

private:
    window window_;
    bool stale_ = false;
};

/// Writes Y4M. The format has a fixed rate, so a picture is repeated for as long as it is the newest.
class file_pin final : public rendering_pin {
public:
    file_pin(side shown, const medra_video_file_pin_info& info);

    void deliver(channel_state& channel) override;

private:
    bool on_start() override;
    void on_stop() override { file_.reset(); }

    medra_video_codec format_;
    std::string path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    frame_pacer pacer_;
    picture scaled_;
};

}  // namespace medra::video_engine
