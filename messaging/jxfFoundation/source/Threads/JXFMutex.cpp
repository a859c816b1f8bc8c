#include "jxf/Threads/JXFMutex.h"

#include <pthread.h>

#include "Threads/JXFThreadState.h"
#include "jxf/JXFException.h"

namespace {

const void* callingThread() { return reinterpret_cast<const void*>(pthread_self()); }

/// Once consumed, an interrupt is over: the thread's next one is delivered again.
bool takeInterrupt(JXFInterruptRecord& record) {
    JXFThread::State* const thread = JXFThread::State::current();
    if (!thread || &thread->interruptRecord != &record) return record.takeInterrupt();
    const JXFMutex::JXFLock lock(thread->monitor);
    if (!record.takeInterrupt()) return false;
    thread->interrupt = JXFThread::State::Interrupt::None;
    return true;
}

}  // namespace

/// Lives on the waiting thread's stack, which cannot leave `wait` before it has the monitor again.
struct JXFMutex::Waiter {
    JXFInterruptRecord& record;
    bool notified = false;
    Waiter* next = nullptr;
};

void JXFMutex::wait(unsigned milliseconds) {
    if (!heldByCaller()) throw JXFCheckException("JXFMutex::wait needs the monitor to be held\n");

    JXFInterruptRecord recordOfForeignThread;
    Waiter waiter{JXFInterruptRecord::current() ? *JXFInterruptRecord::current() : recordOfForeignThread};
    enqueue(waiter);
    const unsigned entries = std::exchange(entries_, 1);
    unlock();
    waiter.record.sleep(waiter.notified, milliseconds);
    lock();
    entries_ = entries;

    // A notification is never lost to an interrupt, which then ends the next wait instead.
    const bool wasNotified = !dequeue(waiter);
    if (!wasNotified && takeInterrupt(waiter.record)) throw JXFThreadInterruptedException();
}

void JXFMutex::notify() {
    const JXFLock lock(*this);
    if (Waiter* waiter = firstWaiter_) {
        firstWaiter_ = waiter->next;
        waiter->record.wake(waiter->notified);
    }
}

void JXFMutex::notifyAll() {
    const JXFLock lock(*this);
    while (firstWaiter_) notify();
}

void JXFMutex::lock() {
    if (!heldByCaller()) {
        mutex_.lock();
        owner_.store(callingThread(), std::memory_order_relaxed);
    }
    ++entries_;
}

void JXFMutex::unlock() {
    if (--entries_ > 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    mutex_.unlock();
}

bool JXFMutex::heldByCaller() const { return owner_.load(std::memory_order_relaxed) == callingThread(); }

void JXFMutex::enqueue(Waiter& waiter) {
    Waiter** link = &firstWaiter_;
    while (*link) link = &(*link)->next;
    *link = &waiter;
}

bool JXFMutex::dequeue(const Waiter& waiter) {
    for (Waiter** link = &firstWaiter_; *link; link = &(*link)->next) {
        if (*link == &waiter) {
            *link = waiter.next;
            return true;
        }
    }
    return false;
}

void JXFSharedMutex::lock(bool isShared) {
    const JXFMutex::JXFLock lock(monitor_);
    while (writer_ || (!isShared && readers_ > 0)) monitor_.wait();
    if (isShared) {
        ++readers_;
    } else {
        writer_ = true;
    }
}

void JXFSharedMutex::unlock(bool isShared) {
    const JXFMutex::JXFLock lock(monitor_);
    if (!isShared) {
        writer_ = false;
        monitor_.notifyAll();
    } else if (--readers_ == 0) {
        // Only writers can be waiting now, and only one of them can enter.
        monitor_.notify();
    }
}
