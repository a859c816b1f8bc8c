#pragma once

#include <cstdint>
#include <functional>

#include "jxf/Events/JXFEvent.h"

/// The process's run loops. Every operation may be called from any thread, and from handlers.
///
/// Posts to the main run loop only queue up until the host chooses how it is driven: `run` on a thread of the host's,
/// `proxyRun` inside the host's own poll loop, or `spinMainRunLoopThread` for a thread of its own.
class JXF_API JXFApplication {
public:
    using SyncFunction = std::function<JXFSharedPtr<JXFObject>(JXFSharedPtr<JXFObject> argument)>;
    using AsyncFunction = std::function<void(JXFSharedPtr<JXFObject> argument)>;

    /// Starts a run loop on a new thread and returns that thread's id, or -1 when the name is taken or no thread, or no
    /// descriptor for it to wait on, can be had. Any number of loops may have a null name.
    static std::int64_t newRunLoop(const char* name);

    /// Ends a run loop once its queue is empty; false when there is no such loop. Waits for that end, unless the
    /// caller is that loop's thread, no thread of ours runs it, or it waits for the caller's own loop: to end, or to
    /// answer a `syncRunOnRunLoop`.
    static bool stopRunLoop(std::int64_t threadId);
    static bool stopRunLoop(const char* name);

    /// The main run loop counts too.
    static unsigned numberOfRunloops();

    /// Makes the first post start a thread for the main run loop. False when another way was chosen, or the thread
    /// exists already.
    static bool spinMainRunLoopThread();
    /// Declares that the host will drive the main run loop; this cancels a `spinMainRunLoopThread` before any post.
    static void beginMain();

    /// Runs the main run loop on the calling thread until `stop`, waits for the other loops and then does a
    /// `shutdown`. What a handler throws leaves this call instead; call `run` again, or `shutdown`.
    static void run();
    /// Like `run`, but stops after the given time.
    static void runForInterval(double seconds);
    /// Gives the main run loop to the calling thread, which from now on calls `jxfPumpMessages`. Ignored while another
    /// thread runs the loop. `instance` is not used on this platform.
    static void proxyRun(void* instance = nullptr);

    /// Tells every run loop to end, without waiting. Later posts are dropped until `shutdown`.
    static void stop();
    /// Stops, waits for every run loop but the caller's own and those that wait for it, releases what is still queued
    /// and returns to the state after `jxfInit`.
    static void shutdown();

    /// Calls `function` on a run loop's thread and waits for it; on that very thread it is called at once. What it
    /// returns goes to `result`, which may be null, and what it throws is thrown here. False when it was not called:
    /// nothing is running, there is no such loop, the loop ended first, or it waits for the caller's own loop.
    static bool syncRunOnRunLoop(std::int64_t threadId, const SyncFunction& function,
                                 const JXFSharedPtr<JXFObject>& argument, JXFSharedPtr<JXFObject>* result);
    static bool syncRunOnRunLoop(const char* name, const SyncFunction& function,
                                 const JXFSharedPtr<JXFObject>& argument, JXFSharedPtr<JXFObject>* result);

    /// Queues a call of `function` on a run loop. False when nothing is running or there is no such loop.
    static bool asyncRunOnRunLoop(std::int64_t threadId, AsyncFunction function, JXFSharedPtr<JXFObject> argument);
    static bool asyncRunOnRunLoop(const char* name, AsyncFunction function, JXFSharedPtr<JXFObject> argument);

    /// Queues `event` on the listener's run loop. False when it was dropped, because that loop has ended or the
    /// application is stopped.
    static bool postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event);
    static bool postEvent(JXFWeakPtr<JXFEventListener> listener, JXFSharedPtr<JXFEvent> event);

    /// Calls the listener at once, on the calling thread.
    static void sendEvent(const JXFSharedPtr<JXFEventEmitter>& emitter, JXFSharedPtr<JXFEvent> event);
    static void sendEvent(JXFWeakPtr<JXFEventListener> listener, JXFSharedPtr<JXFEvent> event);

    static void jxfInternalInit();
    /// Ends every run loop for good. It comes before all other shut-down steps, whose components handlers use.
    static void jxfInternalStop(int waitForThreads);
    static void jxfInternalDestroy(int waitForThreads);

    JXFApplication() = delete;
};

/// A descriptor that is readable while the main run loop has events for `jxfPumpMessages`. The host only polls it; it
/// is the same from `jxfInit` to `jxfDestroy`, and -1 outside that period.
JXF_API int jxfMessageFd();

/// Handles the main run loop's events, first waiting up to `timeoutMs` (negative: without limit) if there are none.
/// Returns their number, or -1 unless the calling thread is the one that called `proxyRun`. What a handler throws
/// leaves this call, and the events behind it stay queued.
JXF_API int jxfPumpMessages(int timeoutMs);
