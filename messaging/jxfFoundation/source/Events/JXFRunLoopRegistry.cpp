#include "Events/JXFRunLoopRegistry.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>

#include "Events/JXFCoreLog.h"
#include "JXFProcessWide.h"
#include "JXFScopeExit.h"
#include "Threads/JXFInterruptRecord.h"
#include "jxf/JXFException.h"

namespace {

constexpr std::int64_t mainRunLoopId = 0;
constexpr std::int64_t noRunLoop = -1;
/// How long the library's end waits for a pump on another thread to leave before it leaves the descriptor to it.
constexpr std::chrono::seconds pumpLeavingLimit{1};

thread_local std::int64_t pumpThreadId = mainRunLoopId;
thread_local bool isDriverThread = false;
thread_local int pumpsOnThisThread = 0;

bool isDrivenByCaller(const JXFRLData& record) { return record.threadId == JXFThread::getCurrentThreadId(); }

const char* listenerName(const JXFEventEmitter& emitter, const char* whenGone) {
    return emitter.listener().peek([](const JXFEventListener& listener) { return listener.toString(); }, whenGone);
}

}  // namespace

/// The body of a thread that the registry starts for a run loop.
class JXFRunLoopRegistry::Driver : public JXFRunnable {
public:
    Driver(Record record, bool isMain) : record_(std::move(record)), isMain_(isMain) {}

    void run() override {
        isDriverThread = true;
        if (!isMain_) pumpThreadId = JXFThread::getCurrentThreadId();
        const JXFScopeExit retire([this] { instance().retire(record_); });
        while (!runUntilStopped()) continue;
    }

private:
    // No caller could catch what a handler throws here, and the other listeners of the loop depend on it.
    bool runUntilStopped() {
        try {
            record_->runLoop->run();
            return true;
        } catch (const JXFException& exception) {
            logFailure(exception.toString(), exception.formulateLogMessage()->c_str());
        } catch (const std::exception& exception) {
            logFailure("std::exception", exception.what());
        }
        return false;
    }

    void logFailure(const char* type, const char* text) const {
        JXF_LOG_ERROR(jxfCoreLogger, "A handler on runloop '%s' threw %s: %s", record_->printableName(), type, text);
    }

    const Record record_;
    const bool isMain_;
};

JXFRunLoopRegistry& JXFRunLoopRegistry::instance() { return jxfProcessWide<JXFRunLoopRegistry>(); }

std::int64_t JXFRunLoopRegistry::getPumpThreadId() { return pumpThreadId; }

void JXFRunLoopRegistry::open() {
    const Lock lock(monitor_);
    wakeUp_ = std::make_shared<JXFWakeUpDescriptor>();
    JXFWakeUpDescriptor::enrol(mainRunLoopId, wakeUp_);
    isOpen_ = true;
    ensureMain();
}

void JXFRunLoopRegistry::close() {
    {
        const Lock lock(monitor_);
        isOpen_ = false;
    }
    shutdown();
}

void JXFRunLoopRegistry::closeDescriptor() {
    Lock lock(monitor_);
    if (!wakeUp_) return;
    // A handler inside the caller's own pump polls no more; another thread's pump must have left the descriptor. One
    // that is woken leaves at once, unless a handler keeps it, which may be waiting for the caller: the last pump to
    // leave then closes the descriptor.
    const auto othersHaveLeft = [this] { return pumps_ == pumpsOnThisThread; };
    if (!othersHaveLeft()) raiseStopWakeUp();
    const bool left = changed_.wait_for(lock, pumpLeavingLimit, othersHaveLeft);
    stopWakeUp_ = false;
    JXFWakeUpDescriptor::withdraw(mainRunLoopId, wakeUp_.get());
    if (left) {
        std::exchange(wakeUp_, nullptr)->close();
    } else {
        leftOpen_ = std::exchange(wakeUp_, nullptr);
    }
}

std::int64_t JXFRunLoopRegistry::newRunLoop(const char* name) {
    joinThreads(true);
    const Lock lock(monitor_);
    if (!isOpen_ || find(name)) return noRunLoop;

    const auto record = std::make_shared<JXFRLData>();
    if (name) record->name = name;
    record->waitSet = std::make_shared<JXFWakeUpDescriptor>();
    // Without a set to wait on, the loop's thread would find it ready at every turn and keep a processor busy.
    if (record->waitSet->descriptor() < 0) {
        JXF_LOG_ERROR(jxfCoreLogger, "No descriptors for runloop '%s' to wait on", record->printableName());
        return noRunLoop;
    }
    record->runLoop = jxfMake<JXFRunLoop>(record->waitSet);
    if (!spinUpRunLoop(record)) return noRunLoop;
    // Before any handler there can make a socket, since a post to the loop needs the monitor.
    JXFWakeUpDescriptor::enrol(record->threadId, record->waitSet);
    records_.push_back(record);
    changed_.notify_all();
    return record->threadId;
}

bool JXFRunLoopRegistry::stopRunLoop(Target target) {
    Lock lock(monitor_);
    const Record record = find(target);
    if (!record) return false;
    record->runLoop->stop();
    // A loop that waits for the caller's cannot end before the caller returns.
    if (const Record own = ownLoop(); !waitsFor(record, own)) {
        if (own) own->awaits = record;
        changed_.wait(lock, [&] { return !record->dispatching; });
        if (own) own->awaits.reset();
    }
    lock.unlock();
    joinThreads(true);
    return true;
}

unsigned JXFRunLoopRegistry::count() {
    const Lock lock(monitor_);
    return static_cast<unsigned>(records_.size());
}

bool JXFRunLoopRegistry::spinMainRunLoopThread() {
    const Lock lock(monitor_);
    if (!isOpen_) return false;
    const std::int64_t threadId = ensureMain()->threadId;
    switch (mainMode_) {
        case MainMode::Undecided:
            mainMode_ = MainMode::SpinAtFirstPost;
            JXF_LOG_DEBUG(jxfCoreLogger, "Thread will be spun for main runloop at first post");
            return true;
        case MainMode::SpinAtFirstPost:
            if (threadId != 0) {
                JXF_LOG_DEBUG(jxfCoreLogger, "Main runloop already spun (id: %" PRId64 "), spinMain ignored", threadId);
                return false;
            }
            JXF_LOG_DEBUG(jxfCoreLogger, "Thread will STILL be spun for main runloop at first post");
            return true;
        case MainMode::Proxied:
        case MainMode::RunByClient:
            JXF_LOG_DEBUG(jxfCoreLogger, "main runloop proxied (id: %" PRId64 "), ignoring spinmainrunloop", threadId);
            return false;
        case MainMode::Announced:
            JXF_LOG_DEBUG(jxfCoreLogger, "ignoring spinMainRunLoopThread call, beginMain has been called.");
            return false;
    }
    return false;
}

void JXFRunLoopRegistry::beginMain() {
    const Lock lock(monitor_);
    if (!isOpen_) return;
    JXF_LOG_DEBUG(jxfCoreLogger, "%s",
                  mainMode_ == MainMode::SpinAtFirstPost ? "Canceled spinning of main runloop thread, client will run"
                                                         : "Client will explicitly run runloop");
    mainMode_ = MainMode::Announced;
}

void JXFRunLoopRegistry::run(const std::function<void()>& whenRunning) {
    Lock lock(monitor_);
    if (!isOpen_) return;
    const Record record = ensureMain();
    const unsigned generation = generation_;
    if (record->dispatching && isDrivenByCaller(*record)) return;

    if (record->dispatching) {
        // Two threads on one loop would break its order, so this one only waits for the other.
        lock.unlock();
        whenRunning();
        lock.lock();
        changed_.wait(lock, [&] { return !record->dispatching; });
    } else {
        claim(*record);
        record->threadId = JXFThread::getCurrentThreadId();
        state_ = State::Running;
        mainMode_ = MainMode::RunByClient;
        JXF_LOG_DEBUG(jxfCoreLogger, "running main runloop on thread %" PRId64, record->threadId);
        lock.unlock();
        try {
            whenRunning();
            record->runLoop->run();
        } catch (...) {
            lock.lock();
            record->dispatching = false;
            changed_.notify_all();
            throw;
        }
        retire(record);
        lock.lock();
    }
    const bool shutDownMeanwhile = generation != generation_;
    lock.unlock();
    if (!shutDownMeanwhile) shutdown();
}

void JXFRunLoopRegistry::proxyRun(void* instance) {
    const Lock lock(monitor_);
    if (!isOpen_ || ensureMain()->dispatching) return;
    main_->threadId = JXFThread::getCurrentThreadId();
    state_ = State::Running;
    mainMode_ = MainMode::Proxied;
    main_->runLoop->proxyRun(instance);
}

void JXFRunLoopRegistry::stop() {
    JXF_LOG_DEBUG(jxfCoreLogger, "JXFApplication::stop() called from thread %" PRId64, JXFThread::getCurrentThreadId());
    const Lock lock(monitor_);
    if (state_ != State::Running) return;
    state_ = State::Stopped;
    for (const Record& record : records_) record->runLoop->stop();
    // A host that waits in its pump would otherwise never come back: from now on no post can wake it.
    if (mainMode_ == MainMode::Proxied) raiseStopWakeUp();
}

void JXFRunLoopRegistry::shutdown() {
    stop();
    Lock lock(monitor_);
    const unsigned generation = generation_;
    abandonUndriven(lock);

    // A handler cannot wait for its own loop, and no other thread may: it might be in here too. Nor for a loop that
    // waits for its own.
    const Record own = ownLoop();
    if (own) {
        remove(own);
        pumpThreadId = mainRunLoopId;
        abandon(own, lock);
    }

    const auto isDispatching = [&own](const Record& record) { return record->dispatching && !waitsFor(record, own); };
    while (generation == generation_ && std::any_of(records_.begin(), records_.end(), isDispatching)) {
        // Again at each wake-up, in case a handler has started another loop meanwhile.
        state_ = State::Stopped;
        for (const Record& record : records_) record->runLoop->stop();
        changed_.wait(lock);
    }
    if (generation == generation_) {
        reset(lock);
    } else {
        lock.unlock();
    }
    joinThreads(isDriverThread);
}

bool JXFRunLoopRegistry::post(std::int64_t threadId, JXFSharedPtr<JXFEventEmitter>&& emitter,
                              JXFSharedPtr<JXFEvent>&& event) {
    JXFSharedPtr<JXFRunLoop> runLoop;
    {
        const Lock lock(monitor_);
        if (!isOpen_ || state_ == State::Stopped) return false;
        spinMainRunLoopIfNeeded();

        JXFRLData* record = findForPost(threadId);
        if (!record || record->runLoop->isAbandoned()) {
            JXF_LOG_DEBUG(jxfCoreLogger,
                          "event (%s) posted to listener (%s) whose runloop (%" PRId64 ") no longerexists, dropping",
                          jxfPrintableCode(*event), listenerName(*emitter, "unset"), threadId);
            return false;
        }
        runLoop = admit(*record, *emitter, *event);
    }
    return runLoop->postEvent(std::move(emitter), std::move(event));
}

JXFRunLoopRegistry::CallOutcome JXFRunLoopRegistry::postCall(Target target, JXFSharedPtr<JXFEventEmitter> call,
                                                             bool queueOnOwnLoop) {
    auto event = jxfMake<JXFEvent>();
    JXFSharedPtr<JXFRunLoop> runLoop;
    Record own;
    {
        const Lock lock(monitor_);
        const Record record = isOpen_ && state_ == State::Running ? find(target) : nullptr;
        if (!record || record->runLoop->isAbandoned()) return CallOutcome::Refused;
        if (!queueOnOwnLoop && isDrivenByCaller(*record)) return CallOutcome::OwnLoop;
        own = queueOnOwnLoop ? nullptr : ownLoop();
        if (own && waitsFor(record, own)) return CallOutcome::Refused;
        spinMainRunLoopIfNeeded();
        runLoop = admit(*record, *call, *event);
        // Before the post, since the target may call back as soon as it has the call.
        if (own) own->awaits = record;
    }
    if (runLoop->postEvent(std::move(call), std::move(event))) return CallOutcome::Queued;
    // A loop closed to posts has refused the call, which nobody waits for.
    if (own) answered();
    return CallOutcome::Refused;
}

void JXFRunLoopRegistry::answered() {
    const Lock lock(monitor_);
    if (const Record own = ownLoop()) own->awaits.reset();
}

int JXFRunLoopRegistry::wakeUpDescriptor() {
    const Lock lock(monitor_);
    return wakeUp_ ? wakeUp_->descriptor() : -1;
}

int JXFRunLoopRegistry::pumpsInside() {
    const Lock lock(monitor_);
    return pumps_;
}

JXFRunLoopRegistry::Pump::Pump(JXFRunLoopRegistry& registry) : registry_(registry) {
    const Lock lock(registry_.monitor_);
    const Record& main = registry_.main_;
    if (!main || main->dispatching || !isDrivenByCaller(*main) || !registry_.wakeUp_) return;
    runLoop_ = main->runLoop.dynamicCast<JXFMainRunLoop>();
    descriptor_ = registry_.wakeUp_->descriptor();
    ++registry_.pumps_;
    ++pumpsOnThisThread;
}

bool JXFRunLoopRegistry::Pump::takeStopWakeUp() const {
    const Lock lock(registry_.monitor_);
    if (!registry_.stopWakeUp_) return false;
    registry_.lowerStopWakeUp();
    return true;
}

JXFRunLoopRegistry::Pump::~Pump() {
    if (!runLoop_) return;
    const Lock lock(registry_.monitor_);
    --registry_.pumps_;
    --pumpsOnThisThread;
    if (registry_.pumps_ == 0 && registry_.leftOpen_) std::exchange(registry_.leftOpen_, nullptr)->close();
    registry_.changed_.notify_all();
}

JXFRunLoopRegistry::Record JXFRunLoopRegistry::find(Target target) const {
    const auto found = std::find_if(records_.begin(), records_.end(), [&](const Record& record) {
        const auto* name = std::get_if<const char*>(&target);
        return name ? *name && record->name == *name : record->threadId == std::get<std::int64_t>(target);
    });
    return found != records_.end() ? *found : nullptr;
}

bool JXFRunLoopRegistry::waitsFor(const Record& record, const Record& own) {
    if (!own) return false;
    for (Record waiting = record; waiting; waiting = waiting->awaits.lock()) {
        if (waiting == own) return true;
    }
    return false;
}

JXFRLData* JXFRunLoopRegistry::findForPost(std::int64_t threadId) const {
    if (threadId == mainRunLoopId) return main_.get();
    for (const Record& record : records_) {
        if (record->threadId == threadId) return record.get();
    }
    return nullptr;
}

const JXFRunLoopRegistry::Record& JXFRunLoopRegistry::ensureMain() {
    if (!main_) {
        main_ = std::make_shared<JXFRLData>();
        main_->name = "main";
        main_->runLoop = jxfMake<JXFMainRunLoop>(wakeUp_);
        records_.insert(records_.begin(), main_);
    }
    return main_;
}

void JXFRunLoopRegistry::remove(const Record& record) {
    std::erase(records_, record);
    if (record == main_) main_.reset();
    changed_.notify_all();
}

/// A loop takes posts from any thread, even while it is being abandoned, so the caller posts after it has left the
/// monitor: waking the loop under it would hold every other poster, and the thread that pumps, for the length of a
/// system call. A loop that has ended meanwhile refuses the post, and releasing the call answers its caller.
JXFSharedPtr<JXFRunLoop> JXFRunLoopRegistry::admit(const JXFRLData& record, const JXFEventEmitter& emitter,
                                                   const JXFEvent& event) {
    JXF_LOG_DEBUG(jxfCoreLogger, "Posting event from %s to %s on runloop \"%s\" (%" PRId64 "): %s", emitter.toString(),
                  listenerName(emitter, "(unset)"), record.printableName(), record.threadId, jxfPrintableCode(event));
    return record.runLoop;
}

void JXFRunLoopRegistry::claim(JXFRLData& record) {
    // Here and not inside `run`, where it would undo a stop that came before the thread got that far.
    if (const auto mainLoop = record.runLoop.dynamicCast<JXFMainRunLoop>()) mainLoop->prepareToRun();
    record.dispatching = true;
}

bool JXFRunLoopRegistry::spinUpRunLoop(const Record& record) {
    const JXFInterruptRecord::Shield shield;
    claim(*record);
    auto thread = jxfMake<JXFThread>();
    JXFError error;
    thread->start(jxfMake<Driver>(record, record == main_), true, error);
    if (error.failed()) {
        JXF_LOG_ERROR(jxfCoreLogger, "No thread for runloop '%s': %s", record->printableName(),
                      error.nonLocalizedError());
        record->dispatching = false;
        return false;
    }
    record->threadId = thread->threadId();
    record->thread = std::move(thread);
    unjoined_.push_back(record);
    JXF_LOG_DEBUG(jxfCoreLogger, "spun '%s' runloop.  thread %" PRId64 ".", record->printableName(), record->threadId);
    state_ = State::Running;
    return true;
}

void JXFRunLoopRegistry::spinMainRunLoopIfNeeded() {
    if (mainMode_ == MainMode::SpinAtFirstPost && main_ && main_->threadId == 0) spinUpRunLoop(main_);
}

void JXFRunLoopRegistry::retire(const Record& record) {
    Lock lock(monitor_);
    // At once, so that nobody waits for a call that is still queued here.
    abandon(record, lock);
    record->dispatching = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return record != main_ || records_.size() <= 1; });
    JXF_LOG_DEBUG(jxfCoreLogger, "runloop thread '%s' exiting (%" PRId64 ")", record->printableName(),
                  record->threadId);
    remove(record);
    JXFWakeUpDescriptor::withdraw(record->threadId, record->waitSet.get());
    record->finished = true;
}

/// Leaves the monitor for a moment: the destructors of what was queued may take locks of their own.
void JXFRunLoopRegistry::abandon(const Record& record, Lock& lock) {
    auto unhandled = record->runLoop->abandon();
    lock.unlock();
    unhandled.clear();
    lock.lock();
}

/// A loop that no thread drives would never answer the calls queued there, and a handler on another loop may wait
/// for one of them, which would keep this shutdown waiting for that handler.
void JXFRunLoopRegistry::abandonUndriven(Lock& lock) {
    const JXFRunLoopSet records = records_;
    for (const Record& record : records)
        if (!record->dispatching && !isDrivenByCaller(*record)) abandon(record, lock);
}

/// Returns with the monitor left, for the same reason.
void JXFRunLoopRegistry::reset(Lock& lock) {
    const JXFRunLoopSet remaining = std::exchange(records_, {});
    main_.reset();
    std::vector<std::vector<JXFRunLoop::Post>> unhandled;
    for (const Record& record : remaining) unhandled.push_back(record->runLoop->abandon());

    // A pump still inside needs waking for the end of its loop, and takes the wake-up back as it leaves; with none,
    // the next loop does not inherit it.
    if (pumps_ > 0) {
        raiseStopWakeUp();
    } else {
        lowerStopWakeUp();
    }
    state_ = State::Idle;
    mainMode_ = MainMode::Undecided;
    ++generation_;
    if (isOpen_) ensureMain();
    changed_.notify_all();
    lock.unlock();
}

void JXFRunLoopRegistry::raiseStopWakeUp() {
    if (!stopWakeUp_ && wakeUp_) stopWakeUp_ = wakeUp_->raise();
}

void JXFRunLoopRegistry::lowerStopWakeUp() {
    if (std::exchange(stopWakeUp_, false)) wakeUp_->lower();
}

void JXFRunLoopRegistry::joinThreads(bool onlyFinished) {
    const JXFInterruptRecord::Shield shield;
    const auto canJoin = [&](const Record& record) {
        const bool registered = std::find(records_.begin(), records_.end(), record) != records_.end();
        return !isDrivenByCaller(*record) && (record->finished || (!onlyFinished && !registered));
    };
    Lock lock(monitor_);
    for (;;) {
        const auto found = std::find_if(unjoined_.begin(), unjoined_.end(), canJoin);
        if (found == unjoined_.end()) return;
        const Record record = *found;
        lock.unlock();
        record->thread->join();
        lock.lock();
        std::erase(unjoined_, record);
    }
}
