// What a thread does to itself: the static operations of JXFThread, and critical sections.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "Threads/JXFThreadState.h"

namespace {

void report(bool succeeded, JXFError& error) {
    if (!succeeded) error = JXFCommonErrors::FND_commonUnknownError;
}

void setInterruptsBlocked(bool blocked) {
    if (JXFInterruptRecord* record = JXFInterruptRecord::current()) record->setBlocked(blocked);
}

}  // namespace

JXFThread::State*& JXFThread::State::current() {
    thread_local State* state = nullptr;
    return state;
}

void JXFThread::jxfInternalInit() {
    // NSPR starts itself at the first call, unguarded, and treats that thread as the process's main one.
    PR_GetCurrentThread();
}

JXFWeakPtr<JXFThread> JXFThread::getCurrentThread() { return State::current() ? State::current()->object : nullptr; }

std::int64_t JXFThread::getCurrentThreadId() {
    // Every log line asks for it, and the system call costs more than the rest of a line.
    thread_local const pid_t id = gettid();
    return id;
}

bool JXFThread::isInterrupted() {
    State* state = State::current();
    if (!state) return false;
    const JXFMutex::JXFLock lock(state->monitor);
    return state->consumeInterrupt();
}

void JXFThread::clearInterrupt() {
    if (JXFInterruptRecord* record = JXFInterruptRecord::current()) {
        record->clearInterrupt();
    } else {
        PR_ClearInterrupt();
    }
}

void JXFThread::blockInterrupt() {
    setInterruptsBlocked(true);
    PR_BlockInterrupt();
}

void JXFThread::unblockInterrupt() {
    setInterruptsBlocked(false);
    PR_UnblockInterrupt();
}

void JXFThread::interrupt(PRThread* thread, JXFError& error) {
    if (!error.failed()) report(JXFInterruptRecord::interrupt(thread), error);
}

void JXFThread::sleepSeconds(unsigned seconds, JXFError& error) {
    if (!error.failed()) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void JXFThread::sleepMilliseconds(unsigned milliseconds, JXFError& error) {
    if (!error.failed()) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void JXFThread::yield() { std::this_thread::yield(); }

void JXFThread::setPriority(int priority) {
    // Linux keeps a nice value per thread, and a lower one is more urgent.
    setpriority(PRIO_PROCESS, static_cast<id_t>(getCurrentThreadId()), -priority);
}

void JXFThread::setThreadPriority(PRThread* thread, PRThreadPriority priority) {
    if (thread) PR_SetThreadPriority(thread, priority);
}

void JXFThread::newThreadPrivateIndex(unsigned* index, void (*destructor)(void*), JXFError& error) {
    if (!error.failed()) report(index && PR_NewThreadPrivateIndex(index, destructor) == PR_SUCCESS, error);
}

void JXFThread::setThreadPrivate(unsigned index, void* value, JXFError& error) {
    if (!error.failed()) report(PR_SetThreadPrivate(index, value) == PR_SUCCESS, error);
}

void* JXFThread::getThreadPrivate(unsigned index) { return PR_GetThreadPrivate(index); }

JXFThread::JXFCriticalSection::JXFCriticalSection() {
    if (State* state = State::current()) {
        const JXFMutex::JXFLock lock(state->monitor);
        outermost_ = !std::exchange(state->inCriticalSection, true);
    }
}

JXFThread::JXFCriticalSection::~JXFCriticalSection() {
    if (!outermost_) return;
    State& state = *State::current();
    const JXFMutex::JXFLock lock(state.monitor);
    state.inCriticalSection = false;
    if (state.interrupt == State::Interrupt::Deferred) state.deliverInterrupt();
}
