#pragma once

#include <prinrval.h>
#include <prtime.h>

#include "jxf/JXFString.h"

/// Interval time (32-bit ticks that wrap) and calendar time (microseconds since 1970 in UTC). Any thread.
class JXF_API JXFTime {
public:
    static PRIntervalTime secondsToInterval(unsigned seconds);
    static PRIntervalTime secondsToInterval(int seconds) { return secondsToInterval(static_cast<double>(seconds)); }
    /// Whole milliseconds, rounded down. Negative values give 0, and values too large the longest interval.
    static PRIntervalTime secondsToInterval(double seconds);
    static PRIntervalTime millisecondsToInterval(unsigned milliseconds);
    static PRIntervalTime microsecondsToInterval(unsigned microseconds);

    static unsigned intervalToSeconds(PRIntervalTime interval);
    static unsigned intervalToMilliseconds(PRIntervalTime interval);
    static unsigned intervalToMicroseconds(PRIntervalTime interval);
    /// The interval in seconds, such as "1.5".
    static JXFConstStringPtr intervalToString(PRIntervalTime interval);

    /// `JXFClock` in ticks. Only the unsigned difference of two readings has a meaning.
    static PRIntervalTime intervalNow();
    /// The calendar time, which may jump: use `JXFClock` or `intervalNow` for deadlines.
    static PRTime now();

    /// The calendar fields of `time`, in the local zone or in UTC.
    static PRExplodedTime expandTime(const PRTime& time, bool local = true);
    static PRTime collapseTime(const PRExplodedTime& time);

    JXFTime() = delete;
};

/// Measures elapsed time. Not synchronised.
class JXF_API JXFStopWatch : public virtual JXFObject {
public:
    /// Starts a new run; the time of earlier, stopped runs stays in the total until `reset`.
    void start();
    void stop();
    void reset();
    double seconds() const;

private:
    PRIntervalTime total() const;

    PRIntervalTime startTick_ = 0;
    PRIntervalTime elapsed_ = 0;
    bool running_ = false;
};
