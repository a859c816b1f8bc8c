#pragma once

#include <string>
#include <thread>

#include "Threads/JXFInterruptRecord.h"
#include "jxf/Threads/JXFMutex.h"
#include "jxf/Threads/JXFThread.h"

struct __attribute__((visibility("hidden"))) JXFThread::State {
    enum class Interrupt { None, Deferred, Delivered };
    enum class Join { NotJoined, InProgress, Joined, NotJoinable };

    /// The calling thread's state; null on a thread that no `JXFThread` started.
    static State*& current();

    /// The monitor must be held.
    void deliverInterrupt() {
        interrupt = Interrupt::Delivered;
        interruptRecord.interrupt();
    }

    std::string name;
    JXFWeakPtr<JXFThread> object;
    std::thread handle;
    std::atomic<std::int64_t> id{0};
    JXFInterruptRecord interruptRecord;

    /// Guards the rest.
    JXFMutex monitor;
    bool inCriticalSection = false;
    Interrupt interrupt = Interrupt::None;
    Join join = Join::NotJoined;
};
