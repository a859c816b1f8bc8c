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
    /// Returns when there may be something new. Call it only after `next` gave null.
    void wait() { wake_up_.wait(); }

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

    mutable std::mutex mutex_;
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> has_urgent_ = false;
    sys::event wake_up_;
    holder_list urgent_;
    holder_list posted_;
    holder_list taken_;  // the machine's thread takes all posted events at once and works them off without the lock
};

}  // namespace quib::sf
