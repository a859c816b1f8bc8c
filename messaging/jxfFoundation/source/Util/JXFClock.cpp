#include "jxf/Util/JXFClock.h"

#include <atomic>
#include <mutex>

#include "Events/JXFTimerManager.h"

namespace {

// Until a test first touches the clock, reading it takes no lock.
std::atomic<bool> adjusted{false};

std::mutex adjustmentMutex;
JXFClock::duration offset{0};
bool isFrozen = false;

JXFClock::duration systemTime() {
    return std::chrono::duration_cast<JXFClock::duration>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

JXFClock::time_point JXFClock::now() {
    if (!adjusted.load(std::memory_order_acquire)) return time_point(systemTime());
    const std::lock_guard lock(adjustmentMutex);
    return time_point(isFrozen ? offset : offset + systemTime());
}

void JXFClock::setFrozen(bool frozen) {
    {
        const std::lock_guard lock(adjustmentMutex);
        adjusted = true;
        if (frozen != isFrozen) offset += frozen ? systemTime() : -systemTime();
        isFrozen = frozen;
    }
    JXFTimerManager::instance().catchUpWithClock();
}

void JXFClock::advance(duration amount) {
    {
        const std::lock_guard lock(adjustmentMutex);
        adjusted = true;
        if (amount > duration::zero()) offset += amount;
    }
    JXFTimerManager::instance().catchUpWithClock();
}

std::optional<JXFClock::duration> JXFClock::untilNextTimer() { return JXFTimerManager::instance().catchUpWithClock(); }
