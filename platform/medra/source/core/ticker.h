#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace medra {

/// Calls a function at a steady pace on a thread of its own, and sleeps for good while it is not active.
class ticker {
public:
    ticker(const char* thread_name, std::chrono::milliseconds period, std::function<void()> tick);
    ticker(const ticker&) = delete;
    ticker& operator=(const ticker&) = delete;
    /// Waits for a running tick, unless it is that tick which destroys the ticker.
    ~ticker();

    /// Does not wait for a running tick. A ticker starts inactive.
    void set_active(bool active);

private:
    struct state;

    std::shared_ptr<state> state_;
    std::thread thread_;
};

}  // namespace medra
