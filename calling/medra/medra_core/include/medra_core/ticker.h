#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace medra {

/// Calls a function on a thread of its own, again and again, and sleeps for good while it is not active.
class ticker {
public:
    using clock = std::chrono::steady_clock;
    /// Gets the time for which it was due, and returns when it is due next.
    using tick_function = std::function<clock::time_point(clock::time_point due)>;

    ticker(const char* thread_name, tick_function tick);
    ticker(const ticker&) = delete;
    ticker& operator=(const ticker&) = delete;
    /// Waits for a running tick, unless it is that tick which destroys the ticker.
    ~ticker();

    /// Does not wait for a running tick. A ticker starts inactive, and ticks at once when it becomes active.
    void set_active(bool active);
    /// A function that brings the next tick forward to now. Any thread may call it, even after the ticker has gone.
    std::function<void()> waker() const;

private:
    struct state;

    std::shared_ptr<state> state_;
    std::thread thread_;
};

}  // namespace medra
