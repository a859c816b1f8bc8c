#include "jxf/Threads/JXFExecutionThread.h"

#include <cxxabi.h>

#include "JXFScopeExit.h"
#include "Threads/JXFInterruptRecord.h"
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
    const JXFInterruptRecord::Shield shield;
    interrupt();
    join();
}

void JXFExecutionThread::execute(JXFWeakPtr<JXFThreadTaskBase> task) {
    // The worker would wait for itself.
    if (hasStarted() && getCurrentThread() == JXFWeakPtr<JXFThread>(this)) return runDiscardingExceptions(task);

    const JXFMutex::JXFLock lock(monitor_);
    JXFError error;
    if (!hasStarted()) start(true, error);
    if (error.failed()) throw JXFThreadInterruptedException();
    while (taskState_ != TaskState::Idle) monitor_.wait();

    taskState_ = TaskState::HandedOver;
    task_ = std::move(task);
    monitor_.notifyAll();

    // Leaving early would keep every later caller out.
    const JXFInterruptRecord::Shield shield;
    while (taskState_ != TaskState::Finished && !workerEnded_) monitor_.wait();
    const bool finished = std::exchange(taskState_, TaskState::Idle) == TaskState::Finished;
    task_.reset();
    monitor_.notifyAll();
    if (!finished) throw JXFThreadInterruptedException();
}

void JXFExecutionThread::run() {
    const JXFMutex::JXFLock lock(monitor_);
    const JXFScopeExit releaseCallers([this] {
        workerEnded_ = true;
        monitor_.notifyAll();
    });
    while (!isInterrupted()) serve();
}

void JXFExecutionThread::serve() {
    while (taskState_ != TaskState::HandedOver) monitor_.wait();
    runDiscardingExceptions(task_);
    taskState_ = TaskState::Finished;
    monitor_.notifyAll();
}
