#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "quib/sys/clock.h"

namespace quib::sys {

class waiter;

/// A signal between threads. It starts unsignalled.
class event {
public:
    enum reset_mode {
        auto_reset,   ///< the wait that sees the signal clears it
        manual_reset  ///< it stays until `reset`
    };

    explicit event(reset_mode mode = auto_reset) : mode_(mode) {}

    void set();
    void reset();

    /// True when it was signalled in time. The calling thread's timers fire during the wait.
    bool wait(milliseconds timeout = infinite);

private:
    bool take_signal_or_enlist(const std::shared_ptr<waiter>& self);
    bool take_signal_and_leave(const std::shared_ptr<waiter>& self);
    bool take_signal();

    const reset_mode mode_;
    std::mutex mutex_;
    bool signalled_ = false;
    std::vector<std::shared_ptr<waiter>> waiters_;
};

}  // namespace quib::sys
