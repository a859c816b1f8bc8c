#pragma once

#include <atomic>
#include <cstdint>

#include "jxf/JXFExport.h"
#include "jxf/Threads/JXFSpinLock.h"

/// The counting protocol behind `JXFSharedPtr` and `JXFWeakPtr`; `JXFObject` is its only subclass.
///
/// The strong count lives in the object. What weak pointers need to outlive the object, the lifeline, is allocated
/// when the first of them is made, so the many objects that never get one cost a single allocation.
class JXF_API JXFRefCounter {
public:
    class ObjectLock;

    /// Shared by an object and the weak pointers to it; tells them whether it still exists.
    class JXF_API ObjectLifeline {
    public:
        bool alive() const { return object_.load(std::memory_order_acquire) != nullptr; }
        void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
        void release();
        /// Takes a strong reference and returns the object, or returns null when it is dying or gone.
        const JXFRefCounter* promote();

    private:
        friend class JXFRefCounter;
        friend class ObjectLock;

        explicit ObjectLifeline(const JXFRefCounter* object) : object_(object) {}
        void cut();

        std::atomic<const JXFRefCounter*> object_;
        std::atomic<long> references_{1};
        JXFSpinLock lock_;
    };

    /// While one exists, the last owner of the lifeline's object cannot start to delete it. Not re-entrant, and
    /// meant for a few instructions only.
    class ObjectLock {
    public:
        explicit ObjectLock(ObjectLifeline* lifeline) : lock_(lifeline->lock_) { lock_.lock(); }
        ~ObjectLock() { lock_.unlock(); }
        ObjectLock(const ObjectLock&) = delete;
        ObjectLock& operator=(const ObjectLock&) = delete;

    private:
        JXFSpinLock& lock_;
    };

    JXFRefCounter(const JXFRefCounter&) = delete;
    JXFRefCounter& operator=(const JXFRefCounter&) = delete;

    /// The number of strong pointers to the object at this moment. Whoever finds itself the only owner may reuse the
    /// object: the load pairs with the release of each owner that let go, so their last uses of it come before.
    unsigned strongReferenceCount() const { return state_.load(std::memory_order_acquire) & countMask; }
    /// True once a `JXFSharedPtr` has taken ownership: false in constructors and for objects on the stack.
    bool isAdopted() const { return (state_.load(std::memory_order_relaxed) & adopted) != 0; }
    /// True from the moment the last owner lets go, which only the object's destructors can observe.
    bool objectDestroyed() const { return (state_.load(std::memory_order_relaxed) & dying) != 0; }
    /// The object's lifeline. The caller must `retain` it to keep it beyond the object's life.
    ObjectLifeline* lifeline() const;

protected:
    JXFRefCounter() = default;
    virtual ~JXFRefCounter();

    /// The holders of the lifeline: the object itself and every weak pointer to it.
    long lifelineUseCount() const;
    /// From now on weak pointers find the object gone; a `peek` under way is let finish first. The last owner's
    /// release does this before any destructor runs; an object that no pointer owns calls it from the destructor of
    /// the part that `peek` reads, before that part goes.
    void cutLifeline() const;

private:
    template <class T>
    friend class JXFSharedPtr;

    static constexpr std::uint32_t adopted = 1U << 31;
    static constexpr std::uint32_t dying = 1U << 30;
    static constexpr std::uint32_t countMask = dying - 1;

    void incrementStrongReferenceCount() const { state_.fetch_add(1, std::memory_order_relaxed); }

    void decrementStrongReferenceCount() const {
        if (state_.fetch_sub(1, std::memory_order_acq_rel) == (adopted | 1)) destroy();
    }

    void adopt() const {
        if ((state_.fetch_add(1, std::memory_order_relaxed) & adopted) == 0) {
            state_.fetch_or(adopted, std::memory_order_relaxed);
        }
    }

    bool tryIncrementStrongReferenceCount() const;
    void destroy() const;

    mutable std::atomic<ObjectLifeline*> lifeline_{nullptr};
    mutable std::atomic<std::uint32_t> state_{0};
};
