#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

/// Keeps freed blocks of one size for the next allocation, so that objects which one thread makes and another
/// destroys, such as posted events, do not each take the allocator's locks on both threads. Each thread keeps a few
/// blocks of its own; a thread that frees more than it makes hands them back in bunches, and a thread whose own are
/// used up takes all that were handed back at once, which leaves the shared stack free of ABA.
template <std::size_t Size>
class JXFBlockPool {
public:
    static constexpr std::size_t size = Size;

    static void* allocate() {
        if (dead) return ::operator new(Size);
        Cache& own = cache();
        if (!own.free && returned_.load(std::memory_order_relaxed)) {
            own.free = returned_.exchange(nullptr, std::memory_order_acquire);
            returnedCount_.fetch_sub(std::exchange(own.taken, 0), std::memory_order_relaxed);
        }
        if (!own.free && own.spent) {
            --own.spentCount;
            return std::exchange(own.spent, own.spent->next);
        }
        if (!own.free) return ::operator new(Size);
        ++own.taken;
        return std::exchange(own.free, own.free->next);
    }

    static void release(void* block) noexcept {
        if (dead) return ::operator delete(block);
        Cache& own = cache();
        auto* const spent = ::new (block) Block{own.spent};
        if (!own.spent) own.lastSpent = spent;
        own.spent = spent;
        if (++own.spentCount == bunch) own.handBack();
    }

private:
    // What a thread keeps beyond a burst is memory that no other part of the program can use.
    static constexpr int bunch = 32;
    // 64 MiB: room for most of the blocks of a burst of a million posts, which come back in the order in which they
    // were freed. Blocks given back to the allocator come back from it scattered over the heap, and a process that
    // has posted for long would walk its queue from one cache miss to the next.
    static constexpr int mostReturned = (64 << 20) / Size;

    struct Block {
        Block* next;
    };
    static_assert(Size >= sizeof(Block));

    struct Cache {
        Block* free = nullptr;
        Block* spent = nullptr;
        Block* lastSpent = nullptr;
        int spentCount = 0;
        int taken = 0;  // blocks of the shared stack that this thread has used since it last took from it

        ~Cache() {
            handBack();
            while (free) {
                ::operator delete(std::exchange(free, free->next));
                ++taken;
            }
            returnedCount_.fetch_sub(taken, std::memory_order_relaxed);
            dead = true;
        }

        void handBack() {
            if (!spent) return;
            if (returnedCount_.load(std::memory_order_relaxed) >= mostReturned) {
                while (spent) ::operator delete(std::exchange(spent, spent->next));
            } else {
                lastSpent->next = returned_.load(std::memory_order_relaxed);
                while (!returned_.compare_exchange_weak(lastSpent->next, spent, std::memory_order_release,
                                                        std::memory_order_relaxed)) {
                }
                returnedCount_.fetch_add(spentCount, std::memory_order_relaxed);
            }
            spent = lastSpent = nullptr;
            spentCount = 0;
        }
    };

    static Cache& cache() {
        thread_local Cache own;
        return own;
    }

    static inline std::atomic<Block*> returned_{nullptr};
    // What was handed back, less what the threads have used or freed of what they took.
    static inline std::atomic<int> returnedCount_{0};
    /// Set once the thread's cache is gone, at the thread's end.
    static inline thread_local bool dead = false;
};
