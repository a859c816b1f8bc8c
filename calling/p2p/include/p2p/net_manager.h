#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "brisk/socket.h"
#include "p2p/callbacks.h"
#include "quib/sys/clock.h"
#include "quib/sys/thread.h"

/// One thread that polls sockets and runs one-shot timers. Everything that shares a manager is called back on that
/// thread, one call at a time and with no lock held. Any thread may call the operations.
class P2PCENetManager {
public:
    /// The delay with which work is handed to the network thread.
    static constexpr std::chrono::milliseconds soon{10};

    /// Starts the thread. Throws `quib::exception` when the system has no descriptors left.
    explicit P2PCENetManager(int priority = quib::sys::normal);
    P2PCENetManager(const P2PCENetManager&) = delete;
    P2PCENetManager& operator=(const P2PCENetManager&) = delete;
    /// Shuts down. It cannot be called from one of the manager's callbacks.
    ~P2PCENetManager();

    /// Begins to poll `socket`, which is not owned. Ignored for a socket that is not open or is polled already.
    void startProcessing(P2PCESocketImp_NSPR& socket);
    /// Shuts `socket` down; its last event is then `removed`. False when it is open but not polled.
    bool stopProcessing(P2PCESocketImp_NSPR& socket);

    /// Replaces the timer's pending expiry, if it has one. Stop a timer, or the manager, before destroying it.
    void startTimer(std::chrono::milliseconds delay, P2PCETimer& timer);
    /// From another thread this does not wait for an expiry that is being handled.
    void stopTimer(P2PCETimer& timer);

    /// Ends the callbacks for good and closes the sockets that are still polled. Waits for the thread, unless it is
    /// called from a callback.
    void shutdown();
    bool running() const { return running_; }

private:
    friend class P2PCESocketImp_NSPR;
    using clock = quib::sys::clock;

    void registryChanged();
    void forget(P2PCESocketImp_NSPR& socket);
    bool onOwnThread() const { return std::this_thread::get_id() == threadId_.load(); }
    void wake(const char* function);

    void process();
    void runPass();
    void rebuild();
    P2PCESocketImp_NSPR* takeShutDownSocket();
    int pollTimeout();
    void drainWakeEvent();
    void dispatch(std::size_t index);
    void runTimers();
    P2PCETimer* takeExpiredTimer(clock::time_point now);
    void closeSockets();

    std::mutex lock_;
    std::map<P2PCETimer*, clock::time_point> timers_;
    std::vector<P2PCESocketImp_NSPR*> sockets_;
    PRFileDesc* wakeEvent_;
    bool wakePending_ = false;

    std::atomic<bool> running_ = true;
    std::atomic<bool> rebuild_ = true;
    std::atomic<std::thread::id> threadId_;

    // The thread's own. A socket that is closed in the middle of a pass leaves a null in `polled_`.
    std::vector<P2PCESocketImp_NSPR*> polled_;
    std::vector<PRPollDesc> descriptors_;
    int wakeEventRecreations_ = 0;

    std::optional<clock::watcher> clockWatcher_;
    std::mutex joinLock_;
    std::optional<quib::sys::thread_functor> thread_;
};
