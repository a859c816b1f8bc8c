/*
 * Exercises the library's threads, execution threads, monitors and shared mutex against real
 * threads. Most tests start a worker around a lambda, bring it to a known point through a mailbox,
 * a monitor or a reference count, then interrupt, join or release it. Expectations that run inside
 * a worker count as failures of the test, so each worker must have ended before the locals it
 * captured go away. Where a fault could block for good, the wait has a limit or a way out.
 */
#include <gmock/gmock.h>
#include <pthread.h>

#include <latch>
#include <thread>

#include "Log/RecordingAppender.h"
#include "jxf/JXFException.h"
#include "jxf/Threads/JXFExecutionThread.h"
#include "test_support/waiting.h"

using testing::Contains;
using testing::HasSubstr;

namespace {

// Both a runnable and a task, so one wrapper serves startThread() as a thread's body and
// JXFExecutionThread::execute() as a job.
class Body : public JXFRunnable, public JXFThreadTaskBase {
public:
    explicit Body(std::function<void()> work) : work_(std::move(work)) {}
    void run() override { work_(); }
    void runTask() override { work_(); }

private:
    std::function<void()> work_;
};

// Returns a counted reference beside the one a running thread holds to itself. A count of 1
// therefore tells a test that the thread has let go of its own.
JXFSharedPtr<JXFThread> startThread(std::function<void()> work, bool joinable = true) {
    auto thread = jxfMake<JXFThread>(nullptr, nullptr, "worker");
    JXFError error;
    thread->start(jxfMake<Body>(std::move(work)), joinable, error);
    EXPECT_EQ(error, JXFError());
    return thread;
}

}  // namespace

TEST(Threads, RunAFunctionFromTheStackAndCanBeJoinedByMany) {
    // A plain variable is enough: the thread writes it before it ends, and the test reads it only
    // after join().
    std::int64_t seenId = 0;
    const auto function = [](void* argument) {
        *static_cast<std::int64_t*>(argument) = JXFThread::getCurrentThread()->threadId();
        return 7;
    };
    JXFThread thread(function, &seenId);
    // Before start() there is nothing to wait for or to interrupt, and both calls must say so
    // rather than block or pass silently.
    EXPECT_THROW(thread.join(), JXFCheckException);
    EXPECT_THROW(thread.interrupt(), JXFCheckException);

    JXFError error;
    thread.start(true, error);
    EXPECT_THROW(thread.start(true, error), JXFCheckException);
    // Declared after the thread, so it is joined before the thread object is destroyed. Both
    // joiners must return and see the result 7.
    const std::jthread otherJoiner([&] {
        thread.join();
        EXPECT_EQ(thread.threadResult(), 7);
    });
    thread.join();
    EXPECT_EQ(thread.threadResult(), 7);
    EXPECT_EQ(seenId, thread.threadId());
    EXPECT_NE(seenId, JXFThread::getCurrentThreadId());
    // A thread made without a name is called by a single blank, not by an empty string.
    EXPECT_EQ(thread.name()->view(), " ");
    // The test's own thread was not started through JXFThread, so it has no object to point to,
    // although it does have an id.
    EXPECT_TRUE(JXFThread::getCurrentThread().expired());
}

TEST(Threads, EachInterruptEndsOneWaitUnderNestedLocksAndLeavesTheMonitorFree) {
    JXFMutex monitor;
    test_support::mailbox<int> waiting;
    const auto thread = startThread([&] {
        const JXFMutex::JXFLock outer(monitor);
        const JXFMutex::JXFLock inner(monitor);
        for (int round = 1; round <= 2; ++round) {
            // Announced with the monitor held. The test can thus enter the monitor only once the
            // wait below has released it, and the interrupt meets a thread that is already
            // waiting.
            waiting.put(round);
            // Limited, so that an interrupt that never comes fails the test rather than hanging it.
            EXPECT_THROW(monitor.wait(static_cast<unsigned>(test_support::patience.count())),
                         JXFThreadInterruptedException)
                << "interrupt " << round;
            // Were the first interrupt still pending, this short wait would throw. Round 2 is
            // announced only after it, so the two interrupts cannot merge into one.
            EXPECT_NO_THROW(monitor.wait(1)) << "one interrupt ends one wait";
        }
        EXPECT_FALSE(JXFThread::isInterrupted()) << "the waits have consumed both";
    });
    for (int round = 1; round <= 2; ++round) {
        waiting.take();
        // Getting in shows that the wait gave up both entries.
        const JXFMutex::JXFLock lock(monitor);
        thread->interrupt();
    }
    thread->join();
    // Getting in once the thread has ended shows that both nested locks were given back after the
    // exceptions.
    const JXFMutex::JXFLock lock(monitor);
}

TEST(Threads, ACriticalSectionDefersAnInterruptUntilTheOutermostEnds) {
    const auto thread = startThread([] {
        JXFMutex monitor;
        const JXFMutex::JXFLock lock(monitor);
        {
            const JXFThread::JXFCriticalSection outer;
            {
                const JXFThread::JXFCriticalSection inner;
                // The thread interrupts itself, so the interrupt is certainly pending before the
                // inner section ends. Only the nesting keeps it back at the next wait.
                JXFThread::getCurrentThread()->interrupt();
            }
            EXPECT_NO_THROW(monitor.wait(1));
            EXPECT_FALSE(JXFThread::isInterrupted());
        }
        // The explicit pair must hold back the same pending interrupt, which nothing has consumed
        // yet.
        JXFThread::blockInterrupt();
        EXPECT_NO_THROW(monitor.wait(1));
        JXFThread::unblockInterrupt();
        // Has no time limit: the pending interrupt has to end it at once.
        EXPECT_THROW(monitor.wait(), JXFThreadInterruptedException);

        JXFError error;
        // The static form takes the platform thread instead of the object. An interrupt sent while
        // the thread is not waiting must be kept for its next wait.
        JXFThread::interrupt(PR_GetCurrentThread(), error);
        EXPECT_THROW(monitor.wait(), JXFThreadInterruptedException);
    });
    thread->join();
}

TEST(Threads, InterruptingADetachedThreadThatHasEndedDoesNothing) {
    const auto thread = startThread([] {}, false);
    // A detached thread cannot be waited for by the test in the usual way, so its end is read from
    // the count: 1 means that only the local pointer is left.
    ASSERT_TRUE(test_support::eventually([&] { return thread->strongReferenceCount() == 1; }));
    thread->interrupt();
    thread->join();
}

TEST_F(Logging, WhatEndsAThreadIsLoggedAndNeverEndsTheProcess) {
    const auto log = RecordingAppender::on(JXFLog::logger("FNDThreads"));
    // One thread for each kind of end: an interrupt, a library exception and a thrown value of no
    // known class. Each join() must return, which also puts the log lines in place before they are
    // checked.
    startThread([] { throw JXFThreadInterruptedException(); })->join();
    startThread([] { throw JXFOutOfMemoryException(); })->join();
    startThread([] { throw 7; })->join();
    EXPECT_THAT(log->lines, Contains("New thread worker starts").Times(3));
    EXPECT_THAT(log->lines, Contains("Thread worker interrupted"));
    EXPECT_THAT(log->lines, Contains(HasSubstr("Thread worker fails\n err::Exception :No more memory available")));
    EXPECT_THAT(log->lines, Contains(HasSubstr("Thread Name:worker\nUnknown Exception\nCall Stack Name: JXF")));
}

TEST(Threads, MayEndByAForcedUnwind) {
    // With glibc, pthread_exit() unwinds the stack like an exception, and a catch-all that
    // swallows it aborts the process. The thread's reference to itself must still be dropped on
    // this way out.
    const auto thread = startThread([] { pthread_exit(nullptr); });
    thread->join();
    EXPECT_EQ(thread->strongReferenceCount(), 1U);
}

TEST(ExecutionThread, ServesCallersOneAtATimeAndEndsWithItsLastOwner) {
    auto worker = jxfMake<JXFExecutionThread>("worker");
    // Not atomic: the count comes to 4 * 50 = 200 only if the worker runs the tasks one after
    // another.
    int runs = 0;
    const auto task = jxfMake<Body>([&] {
        EXPECT_EQ(JXFThread::getCurrentThreadId(), worker->threadId());
        // Throws in 100 of the 200 runs. An exception passed on to a caller would leave its
        // std::jthread function and terminate the process.
        if (++runs % 2 == 0) throw std::runtime_error("every other task fails");
    });
    {
        std::vector<std::jthread> callers(4);
        for (auto& caller : callers) {
            caller = std::jthread([&] {
                for (int call = 0; call < 50; ++call) worker->execute(task);
            });
        }
    }
    worker->execute(nullptr);
    EXPECT_EQ(runs, 200);

    const JXFWeakPtr<JXFThread> weak = worker;
    // Dropping the last owner has to end and join the worker, as the weak pointer is checked right
    // after it.
    worker.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ExecutionThread, EndsWithATaskThatLetsGoOfItsLastOwner) {
    auto worker = jxfMake<JXFExecutionThread>("worker");
    // A plain pointer, because the task empties the only owning one while this call is still under
    // way.
    JXFExecutionThread* const caller = worker.get();
    const JXFWeakPtr<JXFThread> weak = worker;
    const auto task = jxfMake<Body>([&] { worker.reset(); });
    // The worker cannot join itself; its caller's wait outlives the object.
    caller->execute(task);
    EXPECT_TRUE(weak.expired());
}

// The task consumes the interrupt that is meant to end the worker as well.
TEST(ExecutionThread, EndsOnceATaskThatTookItsInterruptReturns) {
    enum class Task { LetsItsWaitThrow, CatchesWhatItsWaitThrows, AsksWhetherInterrupted };
    for (const bool byLastOwner : {true, false}) {
        for (const Task kind : {Task::LetsItsWaitThrow, Task::CatchesWhatItsWaitThrows, Task::AsksWhetherInterrupted}) {
            SCOPED_TRACE(testing::Message() << "by last owner " << byLastOwner << ", task " << static_cast<int>(kind));
            auto worker = jxfMake<JXFExecutionThread>("worker");
            JXFExecutionThread* const object = worker.get();
            const JXFWeakPtr<JXFThread> weak = worker;
            JXFMutex monitor;
            test_support::mailbox<bool> running;
            // Captures the locals above by reference. The two std::jthread objects are declared
            // later and so are joined first, even when an assertion leaves the function.
            const auto task = jxfMake<Body>([&] {
                const JXFMutex::JXFLock lock(monitor);
                running.put(true);
                // Limited, so that an interrupt that never comes fails the test rather than hanging it.
                const auto deadline = std::chrono::steady_clock::now() + test_support::patience;
                if (kind == Task::AsksWhetherInterrupted) {
                    // Asking also consumes the interrupt, so the worker's own loop cannot find it
                    // afterwards.
                    while (!JXFThread::isInterrupted() && std::chrono::steady_clock::now() < deadline)
                        JXFThread::yield();
                    return;
                }
                try {
                    monitor.wait(static_cast<unsigned>(test_support::patience.count()));
                } catch (const JXFThreadInterruptedException&) {
                    // Rethrowing lets the interrupt leave the task; swallowing it makes the task
                    // look like one that ended normally. The worker must end either way.
                    if (kind == Task::LetsItsWaitThrow) throw;
                }
            });
            std::jthread caller([&] { EXPECT_NO_THROW(object->execute(task)); });
            running.take();
            // Given up by the task's wait, or held by the task that asks.
            if (kind != Task::AsksWhetherInterrupted) {
                // Can be entered only once the task's wait has released the monitor. The asking
                // task keeps it until it returns, so locking here would block until then.
                const JXFMutex::JXFLock inside(monitor);
            }

            test_support::mailbox<bool> ended;
            // Runs on its own thread so that the test can give up after its patience, as both the
            // reset and the join block until the worker ends.
            std::jthread ender([&] {
                if (byLastOwner) {
                    worker.reset();
                } else {
                    worker->interrupt();
                    worker->join();
                }
                ended.put(true);
            });
            const bool endedInTime = ended.try_take(test_support::patience).has_value();
            // A second interrupt ends the worker's wait for another task, so that the failure does not hang.
            if (!endedInTime) object->interrupt();
            ASSERT_TRUE(endedInTime) << "the worker went on to wait for another task";
            caller.join();
            ender.join();
            // After interrupt() and join() the local pointer still owns the object; after reset()
            // nobody does.
            EXPECT_EQ(weak.expired(), byLastOwner);
        }
    }
}

TEST(ExecutionThread, TellsACallerWhenItsWorkerIsGone) {
    JXFExecutionThread worker;
    // Returns only when the worker has served it, so the worker is known to be running before it
    // is interrupted.
    worker.execute(nullptr);
    worker.interrupt();
    worker.join();
    EXPECT_THROW(worker.execute(nullptr), JXFThreadInterruptedException);
}

TEST(SharedMutex, LetsReadersInAgainAndKeepsWritersApartFromAll) {
    JXFSharedMutex mutex;
    int first = 0;
    int second = 0;
    std::vector<std::jthread> threads(6);
    for (std::size_t index = 0; index < threads.size(); ++index) {
        // Indexes 0 and 1 write, the other four read.
        threads[index] = std::jthread([&, writes = index < 2] {
            for (int round = 0; round < 500; ++round) {
                const JXFSharedMutex::JXFLock lock(mutex, !writes);
                if (writes) {
                    ++first;
                    // Gives way between the two increments, so that a reader wrongly let in would
                    // likely find the counts unequal.
                    JXFThread::yield();
                    ++second;
                } else {
                    // A reader that already holds the lock must get in again even while a writer
                    // waits, or the two would block each other.
                    const JXFSharedMutex::JXFLock again(mutex, JXFSharedMutex::shared);
                    EXPECT_EQ(first, second);
                }
            }
        });
    }
    // Destroying the threads joins them, which makes the total final: 2 writers * 500 rounds =
    // 1000.
    threads.clear();
    EXPECT_EQ(second, 1000);
}
