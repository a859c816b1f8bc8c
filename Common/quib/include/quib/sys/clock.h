#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quib::sys {

using milliseconds = std::chrono::milliseconds;

/// As a time-out: no limit. As a timer's period: disarmed.
inline constexpr milliseconds infinite{-1};

/// The monotonic clock behind every deadline of the library.
struct clock {
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    static time_point now();

    /// For tests: lets time jump, and wakes every wait so that it looks at its deadlines again.
    static void advance(milliseconds step);

    /// Lets a thread that waits in some other way, such as a socket poll, be woken by `advance`.
    class watcher {
    public:
        explicit watcher(std::function<void()> wake);
        watcher(const watcher&) = delete;
        watcher& operator=(const watcher&) = delete;
        ~watcher();

    private:
        friend clock;
        std::function<void()> wake_;
    };
};

/// The time left until `deadline` by the clock, as a poll takes it: in milliseconds rounded up, 0 once it has passed
/// and at most the largest int.
int milliseconds_until(clock::time_point deadline);

/// The clock's time in ticks of one millisecond. It never wraps.
std::int64_t tick_count();
constexpr int ticks_per_second() { return 1000; }

/// Suspends the calling thread. Its timers do not fire meanwhile.
void sleep(milliseconds length);

}  // namespace quib::sys
