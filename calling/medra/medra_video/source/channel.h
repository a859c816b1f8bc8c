#pragma once

#include <mutex>

#include "medra_core/ticker.h"
#include "pins.h"

namespace medra::video_engine {

/// One lock covers a channel and is held while its callbacks run, which is how stopping waits for a callback; it is
/// recursive so that a callback may call back in.
class channel : public std::enable_shared_from_this<channel> {
public:
    /// Counts the engine's users. The last one to go takes all channels with it.
    static void add_user();
    static void remove_user();

    /// 0 while the engine has no user.
    static medra_handle create(const medra_video_channel_info& info);
    static void release(medra_handle id);

    /// Runs `action(channel)` under its lock. An unknown channel or an exception gives the result's failure value.
    template <class Action>
    static auto with(medra_handle id, Action&& action) noexcept {
        return guarded([&] {
            const auto found = find(id);
            if (!found) return std::invoke_result_t<Action, channel&>{};
            const std::lock_guard lock(found->mutex_);
            return action(*found);
        });
    }

    explicit channel(const medra_video_channel_info& info);

    medra_handle id() const { return id_; }
    channel_state& state() { return state_; }
    snapshot_list<pin>& pins() { return pins_; }
    /// The camera behind a device handle, or for null the channel's own, if any.
    std::shared_ptr<const devar::camera> camera(const void* handle) const;

    /// A function that makes the channel tick at once; any thread may call it.
    const std::function<void()>& waker() const { return wake_; }

    bool set_started(bool started);
    bool set_graph_started(bool started);

private:
    static std::shared_ptr<channel> find(medra_handle id);

    void close();
    void create_clock();
    time_point tick();

    const medra_handle id_ = next_handle();
    const std::shared_ptr<const devar::camera> camera_;

    std::recursive_mutex mutex_;
    channel_state state_;
    snapshot_list<pin> pins_;
    bool started_ = false;
    bool graph_started_ = false;
    bool closed_ = false;
    interval_timer rate_timer_{std::chrono::seconds(1)};
    interval_timer report_timer_{rtp_session::report_interval};
    time_point counted_until_;
    std::unique_ptr<ticker> clock_;
    std::function<void()> wake_;
};

}  // namespace medra::video_engine
