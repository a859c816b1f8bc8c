#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "quib/sys/clock.h"

namespace quib::sys {

struct alarm {
    std::function<void()> callback;
    clock::time_point due;
    milliseconds repeat;  ///< `infinite` for one shot
};

/// Where one thread sleeps, and the timers that it runs while it does.
class waiter {
public:
    /// The calling thread's own.
    static const std::shared_ptr<waiter>& current();

    // For the owning thread.
    void arm(std::shared_ptr<alarm> added);
    void run_due_alarms();
    /// Sleeps until `deadline`, the next alarm or `wake`, whichever comes first.
    void sleep_until(clock::time_point deadline);

    // For any thread.
    void wake();
    void cancel(const std::shared_ptr<alarm>& cancelled);

private:
    std::shared_ptr<alarm> earliest() const;
    void run(const std::shared_ptr<alarm>& due, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable woken_;
    std::condition_variable callback_returned_;
    bool wake_pending_ = false;
    std::vector<std::shared_ptr<alarm>> alarms_;
    std::vector<std::shared_ptr<alarm>> running_;  // several when a callback waits in its turn
    clock::watcher watcher_{[this] { wake(); }};
};

}  // namespace quib::sys
