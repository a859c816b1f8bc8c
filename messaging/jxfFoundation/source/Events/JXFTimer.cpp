/*
 * A timer only holds its event id, interval and repeat flag; `start` and `stop` enter it in the
 * timer manager's schedule or take it out, and the manager does the timing.
 */
#include "jxf/Events/JXFTimer.h"

#include "Events/JXFTimerManager.h"
#include "jxf/Util/JXFTime.h"

JXFTimer::JXFTimer(JXFWeakPtr<JXFEventListener> listener, const char* eventID, bool repeats)
    : eventID_(eventID), repeats_(repeats) {
    setListener(std::move(listener));
}

JXFTimer::~JXFTimer() {
    // Only `stop` clears the flag here, so a single-shot timer that has fired still asks; the
    // manager then finds no entry and returns false.
    if (active_) JXFTimerManager::instance().removeTimer(this);
}

void JXFTimer::setIntervalSeconds(double seconds) { interval_ = JXFTime::secondsToInterval(seconds); }

double JXFTimer::intervalSeconds() const {
    return std::chrono::duration<double>(std::chrono::milliseconds(JXFTime::intervalToMilliseconds(interval_))).count();
}

void JXFTimer::fireEvent() { postEvent(eventID()); }

void JXFTimer::start() {
    active_ = true;
    JXFTimerManager::instance().addTimer(this);
}

void JXFTimer::stop() {
    active_ = false;
    JXFTimerManager::instance().removeTimer(this);
}
