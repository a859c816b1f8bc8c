#include "quib/sf/event_queue.h"

#include <utility>

#include "sys/waiter.h"

namespace quib::sf {

void event_queue::holder_list::push_back(holder added) {
    smx::detail::event_holder_base*& link = empty() ? first_ : last_->next;
    link = last_ = added.release();
}

void event_queue::holder_list::push_front(holder added) {
    if (empty()) return push_back(std::move(added));
    added->next = first_;
    first_ = added.release();
}

event_queue::holder event_queue::holder_list::pop_front() {
    return holder(empty() ? nullptr : std::exchange(first_, first_->next));
}

void event_queue::holder_list::swap(holder_list& other) noexcept {
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
}

void event_queue::holder_list::clear() {
    while (!empty()) pop_front();
}

// An event's destructor may post or call another service, so events are only ever destroyed outside the lock.

void event_queue::push(holder added, priority place) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    if (place == priority::front) {
        urgent_.push_front(std::move(added));
        has_urgent_ = true;
    } else {
        posted_.push_back(std::move(added));
    }
    unlock_and_wake(lock);
}

void event_queue::stop() {
    holder_list dropped_urgent, dropped;
    std::unique_lock lock(mutex_);
    stopped_ = true;
    dropped_urgent.swap(urgent_);
    dropped.swap(posted_);
    unlock_and_wake(lock);
}

void event_queue::unlock_and_wake(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<sys::waiter> sleeper = std::move(sleeper_);
    lock.unlock();
    if (sleeper) sleeper->wake();
}

void event_queue::wait() {
    const std::shared_ptr<sys::waiter>& self = sys::waiter::current();
    self->run_due_alarms();
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || !posted_.empty() || !urgent_.empty()) return;
        sleeper_ = self;
    }
    self->sleep_until(sys::clock::time_point::max());
}

event_queue::holder event_queue::next() {
    if (stopped_) {
        taken_.clear();
        return nullptr;
    }
    if (has_urgent_ || taken_.empty()) {
        const std::lock_guard lock(mutex_);
        if (holder urgent = urgent_.pop_front()) return urgent;
        has_urgent_ = false;
        if (taken_.empty()) taken_.swap(posted_);
    }
    return taken_.pop_front();
}

void event_queue::discard(int id) {
    holder_list kept, dropped;
    const std::lock_guard lock(mutex_);
    for (holder_list* waiting : {&taken_, &posted_}) {
        while (holder each = waiting->pop_front()) {
            each->next = nullptr;
            holder_list& destination = each->id == id ? dropped : kept;
            destination.push_back(std::move(each));
        }
    }
    taken_.swap(kept);
}

bool event_queue::empty() const {
    const std::lock_guard lock(mutex_);
    return urgent_.empty() && posted_.empty() && taken_.empty();
}

}  // namespace quib::sf
