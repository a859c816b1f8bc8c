#include "jxf/Threads/JXFExecutionThread.h"

#include <cxxabi.h>

#include "JXFScopeExit.h"
#include "Threads/JXFInterruptRecord.h"
#include "Threads/JXFThreadState.h"
#include "jxf/JXFException.h"

namespace {

// UBSan objects to the reference to nothing with which the run time presents a forced unwind.
__attribute__((no_sanitize("null"))) void runDiscardingExceptions(const JXFWeakPtr<JXFThreadTaskBase>& task) {
    try {
        if (const auto alive = task.lock()) alive->runTask();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // The task's own business; the worker must live on for the next one.
    }
}

}  // namespace

JXFExecutionThread::JXFExecutionThread(const char* name) : JXFThread(name) { runWithoutOwning(); }

JXFExecutionThread::~JXFExecutionThread() {
    if (!hasStarted()) return;
    if (threadId() == getCurrentThreadId()) {
        // A task let go of the last owner. The worker ends when it is back from the task, and `JXFThread` detaches.
        const JXFMutex::JXFLock lock(shared_->monitor);
        shared_->objectGone = true;
        return;
    }
    const JXFInterruptRecord::Shield shield;
    interrupt();
    join();
}

void JXFExecutionThread::execute(JXFWeakPtr<JXFThreadTaskBase> task) {
    // The worker would wait for itself.
    if (hasStarted() && getCurrentThread() == JXFWeakPtr<JXFThread>(this)) return runDiscardingExceptions(task);

    // The task may let go of this object's last owner; the wait that follows only needs what the worker shares.
    const std::shared_ptr<Shared> shared = shared_;
    const JXFMutex::JXFLock lock(shared->monitor);
    JXFError error;
    if (!hasStarted()) start(true, error);
    if (error.failed()) throw JXFThreadInterruptedException();
    while (shared->taskState != TaskState::Idle) shared->monitor.wait();

    shared->taskState = TaskState::HandedOver;
    shared->task = std::move(task);
    shared->monitor.notifyAll();

    // Leaving early would keep every later caller out.
    const JXFInterruptRecord::Shield shield;
    while (shared->taskState != TaskState::Finished && !shared->workerEnded) shared->monitor.wait();
    const bool finished = std::exchange(shared->taskState, TaskState::Idle) == TaskState::Finished;
    shared->task.reset();
    shared->monitor.notifyAll();
    if (!finished) throw JXFThreadInterruptedException();
}

void JXFExecutionThread::run() {
    const std::shared_ptr<Shared> shared = shared_;
    State& worker = *State::current();
    const JXFMutex::JXFLock lock(shared->monitor);
    const JXFScopeExit releaseCallers([&shared] {
        shared->workerEnded = true;
        shared->monitor.notifyAll();
    });
    // An interrupt that comes while a task runs is for the worker too, even when a wait of the task has consumed it.
    unsigned seenInterrupts = 0;
    while (!shared->objectGone && !worker.interruptedSince(seenInterrupts)) serve(*shared);
}

void JXFExecutionThread::serve(Shared& shared) {
    while (shared.taskState != TaskState::HandedOver) shared.monitor.wait();
    runDiscardingExceptions(shared.task);
    shared.taskState = TaskState::Finished;
    shared.monitor.notifyAll();
}
