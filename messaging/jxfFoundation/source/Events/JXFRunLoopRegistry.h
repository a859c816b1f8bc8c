#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Events/JXFMainRunLoop.h"
#include "jxf/Threads/JXFThread.h"

/// One run loop and the thread that drives it. The registry's monitor guards it.
struct JXFRLData {
    std::optional<std::string> name;
    JXFSharedPtr<JXFRunLoop> runLoop;
    /// What a named loop's thread waits on; the main run loop's is the registry's descriptor.
    std::shared_ptr<JXFWakeUpDescriptor> waitSet;
    /// 0 while no thread has taken the loop.
    std::int64_t threadId = 0;
    /// Only for a thread that the registry started.
    JXFSharedPtr<JXFThread> thread;
    /// From the choice of a thread for `run` until that has returned.
    bool dispatching = false;
    /// The thread needs nothing more from the registry and can be joined.
    bool finished = false;
    /// The loop whose end, or whose answer to a call, the thread waits for.
    std::weak_ptr<JXFRLData> awaits;

    const char* printableName() const { return name ? name->c_str() : "<anonymous>"; }
};

/// The state behind `JXFApplication`. It outlives the library's started period, so that a late post finds it closed
/// rather than gone. Lock order: the timer manager, this registry, a run loop.
class JXFRunLoopRegistry {
public:
    /// A run loop's thread id or its name.
    using Target = std::variant<std::int64_t, const char*>;
    enum class CallOutcome { Refused, Queued, OwnLoop };

    static JXFRunLoopRegistry& instance();
    /// The calling thread's id when it runs a named loop, else 0 for the main run loop.
    static std::int64_t getPumpThreadId();

    void open();
    void close();
    void closeDescriptor();

    std::int64_t newRunLoop(const char* name);
    bool stopRunLoop(Target target);
    unsigned count();

    bool spinMainRunLoopThread();
    void beginMain();
    /// `whenRunning` is called once the calling thread has the main run loop.
    void run(const std::function<void()>& whenRunning);
    void proxyRun(void* instance);
    void stop();
    void shutdown();

    bool post(std::int64_t threadId, JXFSharedPtr<JXFEventEmitter>&& emitter, JXFSharedPtr<JXFEvent>&& event);
    /// Queues an empty event from `call` on the target. Unless `queueOnOwnLoop`, not when the caller drives that loop,
    /// and not when that loop waits for the caller's: the caller is then waiting for the answer, until `answered`.
    CallOutcome postCall(Target target, JXFSharedPtr<JXFEventEmitter> call, bool queueOnOwnLoop);
    void answered();

    int wakeUpDescriptor();
    /// The number of threads inside `jxfPumpMessages`, for tests that must know that a host thread waits there.
    int pumpsInside();

    /// A host thread's stay in `jxfPumpMessages`: while one lasts on another thread, the descriptor stays open.
    class Pump {
    public:
        explicit Pump(JXFRunLoopRegistry& registry);
        ~Pump();
        Pump(const Pump&) = delete;
        Pump& operator=(const Pump&) = delete;

        /// The main run loop, if the calling thread has proxied it.
        const JXFSharedPtr<JXFMainRunLoop>& runLoop() const { return runLoop_; }
        int descriptor() const { return descriptor_; }
        /// True when a stop had woken the pump, which has now taken that back.
        bool takeStopWakeUp() const;

    private:
        JXFRunLoopRegistry& registry_;
        JXFSharedPtr<JXFMainRunLoop> runLoop_;
        int descriptor_ = -1;
    };

private:
    enum class State { Idle, Running, Stopped };
    enum class MainMode { Undecided, SpinAtFirstPost, Proxied, Announced, RunByClient };

    using Record = std::shared_ptr<JXFRLData>;
    using JXFRunLoopSet = std::vector<Record>;
    // Re-entrant, since a log appender may post.
    using Lock = std::unique_lock<std::recursive_mutex>;

    class Driver;

    Record find(Target target) const;
    /// The loop that the calling thread drives, if any.
    Record ownLoop() const { return find(JXFThread::getCurrentThreadId()); }
    /// Whether the thread of `record` waits, through the loops that it waits for, for `own`, which would never come.
    static bool waitsFor(const Record& record, const Record& own);
    JXFRLData* findForPost(std::int64_t threadId) const;
    const Record& ensureMain();
    void remove(const Record& record);
    /// Logs the post and returns the loop, to which the caller posts once it has left the monitor.
    static JXFSharedPtr<JXFRunLoop> admit(const JXFRLData& record, const JXFEventEmitter& emitter,
                                          const JXFEvent& event);

    void claim(JXFRLData& record);
    bool spinUpRunLoop(const Record& record);
    void spinMainRunLoopIfNeeded();
    void retire(const Record& record);
    void abandon(const Record& record, Lock& lock);
    void abandonUndriven(Lock& lock);
    void reset(Lock& lock);
    void joinThreads(bool onlyFinished);
    void raiseStopWakeUp();
    void lowerStopWakeUp();

    std::recursive_mutex monitor_;
    std::condition_variable_any changed_;
    bool isOpen_ = false;
    std::shared_ptr<JXFWakeUpDescriptor> wakeUp_;
    /// The descriptor of a library that has ended while a pump on another thread was still inside, for the last pump
    /// to close.
    std::shared_ptr<JXFWakeUpDescriptor> leftOpen_;
    /// Threads inside `jxfPumpMessages`.
    int pumps_ = 0;
    /// The descriptor is raised once more to wake the host's pump at a stop, until a pump takes that back.
    bool stopWakeUp_ = false;
    State state_ = State::Idle;
    MainMode mainMode_ = MainMode::Undecided;
    /// Counts the resets, so that a thread which wakes late does not shut down what was started since.
    unsigned generation_ = 0;
    JXFRunLoopSet records_;
    /// Also in `records_`; null once the main run loop has ended.
    Record main_;
    JXFRunLoopSet unjoined_;
};
