/*
 * Forwards run loop control to the registry and carries calls and events to other run loops. A
 * call is wrapped in an object that is emitter and listener at once and is then queued; the
 * synchronous form waits on a future that is answered when the call runs or is destroyed unrun.
 * Posting queues an event for the emitter's target thread, while sending delivers it at once on
 * the calling thread. The functions at the end let a host pump the main loop itself.
 */
#include "jxf/Events/JXFApplication.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <future>

#include "Events/JXFCoreLog.h"
#include "Events/JXFRunLoopRegistry.h"
#include "JXFScopeExit.h"
#include "jxf/Events/JXFTimer.h"

namespace {

using Target = JXFRunLoopRegistry::Target;
using CallOutcome = JXFRunLoopRegistry::CallOutcome;
using Object = JXFSharedPtr<JXFObject>;

JXFRunLoopRegistry& registry() { return JXFRunLoopRegistry::instance(); }

/// A call on its way to a run loop. It is its own listener, and only the queue keeps it alive.
class ASyncRunOnClass : public JXFEventEmitter, public JXFEventListener {
public:
    // Emitters hold their listener weakly, so listening to itself creates no ownership cycle.
    explicit ASyncRunOnClass(std::function<void()> call) : call_(std::move(call)) { setListener(this); }
    void processEvent(JXFSharedPtr<JXFEvent>) override { call_(); }

private:
    std::function<void()> call_;
};

/// The same for a caller that waits: it gets its answer when the call has run, and also when it is dropped.
class SyncRunOnClass : public JXFEventEmitter, public JXFEventListener {
public:
    using Answer = std::optional<Object>;

    explicit SyncRunOnClass(std::function<Object()> call) : call_(std::move(call)) { setListener(this); }

    ~SyncRunOnClass() override {
        // A call that is still set never ran. The empty answer releases the waiting caller, who
        // then returns false.
        if (call_) answer_.set_value(std::nullopt);
    }

    std::future<Answer> answer() { return answer_.get_future(); }

    void processEvent(JXFSharedPtr<JXFEvent>) override {
        // Emptying the member first keeps the destructor from answering a second time, which would
        // throw.
        const auto call = std::exchange(call_, nullptr);
        try {
            answer_.set_value(call());
        } catch (...) {
            // The exception surfaces in the waiting thread, rethrown by `answer.get()`.
            answer_.set_exception(std::current_exception());
        }
    }

private:
    std::function<Object()> call_;
    std::promise<Answer> answer_;
};

class AppShutdowner : public JXFEventListener {
public:
    void processEvent(JXFSharedPtr<JXFEvent>) override { JXFApplication::stop(); }
};

// Returns false, with `result` untouched, when the function is empty or the call was dropped
// before it ran. A null `result` discards the returned object.
bool syncRunOn(Target target, const JXFApplication::SyncFunction& function, const Object& argument, Object* result) {
    if (!function) return false;
    // Capturing by reference works because the caller stays in this function until the call has
    // run or been dropped.
    auto call = jxfMake<SyncRunOnClass>([&] { return function(argument); });
    // The future has to be taken before the call is moved into the queue.
    auto answer = call->answer();
    const CallOutcome outcome = registry().postCall(target, std::move(call), false);
    // A scope guard, so that the registry also hears of the end of the wait when `get` rethrows.
    const JXFScopeExit stopWaiting([outcome] {
        if (outcome == CallOutcome::Queued) registry().answered();
    });

    // On its own loop the caller runs the function directly: waiting for a queue that only this
    // thread empties would never end.
    SyncRunOnClass::Answer returned = outcome == CallOutcome::OwnLoop ? function(argument) : answer.get();
    if (returned && result) *result = std::move(*returned);
    return returned.has_value();
}

bool asyncRunOn(Target target, JXFApplication::AsyncFunction function, Object argument) {
    if (!function) return false;
    // Binding stores the function and its argument inside the call, since the caller does not wait
    // and its own objects may be gone by then.
    auto call = jxfMake<ASyncRunOnClass>(std::bind(std::move(function), std::move(argument)));
    return registry().postCall(target, std::move(call), true) == CallOutcome::Queued;
}

// Wraps a bare listener so that it can take the emitter's path. The emitter belongs to the calling
// thread, but `targetThreadId` follows the listener while that is alive.
JXFSharedPtr<JXFEventEmitter> emitterFor(JXFWeakPtr<JXFEventListener> listener) {
    auto emitter = jxfMake<JXFEventEmitter>();
    emitter->setListener(std::move(listener));
    return emitter;
}

}  // namespace

std::int64_t JXFApplication::newRunLoop(const char* name) { return registry().newRunLoop(name); }

bool JXFApplication::stopRunLoop(std::int64_t threadId) { return registry().stopRunLoop(threadId); }

bool JXFApplication::stopRunLoop(const char* name) { return registry().stopRunLoop(name); }

unsigned JXFApplication::numberOfRunloops() { return registry().count(); }

bool JXFApplication::spinMainRunLoopThread() { return registry().spinMainRunLoopThread(); }

void JXFApplication::beginMain() { registry().beginMain(); }

void JXFApplication::run() {
    registry().run([] {});
}

// The timer's event reaches `shutdowner`, which stops the loop. Both are locals and live until
// `run` returns; the timer is started by the callback, not before `run` is entered.
void JXFApplication::runForInterval(double seconds) {
    const auto shutdowner = jxfMake<AppShutdowner>();
    const auto timer = jxfMake<JXFTimer>(shutdowner, nullptr, false);
    timer->setIntervalSeconds(seconds);
    registry().run([&] { timer->start(); });
}

void JXFApplication::proxyRun(void* instance) { registry().proxyRun(instance); }

void JXFApplication::stop() { registry().stop(); }

void JXFApplication::shutdown() { registry().shutdown(); }

bool JXFApplication::syncRunOnRunLoop(std::int64_t threadId, const SyncFunction& function, const Object& argument,
                                      Object* result) {
    return syncRunOn(threadId, function, argument, result);
}

bool JXFApplication::syncRunOnRunLoop(const char* name, const SyncFunction& function, const Object& argument,
                                      Object* result) {
    return syncRunOn(name, function, argument, result);
}

bool JXFApplication::asyncRunOnRunLoop(std::int64_t threadId, AsyncFunction function, Object argument) {
    return asyncRunOn(threadId, std::move(function), std::move(argument));
}

bool JXFApplication::asyncRunOnRunLoop(const char* name, AsyncFunction function, Object argument) {
    return asyncRunOn(name, std::move(function), std::move(argument));
}

bool JXFApplication::postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event) {
    if (!emitter || !event) return false;
    // Read before the call below: arguments are evaluated in no fixed order, so the move could
    // empty `emitter` first.
    const std::int64_t threadId = emitter->targetThreadId();
    return registry().post(threadId, std::move(emitter), std::move(event));
}

bool JXFApplication::postEvent(JXFWeakPtr<JXFEventListener> listener, JXFSharedPtr<JXFEvent> event) {
    return postEvent(emitterFor(std::move(listener)), std::move(event));
}

void JXFApplication::sendEvent(const JXFSharedPtr<JXFEventEmitter>& emitter, JXFSharedPtr<JXFEvent> event) {
    if (!emitter || !event) return;
    // The strong pointer keeps the listener alive until it has handled the event.
    const auto listener = emitter->lockListener();
    if (!listener) {
        JXF_LOG_DEBUG(jxfCoreLogger, "Not sending %s event, null event listener", jxfPrintableCode(*event));
        return;
    }
    JXF_LOG_DEBUG(jxfCoreLogger,
                  "Sending event (%s) from %s to %s on thread %" PRId64 " (listener allocated on %" PRId64 ")",
                  jxfPrintableCode(*event), emitter->toString(), listener->toString(), JXFThread::getCurrentThreadId(),
                  listener->threadId());
    listener->receiveEvent(std::move(event));
}

void JXFApplication::sendEvent(JXFWeakPtr<JXFEventListener> listener, JXFSharedPtr<JXFEvent> event) {
    sendEvent(emitterFor(std::move(listener)), std::move(event));
}

void JXFApplication::jxfInternalInit() { registry().open(); }

void JXFApplication::jxfInternalStop(int) { registry().close(); }

void JXFApplication::jxfInternalDestroy(int) { registry().closeDescriptor(); }

int jxfMessageFd() { return registry().wakeUpDescriptor(); }

// Returns -1 without a run loop, otherwise the number handled. With a timeout of 100 and three
// events queued, the first pass returns 3 without waiting; with nothing queued and no stop
// pending, a second pass waits up to 100 ms. A timeout of 0 makes one pass only.
int jxfPumpMessages(int timeoutMs) {
    const JXFRunLoopRegistry::Pump pump(registry());
    const auto& runLoop = pump.runLoop();
    if (!runLoop) return -1;
    int handled = runLoop->pump(0, timeoutMs != 0);
    // A stop wakes the pump once, also one that came before it.
    if (handled == 0 && timeoutMs != 0 && !pump.takeStopWakeUp()) handled = runLoop->pump(timeoutMs);
    // Uses up a stop that arrived during the pump, so that it does not cut the next wait short.
    pump.takeStopWakeUp();
    return handled;
}
