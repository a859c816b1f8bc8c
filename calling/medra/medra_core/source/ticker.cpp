/*
 * Runs a function on a named thread of its own and sleeps until the time it returned. Flags under
 * one mutex activate, wake and end the thread, and changing one notifies it. Thread and wakers
 * share the flags, which therefore outlive the ticker where needed.
 */
#include "medra_core/ticker.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace medra {

struct ticker::state {
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    bool woken = false;
    bool ended = false;

    void run(const tick_function& tick) {
        std::unique_lock lock(mutex);
        while (!ended) {
            changed.wait(lock, [this] { return active || ended; });
            for (auto due = clock::now(); active && !ended;) {
                // Cleared before the tick, so that a wake during it brings another tick at once.
                woken = false;
                lock.unlock();
                due = tick(due);
                lock.lock();
                changed.wait_until(lock, due, [this] { return woken || !active || ended; });
            }
        }
    }

    void set(bool& flag, bool value) {
        std::unique_lock lock(mutex);
        if (std::exchange(flag, value) == value) return;
        lock.unlock();
        changed.notify_one();
    }
};

ticker::ticker(const char* thread_name, tick_function tick)
    : state_(std::make_shared<state>()), thread_([shared = state_, tick = std::move(tick)] { shared->run(tick); }) {
    pthread_setname_np(thread_.native_handle(), thread_name);
}

ticker::~ticker() {
    state_->set(state_->ended, true);
    // The last owner may let go within a tick, and a thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ticker::set_active(bool active) { state_->set(state_->active, active); }

std::function<void()> ticker::waker() const {
    return [shared = state_] { shared->set(shared->woken, true); };
}

}  // namespace medra
