/*
 * Keeps the started timers in a schedule keyed by weak pointer and posts a timer's event once its
 * start plus its interval has passed. Starting or removing a timer brings up one thread, which
 * loops in `watch`: post what is due, sleep for the smallest time left, look again. `wakeBefore`
 * cuts that sleep short for an earlier deadline, and `catchUpWithClock` makes the same pass on the
 * caller's thread. One monitor guards the schedule and the flags. Timers are accepted only between
 * init, which sets `running_`, and destroy, which clears it.
 */
#include "Events/JXFTimerManager.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "JXFProcessWide.h"
#include "JXFScopeExit.h"
#include "Threads/JXFInterruptRecord.h"
#include "jxf/JXFException.h"

namespace {

/// Keeps a repeating timer without an interval from flooding its run loop.
constexpr std::chrono::milliseconds shortestRepeat{1};

// Rounds to whole milliseconds: 0.25 s gives 250 ms. An interval of 0 stays 0 for a single-shot
// timer, which is then due at the next pass, but becomes 1 ms for a repeating one.
JXFClock::duration intervalOf(const JXFTimer& timer) {
    const auto interval =
        std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(timer.intervalSeconds()));
    return timer.repeats() ? std::max(interval, shortestRepeat) : interval;
}

}  // namespace

JXFTimerManager& JXFTimerManager::instance() { return jxfProcessWide<JXFTimerManager>(); }

void JXFTimerManager::jxfInternalInit() {
    const std::lock_guard lock(instance().monitor_);
    instance().running_ = true;
}

void JXFTimerManager::jxfInternalDestroy(int) {
    JXFTimerManager& manager = instance();
    std::unique_lock lock(manager.monitor_);
    manager.running_ = false;
    manager.schedule_.clear();
    manager.changed_.notify_one();
    const auto thread = std::exchange(manager.thread_, nullptr);
    // The join comes after the unlock, since the thread needs the monitor to return from its wait
    // and see that `running_` is false; joining with the monitor held would wait for ever.
    lock.unlock();
    if (thread) thread->join();
}

void JXFTimerManager::addTimer(const JXFWeakPtr<JXFTimer>& timer) {
    const std::lock_guard lock(monitor_);
    if (!running_) return;
    const JXFClock::time_point now = JXFClock::now();
    // Starting a timer that is already scheduled overwrites its entry: its interval counts from
    // now, and it goes behind the others in the order for equal deadlines.
    schedule_[timer] = {now, starts_++};
    ensureThread();
    wakeBefore(now + timer.peek([](const JXFTimer& started) { return intervalOf(started); }, JXFClock::duration{}));
}

bool JXFTimerManager::removeTimer(const JXFWeakPtr<JXFTimer>& timer) {
    const std::lock_guard lock(monitor_);
    if (schedule_.erase(timer) == 0) return false;
    // A thread that waits for the removed timer finds nothing due then, and waits again.
    ensureThread();
    return true;
}

std::optional<JXFClock::duration> JXFTimerManager::catchUpWithClock() {
    const std::lock_guard lock(monitor_);
    // No planned pass is earlier than this, so the thread wakes and plans afresh, unless a wake-up
    // is already pending. It needs to, because the firing below may move the starts from which it
    // reckoned its sleep.
    wakeBefore(JXFClock::time_point::min());
    return fireDueTimers();
}

// Messages start and stop timers many times a second, mostly ones that end after the next that is due; waking the
// thread for each of those would only add contention to every message.
void JXFTimerManager::wakeBefore(JXFClock::time_point deadline) {
    // With the next pass 500 ms away, a timer of 800 ms returns here and one of 200 ms wakes the
    // thread. The minimum set below marks the wake-up as pending, so later calls return here until
    // the thread has planned again.
    if (deadline >= nextPass_) return;
    nextPass_ = JXFClock::time_point::min();
    changed_.notify_one();
}

void JXFTimerManager::ensureThread() {
    if (threadStarted_) return;

    const JXFInterruptRecord::Shield shield;
    auto thread = jxfMake<JXFThread>(threadFunc, this);
    JXFError error;
    thread->start(true, error);
    // After a failure the next start or stop tries again.
    threadStarted_ = !error.failed();
    if (threadStarted_) thread_ = std::move(thread);
}

int JXFTimerManager::threadFunc(void* manager) {
    try {
        static_cast<JXFTimerManager*>(manager)->watch();
    } catch (const JXFException& exception) {
        std::fprintf(stderr, "Timer manager caught exception: %s\n", exception.toString());
    }
    return 0;
}

void JXFTimerManager::watch() {
    std::unique_lock lock(monitor_);
    // Runs on an exception too, so that the next start or removal begins a new thread. Being
    // declared after the lock, it is destroyed first and so changes the flag under the monitor.
    const JXFScopeExit ended([this] { threadStarted_ = false; });
    while (running_) {
        if (const auto wait = fireDueTimers()) {
            nextPass_ = JXFClock::now() + *wait;
            // The wait gives up the monitor, which is why this thread may hold it only once here.
            // Waking early does no more than cause another pass.
            changed_.wait_for(lock, *wait);
        } else {
            nextPass_ = JXFClock::time_point::max();
            changed_.wait(lock);
        }
    }
}

std::optional<JXFClock::duration> JXFTimerManager::fireDueTimers() {
    struct Watched {
        JXFSharedPtr<JXFTimer> timer;
        JXFClock::time_point deadline;
        std::uint64_t order;
    };

    // Held until the schedule has been walked: a timer that died during the walk would change it.
    std::vector<Watched> watched;
    watched.reserve(schedule_.size());
    for (const auto& [weakTimer, period] : schedule_) {
        if (auto timer = weakTimer.lock()) watched.push_back({std::move(timer), period.start, period.order});
    }
    // The interval is read anew at each pass, so a change made while the timer runs counts from
    // the same start.
    for (Watched& entry : watched) entry.deadline += intervalOf(*entry.timer);

    const JXFClock::time_point now = JXFClock::now();
    const auto endOfDue =
        std::partition(watched.begin(), watched.end(), [now](const Watched& entry) { return entry.deadline <= now; });
    std::sort(watched.begin(), endOfDue, [](const Watched& left, const Watched& right) {
        return std::tie(left.deadline, left.order) < std::tie(right.deadline, right.order);
    });

    std::optional<JXFClock::duration> smallest;
    for (auto entry = watched.begin(); entry != watched.end(); ++entry) {
        if (entry < endOfDue) {
            entry->timer->postEvent(entry->timer->eventID());
            if (!entry->timer->repeats()) {
                schedule_.erase(entry->timer);
                continue;
            }
            // Counted from now, not from the missed deadline: a 100 ms timer started at 0 and
            // first seen at 350 fires once and is next due at 450.
            schedule_[entry->timer].start = now;
            entry->deadline = now + intervalOf(*entry->timer);
        }
        smallest = std::min(smallest.value_or(JXFClock::duration::max()), entry->deadline - now);
    }
    // Empty when no timer is left, on which `watch` waits without a limit.
    return smallest;
}
