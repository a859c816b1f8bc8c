#include "core/ticker.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace medra {
namespace {

/// Ticks that are missed are made up for, but not after a stall as long as this, such as a suspended machine.
constexpr std::chrono::milliseconds longest_catch_up{200};

}  // namespace

struct ticker::state {
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    bool ended = false;

    void run(std::chrono::milliseconds period, const std::function<void()>& tick) {
        using clock = std::chrono::steady_clock;
        std::unique_lock lock(mutex);
        while (!ended) {
            changed.wait(lock, [this] { return active || ended; });
            auto due = clock::now() + period;
            while (!changed.wait_until(lock, due, [this] { return !active || ended; })) {
                lock.unlock();
                tick();
                lock.lock();
                due += period;
                if (const auto now = clock::now(); now - due > longest_catch_up) due = now + period;
            }
        }
    }

    void set(bool& flag, bool value) {
        const std::lock_guard lock(mutex);
        flag = value;
        changed.notify_one();
    }
};

ticker::ticker(const char* thread_name, std::chrono::milliseconds period, std::function<void()> tick)
    : state_(std::make_shared<state>()),
      thread_([shared = state_, period, tick = std::move(tick)] { shared->run(period, tick); }) {
    pthread_setname_np(thread_.native_handle(), thread_name);
}

ticker::~ticker() {
    state_->set(state_->ended, true);
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ticker::set_active(bool active) { state_->set(state_->active, active); }

}  // namespace medra
