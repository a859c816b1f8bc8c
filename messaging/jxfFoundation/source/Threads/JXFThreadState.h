#pragma once

#include <string>
#include <thread>
#include <utility>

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
        ++deliveries;
        interruptRecord.interrupt();
    }

    /// The monitor must be held. Consumes an interrupt that no wait has consumed, and returns whether there was one.
    bool consumeInterrupt() {
        if (interrupt != Interrupt::Delivered) return false;
        interrupt = Interrupt::None;
        interruptRecord.clearInterrupt();
        return true;
    }

    /// On the thread itself: consumes an interrupt as `consumeInterrupt` does, and returns true also when one was
    /// delivered since the last call, which a wait has consumed. `seen` starts at 0.
    bool interruptedSince(unsigned& seen) {
        const JXFMutex::JXFLock lock(monitor);
        const bool delivered = std::exchange(seen, deliveries) != deliveries;
        return consumeInterrupt() || delivered;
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
    unsigned deliveries = 0;
    Join join = Join::NotJoined;
};
