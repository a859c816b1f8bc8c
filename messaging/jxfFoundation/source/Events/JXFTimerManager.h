#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "jxf/Events/JXFTimer.h"
#include "jxf/Threads/JXFThread.h"
#include "jxf/Util/JXFClock.h"

/// Watches every started timer from one thread, which begins with the first of them.
class JXFTimerManager {
public:
    static JXFTimerManager& instance();
    static void jxfInternalInit();
    /// Always waits for the thread: it must not outlive the library.
    static void jxfInternalDestroy(int waitForThreads);

    void addTimer(const JXFWeakPtr<JXFTimer>& timer);
    /// False when the timer was not scheduled.
    bool removeTimer(const JXFWeakPtr<JXFTimer>& timer);

    /// Fires what is due on the calling thread and returns the time until the next timer, if there is one.
    std::optional<JXFClock::duration> catchUpWithClock();

private:
    struct Period {
        JXFClock::time_point start;
        /// Timers that fall due at the same instant fire in the order in which they were started.
        std::uint64_t order;
    };

    static int threadFunc(void* manager);
    void watch();
    void ensureThread();
    /// Has the thread look at the schedule again, unless it will before `deadline` anyway.
    void wakeBefore(JXFClock::time_point deadline);
    std::optional<JXFClock::duration> fireDueTimers();

    // Held while events are posted, so that a `stop` comes either before a firing or after its post. Re-entrant,
    // since a timer may die in the manager's hands.
    std::recursive_mutex monitor_;
    std::condition_variable_any changed_;
    std::map<JXFWeakPtr<JXFTimer>, Period> schedule_;
    std::uint64_t starts_ = 0;
    /// When the thread will next walk the schedule, if it waits for a time.
    JXFClock::time_point nextPass_ = JXFClock::time_point::max();
    JXFSharedPtr<JXFThread> thread_;
    bool threadStarted_ = false;
    bool running_ = false;
};
