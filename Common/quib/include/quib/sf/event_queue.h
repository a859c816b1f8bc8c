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

    /// After `stop` the event is destroyed at once.
    template <class Event>
    void post(Event event, priority place = priority::normal) {
        push(std::make_unique<smx::detail::event_holder<Event>>(std::move(event)), place);
    }

    /// No further event will be handled. Those still queued are destroyed, which releases whoever waits for them.
    void stop();
    bool stopped() const { return stopped_; }

    /// The next event; null when there is none or the queue is stopped.
    holder next();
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

    void push(holder added, priority place);
    void unlock_and_wake(std::unique_lock<std::mutex>& lock);

    // Three groups, each on a cache line of its own: what posters write, what both sides read, and the machine's.
    static constexpr std::size_t cache_line = 64;

    alignas(cache_line) mutable std::mutex mutex_;
    holder_list posted_;
    std::shared_ptr<sys::waiter> sleeper_;  // the machine's thread, while it waits
    holder_list urgent_;

    alignas(cache_line) std::atomic<bool> stopped_ = false;
    std::atomic<bool> has_urgent_ = false;

    alignas(cache_line) holder_list taken_;  // all that was posted is taken at once and worked off without the lock
};

}  // namespace quib::sf
