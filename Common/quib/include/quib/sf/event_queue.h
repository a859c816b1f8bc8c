#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "quib/smx/event.h"
#include "quib/sys/event.h"

namespace quib::sf {

enum class priority {
    normal = 0,
    front = 1  ///< overtakes everything that is queued
};

/// A machine's events. Any thread may post and stop; only the thread that runs the machine calls the rest.
class event_queue {
public:
    using holder = std::unique_ptr<smx::detail::event_holder_base>;

    event_queue() = default;
    event_queue(const event_queue&) = delete;
    event_queue& operator=(const event_queue&) = delete;
    ~event_queue();

    /// After `stop` the event is destroyed at once.
    template <class Event>
    void post(Event event, priority place = priority::normal) {
        using held = smx::detail::event_holder<Event>;
        holder added;
        void* const block = held::recyclable_type() ? take_spare() : nullptr;
        if (block) {
            try {
                added.reset(::new (block) held(std::move(event)));
            } catch (...) {
                ::operator delete(block);
                throw;
            }
        } else {
            added = std::make_unique<held>(std::move(event));
        }
        place == priority::front ? push_front(std::move(added)) : push_back(std::move(added));
    }

    /// No further event will be handled. Those still queued are destroyed, which releases whoever waits for them.
    void stop();
    bool stopped() const { return stopped_; }

    /// The next event; null when there is none or the queue is stopped. Destroy it before the queue, or hand it to
    /// `recycle`.
    holder next();
    /// Destroys an event that `next` gave and keeps its memory for a later post.
    void recycle(holder handled);
    bool empty() const;
    /// Destroys the waiting events of one id that were posted with normal priority.
    void discard(int id);
    /// Runs the thread's timers and returns when there may be something new. Call it only after `next` gave null.
    void wait();

private:
    class holder_list {
    public:
        holder_list() = default;
        holder_list(const holder_list&) = delete;
        holder_list& operator=(const holder_list&) = delete;
        ~holder_list() { clear(); }

        /// Takes a chain that is linked newest first, as posters leave it, and puts it behind the others.
        void append_reversed(smx::detail::event_holder_base* newest);

        bool empty() const { return first_ == nullptr; }
        void push_back(holder added);
        void push_front(holder added);
        holder pop_front();
        void swap(holder_list& other) noexcept;
        void clear();

    private:
        smx::detail::event_holder_base* first_ = nullptr;
        smx::detail::event_holder_base* last_ = nullptr;
    };

    void push_back(holder added);
    void push_front(holder added);
    /// Moves what has been posted behind what the machine has in hand.
    void take_posted();
    /// Destroys what has been posted and not taken.
    void drop_posted();
    /// Wakes the machine's thread if it waits, or is about to.
    void wake_sleeper();
    /// Lets go of the lock that the caller holds, then wakes the machine's thread if it waits, or is about to.
    void unlock_and_wake(std::unique_lock<std::mutex>& lock);

    // The machine hands the blocks of handled events back to the posters in bunches. Only one poster at a time takes
    // a block, which keeps the stack safe from a block that leaves and comes back while it is being read.
    struct spare_block {
        spare_block* next;
    };
    void* take_spare();
    void hand_back_spent();
    static void free_blocks(spare_block* first);

    // Four groups, each on a cache line of its own: what posters write, what both sides read, what the rare paths
    // guard with the mutex, and the machine's. A normal post takes no lock: it links its holder in front of the
    // others, and the machine takes the whole chain at once.
    static constexpr std::size_t cache_line = 64;

    alignas(cache_line) std::atomic<smx::detail::event_holder_base*> posted_ = nullptr;  // newest first
    std::atomic<int> posting_ = 0;  // posts under way, which the destructor waits for
    std::atomic<spare_block*> spare_ = nullptr;
    std::atomic<int> spare_count_ = 0;
    std::atomic_flag taking_spare_;

    alignas(cache_line) std::atomic<bool> stopped_ = false;
    std::atomic<bool> has_urgent_ = false;
    std::atomic<bool> sleeping_ = false;  // the machine's thread waits, or is about to; `sleeper_` says which

    alignas(cache_line) mutable std::mutex mutex_;
    std::shared_ptr<sys::waiter> sleeper_;
    holder_list urgent_;

    alignas(cache_line) holder_list taken_;  // all that was posted is taken at once and worked off without the lock
    spare_block* spent_ = nullptr;           // blocks of handled events, not yet handed back
    spare_block* last_spent_ = nullptr;
    int spent_count_ = 0;
};

}  // namespace quib::sf
