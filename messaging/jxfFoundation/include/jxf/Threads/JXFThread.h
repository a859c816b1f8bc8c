#pragma once

#include <prthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "jxf/JXFError.h"
#include "jxf/JXFString.h"

/// The body of a thread.
class JXF_API JXFRunnable : public virtual JXFObject {
public:
    virtual void run() = 0;
};

/// A named thread that runs a function, a runnable or its own `run`. Every operation may be called from any thread.
///
/// A running thread keeps its runnable and this object alive. An exception that leaves the body is logged and ends
/// the thread, never the process.
class JXF_API JXFThread : public virtual JXFRunnable {
public:
    using Function = int (*)(void* argument);

    /// Defers interrupts of the calling thread until the outermost section ends. No effect on other kinds of thread.
    class JXF_API JXFCriticalSection {
    public:
        JXFCriticalSection();
        ~JXFCriticalSection();
        JXFCriticalSection(const JXFCriticalSection&) = delete;
        JXFCriticalSection& operator=(const JXFCriticalSection&) = delete;

    private:
        bool outermost_ = false;
    };

    JXFThread();
    /// A thread without a name is called " ".
    JXFThread(Function function, void* argument, const char* name = nullptr);
    ~JXFThread() override;
    JXFThread(const JXFThread&) = delete;
    JXFThread& operator=(const JXFThread&) = delete;

    /// Returns once the new thread has its id. Gives `FND_threadInsufficientResources` when there can be no new
    /// thread, and throws `JXFCheckException` when this one was started before.
    void start(JXFSharedPtr<JXFRunnable> runnable, bool joinable, JXFError& error);
    /// Starts the thread with its own `run` as the body.
    void start(bool joinable, JXFError& error);

    /// Waits for the thread's end, unless it was started as not joinable. Throws `JXFCheckException` when it was never
    /// started; a thread that joins itself aborts the process.
    void join();

    /// Ends the thread's current or next `JXFMutex::wait` with `JXFThreadInterruptedException` and makes
    /// `isInterrupted` true once; until then further calls do nothing. Throws `JXFCheckException` when never started.
    void interrupt();

    JXFStringPtr name() const;
    bool threadCreated() const { return created_; }
    /// The operating system's id of the thread; 0 until it is started.
    std::int64_t threadId() const;
    void* threadArgument() const { return argument_; }
    /// What the thread function returned; 0 until then.
    int threadResult() const { return result_; }

    // The operations below act on the calling thread unless they name one. Those that take an error do nothing when
    // it is already set, and report a failure as `FND_commonUnknownError`.

    /// Empty on a thread that no `JXFThread` started.
    static JXFWeakPtr<JXFThread> getCurrentThread();
    static std::int64_t getCurrentThreadId();

    /// Consumes an interrupt and returns whether there was one.
    static bool isInterrupted();
    /// Keeps an interrupt that has arrived from ending the next wait.
    static void clearInterrupt();
    static void blockInterrupt();
    static void unblockInterrupt();
    static void interrupt(PRThread* thread, JXFError& error);

    /// Sleeping cannot be interrupted.
    static void sleepSeconds(unsigned seconds, JXFError& error);
    static void sleepMilliseconds(unsigned milliseconds, JXFError& error);
    static void yield();

    /// 0 is normal and more is more urgent. Best effort: raising a priority needs privileges.
    static void setPriority(int priority);
    static void setThreadPriority(PRThread* thread, PRThreadPriority priority);

    static void newThreadPrivateIndex(unsigned* index, void (*destructor)(void*), JXFError& error);
    static void setThreadPrivate(unsigned index, void* value, JXFError& error);
    static void* getThreadPrivate(unsigned index);

    static void jxfInternalInit();
    static void jxfInternalDestroy(int) {}

    /// What the thread shares with this object; only the library knows it.
    struct State;

protected:
    explicit JXFThread(const char* name);

    /// Calls the thread function, if there is one.
    void run() override;
    bool hasStarted() const { return created_; }
    /// For a subclass whose destructor ends the thread: the running thread will not keep this object alive.
    void runWithoutOwning() { keptAliveByThread_ = false; }

private:
    void launch(JXFRunnable& body, JXFSharedPtr<JXFRunnable> bodyOwner, bool joinable, JXFError& error);

    std::shared_ptr<State> state_;
    Function function_ = nullptr;
    void* argument_ = nullptr;
    std::atomic<int> result_{0};
    std::atomic<bool> created_{false};
    bool keptAliveByThread_ = true;
};
