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

namespace p2p {
class readiness_set;
struct readiness;
}  // namespace p2p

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

    struct Watch {
        int native = -1;  ///< -1 when it is not watched.
        PRInt16 flags = 0;
        bool refused = false;  ///< The kernel would not watch it, which the thread reports as a poll would.
    };

    static PRInt16 wantedBy(const P2PCESocketImp_NSPR& socket);

    void process();
    void runPass();
    void rebuild();
    void unwatch(const P2PCESocketImp_NSPR& socket);
    void watchAll();
    void updateWatches();
    PRInt16 collect();
    P2PCESocketImp_NSPR* takeShutDownSocket();
    int pollTimeout();
    void drainWakeEvent(PRInt16 found);
    void dispatch(std::size_t index);
    void runTimers();
    P2PCETimer* takeExpiredTimer(clock::time_point now);
    void closeSockets();

    // The kernel's part of the polling, which the thread alone uses; see `polled_`.
    std::unique_ptr<p2p::readiness_set> watched_;

    std::mutex lock_;
    std::map<P2PCETimer*, clock::time_point> timers_;
    std::vector<P2PCESocketImp_NSPR*> sockets_;
    PRFileDesc* wakeEvent_;
    bool wakePending_ = false;

    std::atomic<bool> running_ = true;
    std::atomic<bool> rebuild_ = true;
    std::atomic<std::thread::id> threadId_;

    // The thread's own. A socket that is closed in the middle of a pass leaves a null in `polled_`. The kernel keeps
    // the watches between passes; each rebuild makes them anew under keys of a new generation, so that a report
    // under an earlier key, which a descriptor that lives on in a child process can give, names nothing.
    std::vector<P2PCESocketImp_NSPR*> polled_;
    std::vector<Watch> watches_;
    int wakeNative_ = -1;
    std::uint32_t generation_ = 0;
    std::vector<p2p::readiness> ready_;
    std::vector<PRInt16> found_;
    int wakeEventRecreations_ = 0;

    std::optional<clock::watcher> clockWatcher_;
    std::mutex joinLock_;
    std::optional<quib::sys::thread_functor> thread_;
};
