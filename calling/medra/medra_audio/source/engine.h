#pragma once

#include "channel.h"
#include "medra_core/ticker.h"

#include <mutex>

namespace medra::audio_engine {

/// All channels and their clock. One lock covers them and is held while callbacks run, which is how stopping waits
/// for a callback; it is recursive so that a callback may call back in.
class engine {
public:
    static engine& instance();

    void add_user();
    void remove_user();

    medra_handle add(std::shared_ptr<channel> created);
    void remove(medra_handle id);

    /// Runs `action(channel)` under the lock. An unknown channel or an exception gives the result's failure value.
    template <class Action>
    auto with_channel(medra_handle id, Action&& action) noexcept {
        using result = std::invoke_result_t<Action, channel&>;
        return guarded([&] {
            device_set idle;  // Declared first, so that the devices close after the lock is gone.
            const std::lock_guard lock(mutex_);
            const auto found = channels_.find(id);
            if (!found) return result{};
            const result outcome = action(*found);
            idle = found->take_idle_devices();
            update_clock();
            return outcome;
        });
    }

    /// As `with_channel`, after the channel has been given the device that `need` names.
    template <class Action>
    bool with_device(medra_handle id, device_need need, Action&& action) noexcept {
        device_set devices = guarded([&] {
            const auto found = find(id);
            return found ? found->open_devices(need) : device_set{};
        });
        return with_channel(id, [&](channel& found) { return found.adopt(devices, need) && action(found); });
    }

    void set_manual_clock(bool manual);
    void run_frame();

private:
    std::shared_ptr<channel> find(medra_handle id);
    ticker::clock::time_point on_clock(ticker::clock::time_point due);
    void update_clock();

    std::mutex users_mutex_;
    int users_ = 0;

    std::recursive_mutex mutex_;
    snapshot_list<channel> channels_;
    std::uint64_t tick_ = 0;
    bool manual_clock_ = false;
    std::unique_ptr<ticker> clock_;
};

}  // namespace medra::audio_engine
