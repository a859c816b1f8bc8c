#include "jxf/Util/JXFTime.h"

#include <cmath>
#include <cstdint>

#include "jxf/Util/JXFClock.h"

namespace {

constexpr double millisecondsPerSecond = 1000.0;

}  // namespace

PRIntervalTime JXFTime::secondsToInterval(unsigned seconds) { return PR_SecondsToInterval(seconds); }

PRIntervalTime JXFTime::secondsToInterval(double seconds) {
    constexpr PRIntervalTime longest = PR_INTERVAL_NO_TIMEOUT - 1;
    // Without it 2.3 seconds, which a double holds as 2.2999..., would lose a millisecond.
    constexpr double representationError = 1e-6;

    if (!(seconds > 0)) return 0;
    if (seconds >= intervalToSeconds(longest)) return longest;
    return millisecondsToInterval(static_cast<unsigned>(seconds * millisecondsPerSecond + representationError));
}

PRIntervalTime JXFTime::millisecondsToInterval(unsigned milliseconds) {
    return PR_MillisecondsToInterval(milliseconds);
}

PRIntervalTime JXFTime::microsecondsToInterval(unsigned microseconds) {
    return PR_MicrosecondsToInterval(microseconds);
}

unsigned JXFTime::intervalToSeconds(PRIntervalTime interval) { return PR_IntervalToSeconds(interval); }

unsigned JXFTime::intervalToMilliseconds(PRIntervalTime interval) { return PR_IntervalToMilliseconds(interval); }

unsigned JXFTime::intervalToMicroseconds(PRIntervalTime interval) { return PR_IntervalToMicroseconds(interval); }

JXFConstStringPtr JXFTime::intervalToString(PRIntervalTime interval) {
    return JXFString::make(intervalToMilliseconds(interval) / millisecondsPerSecond);
}

PRIntervalTime JXFTime::intervalNow() {
    const auto time = std::chrono::duration_cast<std::chrono::milliseconds>(JXFClock::now().time_since_epoch());
    return static_cast<PRIntervalTime>(time.count() * PR_TicksPerSecond() / std::milli::den);
}

PRTime JXFTime::now() { return PR_Now(); }

PRExplodedTime JXFTime::expandTime(const PRTime& time, bool local) {
    PRExplodedTime fields{};
    PR_ExplodeTime(time, local ? PR_LocalTimeParameters : PR_GMTParameters, &fields);
    return fields;
}

PRTime JXFTime::collapseTime(const PRExplodedTime& time) { return PR_ImplodeTime(&time); }

void JXFStopWatch::start() {
    startTick_ = JXFTime::intervalNow();
    running_ = true;
}

void JXFStopWatch::stop() {
    elapsed_ = total();
    running_ = false;
}

void JXFStopWatch::reset() {
    elapsed_ = 0;
    running_ = false;
}

double JXFStopWatch::seconds() const { return JXFTime::intervalToMilliseconds(total()) / millisecondsPerSecond; }

PRIntervalTime JXFStopWatch::total() const {
    return running_ ? elapsed_ + (JXFTime::intervalNow() - startTick_) : elapsed_;
}
