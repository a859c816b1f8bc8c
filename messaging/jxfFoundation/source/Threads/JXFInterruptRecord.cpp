#include "Threads/JXFInterruptRecord.h"

#include <prthread.h>

#include <chrono>
#include <map>

#include "JXFProcessWide.h"
#include "jxf/Threads/JXFMutex.h"

namespace {

struct AttachedRecords {
    std::mutex mutex;
    std::map<PRThread*, JXFInterruptRecord*> byThread;
};

thread_local JXFInterruptRecord* currentRecord = nullptr;

}  // namespace

JXFInterruptRecord* JXFInterruptRecord::current() { return currentRecord; }

bool JXFInterruptRecord::interrupt(PRThread* thread) {
    if (!thread) return false;
    AttachedRecords& attached = jxfProcessWide<AttachedRecords>();
    const std::lock_guard lock(attached.mutex);
    const auto entry = attached.byThread.find(thread);
    if (entry == attached.byThread.end()) return PR_Interrupt(thread) == PR_SUCCESS;
    entry->second->interrupt();
    return true;
}

void JXFInterruptRecord::attach() {
    AttachedRecords& attached = jxfProcessWide<AttachedRecords>();
    const std::scoped_lock lock(attached.mutex, mutex_);
    thread_ = PR_GetCurrentThread();
    attached.byThread[thread_] = this;
    currentRecord = this;
}

void JXFInterruptRecord::detach() {
    AttachedRecords& attached = jxfProcessWide<AttachedRecords>();
    const std::scoped_lock lock(attached.mutex, mutex_);
    attached.byThread.erase(std::exchange(thread_, nullptr));
    currentRecord = nullptr;
}

void JXFInterruptRecord::interrupt() {
    const std::lock_guard lock(mutex_);
    if (!thread_) return;
    interrupted_ = true;
    PR_Interrupt(thread_);
    changed_.notify_one();
}

bool JXFInterruptRecord::takeInterrupt() {
    const std::lock_guard lock(mutex_);
    if (!interrupted_ || blocked_) return false;
    interrupted_ = false;
    PR_ClearInterrupt();
    return true;
}

void JXFInterruptRecord::clearInterrupt() {
    const std::lock_guard lock(mutex_);
    interrupted_ = false;
    PR_ClearInterrupt();
}

bool JXFInterruptRecord::setBlocked(bool blocked) { return std::exchange(blocked_, blocked); }

void JXFInterruptRecord::sleep(const bool& woken, unsigned milliseconds) {
    std::unique_lock lock(mutex_);
    const auto mustWake = [&] { return woken || (interrupted_ && !blocked_); };
    if (milliseconds == JXFMutex::noTimeout) {
        changed_.wait(lock, mustWake);
    } else {
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), mustWake);
    }
}

void JXFInterruptRecord::wake(bool& woken) {
    const std::lock_guard lock(mutex_);
    woken = true;
    changed_.notify_one();
}
