#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

/// What a run loop's thread waits on: an epoll set that holds an eventfd for wake-ups and the sockets whose events go
/// to the loop, so that the thread hears of them itself. The main run loop's set is the descriptor that a host polls.
/// The eventfd counts as a semaphore: each cause of a wake-up raises it once and lowers it once, so that one cause
/// taking its wake-up back cannot take another's.
class JXFWakeUpDescriptor {
public:
    /// The socket layer's part in a wait, since it alone knows what is in the sets. `collect` waits up to `timeoutMs`
    /// (-1: for ever) and notes the sockets that it finds ready; `deliver` then posts their events, and `rearm` has the
    /// kernel watch them again for what their owners have not heard of yet. Each acts for the calling thread's wait.
    struct Watcher {
        void (*collect)(JXFWakeUpDescriptor& set, int timeoutMs);
        void (*deliver)();
        void (*rearm)();
    };
    /// The socket layer's: the waits on the set under way, and how many have ended.
    struct Waits {
        std::atomic<int> underWay{0};
        std::atomic<unsigned> ended{0};
    };

    /// -1 when the system gives no descriptor.
    JXFWakeUpDescriptor();
    ~JXFWakeUpDescriptor() { close(); }
    JXFWakeUpDescriptor(const JXFWakeUpDescriptor&) = delete;
    JXFWakeUpDescriptor& operator=(const JXFWakeUpDescriptor&) = delete;

    /// The set, which is readable while the eventfd is raised or a socket in it is ready.
    int descriptor() const;
    /// False once closed, or when the system refuses.
    bool raise();
    void lower();
    /// From now on the others do nothing, so that no call reaches a descriptor that the system has given again.
    void close();

    /// Ends the wait under way on the set, or else the next one, at once. The wait takes it back.
    void interrupt();
    /// Waits and notes what is ready, for `deliver`, which the caller makes with the loop marked busy so that the posts
    /// need not wake it.
    void wait(int timeoutMs);
    static void deliver();
    /// Before a host polls the set again, after a dispatch.
    static void rearm();
    static void setWatcher(const Watcher* watcher);

    /// For the waiter: `epoll_ctl` on the set, unless it is closed.
    int control(int operation, int descriptor, epoll_event* interest);
    /// For the waiter: `epoll_wait` on the set, which is only closed once no thread waits on it.
    int collect(std::span<epoll_event> found, int timeoutMs) const;
    Waits& waits() { return waits_; }

    /// The sets by the run loop that each serves, as posts name it (0 for the main run loop).
    static void enrol(std::int64_t loop, const std::shared_ptr<JXFWakeUpDescriptor>& set);
    static void withdraw(std::int64_t loop, const JXFWakeUpDescriptor* set);
    static std::shared_ptr<JXFWakeUpDescriptor> ofLoop(std::int64_t loop);

private:
    mutable std::mutex mutex_;
    int set_ = -1;
    int events_ = -1;
    bool interrupted_ = false;
    Waits waits_;
};
