#pragma once

#include <functional>
#include <memory>

#include "quib/sys/clock.h"

namespace quib::sys {

class waiter;
struct alarm;

/// Calls back on the thread that created it, while that thread is in any of the library's waits.
class timer {
public:
    /// A period of `infinite` leaves it disarmed. A periodic timer that fell behind does not catch up.
    timer(milliseconds period, std::function<void()> callback, bool periodic = false);
    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

    /// Cancels it, from any thread or from its own callback. Another thread waits for a running callback to return.
    ~timer();

private:
    std::shared_ptr<waiter> owner_;
    std::shared_ptr<alarm> alarm_;
};

}  // namespace quib::sys
