#pragma once

#include <chrono>
#include <optional>

#include "jxf/JXFExport.h"

/// The monotonic clock behind every timer and deadline of the foundation and the messaging library.
///
/// It follows the system's monotonic clock. Tests may stop it and move it forward, and so live through minutes of
/// time-outs in no time; nothing else should. All operations may be called from any thread.
class JXF_API JXFClock {
public:
    using duration = std::chrono::microseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<JXFClock>;
    static constexpr bool is_steady = true;

    static time_point now();

    /// While the clock is frozen, only `advance` moves it. It never jumps back when it runs again.
    static void setFrozen(bool frozen);
    /// Moves the clock forward. Timers that fall due have posted their events when this returns.
    static void advance(duration amount);
    /// Lets the timers that are due post their events, and tells how far off the next one is, if any is running.
    static std::optional<duration> untilNextTimer();

    JXFClock() = delete;
};
