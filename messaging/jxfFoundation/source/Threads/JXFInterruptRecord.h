#pragma once

#include <condition_variable>
#include <mutex>

struct PRThread;

/// Where one thread sleeps during `JXFMutex::wait`, so that both a notification and an interrupt can wake it.
/// `PR_Interrupt` alone would not do: on this platform it ends NSPR's I/O calls but not its monitor waits.
class JXFInterruptRecord {
public:
    /// Holds the calling thread's interrupts back for a scope whose waits must not be abandoned half way.
    class Shield {
    public:
        Shield() : wasBlocked_(current() && current()->setBlocked(true)) {}
        ~Shield() {
            if (current()) current()->setBlocked(wasBlocked_);
        }
        Shield(const Shield&) = delete;
        Shield& operator=(const Shield&) = delete;

    private:
        bool wasBlocked_;
    };

    /// The calling thread's record; null on a thread that no `JXFThread` started.
    static JXFInterruptRecord* current();
    /// Interrupts `thread`, through its record if it has one.
    static bool interrupt(PRThread* thread);

    /// Makes this the calling thread's record, until that thread calls `detach`.
    void attach();
    void detach();

    /// Any thread. Does nothing once the record is detached.
    void interrupt();
    /// On the record's thread: withdraws the interrupt and returns whether there was one that is not blocked.
    bool takeInterrupt();
    void clearInterrupt();
    /// On the record's thread. Returns the previous setting.
    bool setBlocked(bool blocked);

    /// Sleeps until `wake` has set `woken`, the thread is interrupted or the time has passed.
    void sleep(const bool& woken, unsigned milliseconds);
    void wake(bool& woken);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    PRThread* thread_ = nullptr;
    bool interrupted_ = false;
    bool blocked_ = false;
};
