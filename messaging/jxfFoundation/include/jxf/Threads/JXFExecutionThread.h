#pragma once

#include <memory>

#include "jxf/Threads/JXFMutex.h"
#include "jxf/Threads/JXFThread.h"

/// A piece of work for a `JXFExecutionThread`.
class JXF_API JXFThreadTaskBase : public virtual JXFObject {
public:
    virtual void runTask() = 0;
};

/// A worker that runs tasks one at a time while their callers wait. It starts with the first task and ends with this
/// object, or at `interrupt`: at once when idle, else once the task in hand returns, whatever the task did with the
/// interrupt.
class JXF_API JXFExecutionThread : public JXFThread {
public:
    explicit JXFExecutionThread(const char* name = nullptr);
    ~JXFExecutionThread() override;

    /// Runs the task on the worker and returns when it is done. Any thread. A task that has died counts as done, and
    /// what a task throws is discarded. Throws `JXFThreadInterruptedException` when there is no worker to run it,
    /// because that was interrupted or could not be started.
    void execute(JXFWeakPtr<JXFThreadTaskBase> task);

protected:
    void run() override;

private:
    enum class TaskState { Idle, HandedOver, Finished };

    /// What the worker and the callers share; a task may end this object while they still need it.
    struct Shared {
        JXFMutex monitor;
        TaskState taskState = TaskState::Idle;
        JXFWeakPtr<JXFThreadTaskBase> task;
        bool workerEnded = false;
        bool objectGone = false;
    };

    static void serve(Shared& shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
