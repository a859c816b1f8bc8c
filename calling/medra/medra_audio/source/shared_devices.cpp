/*
 * Keeps one open stream per device name and closes it when the last shared pointer to it goes.
 * Within one tick the users of a microphone get the same frame, read once, and what they add to a
 * speaker is written as one mix.
 */
#include "shared_devices.h"

#include <map>
#include <mutex>
#include <utility>

namespace medra::audio_engine {
namespace {

/// Counts users under one lock, so that a device is never opened again while it is still closing.
template <class Device>
class device_pool {
public:
    template <class Open>
    std::shared_ptr<Device> acquire(const devar::sound_device& device, Open open_stream) {
        std::unique_lock lock(mutex_);
        auto found = open_.find(device.name);
        if (found == open_.end()) {
            auto stream = open_stream(device);
            if (!stream) return nullptr;
            found = open_.try_emplace(device.name, entry{Device(std::move(stream))}).first;
        }
        ++found->second.users;
        // Must come before the pointer is made: if that throws, the standard has it call the
        // deleter, which takes the same mutex.
        lock.unlock();
        // The iterator stays valid while other devices come and go, as a map's do.
        return {&found->second.device, [this, found](Device*) {
                    const std::lock_guard closing(mutex_);
                    if (--found->second.users == 0) open_.erase(found);
                }};
    }

private:
    struct entry {
        Device device;
        int users = 0;
    };

    std::mutex mutex_;
    std::map<std::string, entry> open_;
};

// Never destroyed: an application may exit while a call is running.
auto& microphones = *new device_pool<microphone>;
auto& speakers = *new device_pool<speaker>;

}  // namespace

std::shared_ptr<microphone> microphone::open(const devar::sound_device& device) {
    return microphones.acquire(device, devar::open_input);
}

const frame& microphone::sound(std::uint64_t tick) {
    // Ticks must not start at 0, the initial `tick_`, or the first read would be skipped.
    if (std::exchange(tick_, tick) != tick) working_ = input_->read(sound_);
    return sound_;
}

std::shared_ptr<speaker> speaker::open(const devar::sound_device& device) {
    return speakers.acquire(device, devar::open_output);
}

void speaker::flush(std::uint64_t tick) {
    if (std::exchange(tick_, tick) == tick) return;
    last_played_ = pending_.result();
    pending_.clear();
    working_ = output_->write(last_played_);
}

}  // namespace medra::audio_engine
