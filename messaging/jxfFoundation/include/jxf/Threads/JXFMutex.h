#pragma once

#include <atomic>
#include <mutex>

#include "jxf/JXFObject.h"

// Each lock is taken through its scoped `JXFLock`. Given a pointer, the scoped lock keeps the mutex alive; given a
// reference, the caller does.

/// A re-entrant monitor whose waits end when the waiting `JXFThread` is interrupted.
class JXF_API JXFMutex : public virtual JXFObject {
public:
    static constexpr unsigned noTimeout = 0xFFFFFFFF;

    class JXFLock {
    public:
        /// Guards nothing.
        JXFLock() = default;
        explicit JXFLock(JXFMutex& mutex) : mutex_(&mutex) { mutex_->lock(); }
        explicit JXFLock(JXFSharedPtr<JXFMutex> mutex) : JXFLock(*mutex) { owner_ = std::move(mutex); }
        ~JXFLock() {
            if (mutex_) mutex_->unlock();
        }
        JXFLock(const JXFLock&) = delete;
        JXFLock& operator=(const JXFLock&) = delete;

    private:
        JXFMutex* mutex_ = nullptr;
        JXFSharedPtr<JXFMutex> owner_;
    };

    /// Gives up all of the calling thread's entries until it is notified or the time has passed, then retakes them.
    /// The caller must hold the monitor. Throws `JXFThreadInterruptedException` when the thread is interrupted.
    void wait(unsigned milliseconds = noTimeout);
    /// Wakes the thread that has waited longest.
    void notify();
    void notifyAll();

private:
    struct Waiter;

    void lock();
    void unlock();
    bool heldByCaller() const;
    void enqueue(Waiter& waiter);
    bool dequeue(const Waiter& waiter);

    std::mutex mutex_;
    std::atomic<const void*> owner_{nullptr};
    unsigned entries_ = 0;
    Waiter* firstWaiter_ = nullptr;
};

/// A plain lock: a thread that takes it twice deadlocks.
class JXF_API JXFNRMutex : public virtual JXFObject {
public:
    class JXFLock {
    public:
        explicit JXFLock(JXFNRMutex& mutex) : guard_(mutex.mutex_) {}
        explicit JXFLock(JXFSharedPtr<JXFNRMutex> mutex) : owner_(std::move(mutex)), guard_(owner_->mutex_) {}

    private:
        JXFSharedPtr<JXFNRMutex> owner_;
        std::lock_guard<std::mutex> guard_;
    };

private:
    std::mutex mutex_;
};

/// A reader/writer lock. Readers are admitted whenever no writer *holds* it, so a reader may enter again; any other
/// second entry deadlocks. Waiting for it can be interrupted like `JXFMutex::wait`.
class JXF_API JXFSharedMutex : public virtual JXFObject {
public:
    /// The two modes of `JXFLock`.
    static constexpr bool shared = true;
    static constexpr bool exclusive = false;

    class JXFLock {
    public:
        /// Guards nothing.
        JXFLock() = default;
        JXFLock(JXFSharedMutex& mutex, bool isShared) : mutex_(&mutex), isShared_(isShared) { mutex_->lock(isShared); }
        JXFLock(JXFSharedPtr<JXFSharedMutex> mutex, bool isShared) : JXFLock(*mutex, isShared) {
            owner_ = std::move(mutex);
        }
        ~JXFLock() {
            if (mutex_) mutex_->unlock(isShared_);
        }
        JXFLock(const JXFLock&) = delete;
        JXFLock& operator=(const JXFLock&) = delete;

    private:
        JXFSharedMutex* mutex_ = nullptr;
        JXFSharedPtr<JXFSharedMutex> owner_;
        bool isShared_ = false;
    };

private:
    void lock(bool isShared);
    void unlock(bool isShared);

    JXFMutex monitor_;
    unsigned readers_ = 0;
    bool writer_ = false;
};
