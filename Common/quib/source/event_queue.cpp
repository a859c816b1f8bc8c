#include "quib/sf/event_queue.h"

#include <thread>
#include <utility>

#include "sys/waiter.h"

namespace quib::sf {
namespace {

// Blocks kept beyond what a burst needs would only be memory that no other part of the program can use.
constexpr int most_spare_blocks = 256;
// The machine hands its blocks back at least this often during a long run of events.
constexpr int spent_bunch = 32;

}  // namespace

void event_queue::holder_list::append_reversed(smx::detail::event_holder_base* newest) {
    holder_list chain;
    while (newest) chain.push_front(holder(std::exchange(newest, newest->next)));
    if (chain.empty()) return;
    (empty() ? first_ : last_->next) = std::exchange(chain.first_, nullptr);
    last_ = std::exchange(chain.last_, nullptr);
}

void event_queue::holder_list::push_back(holder added) {
    added->next = nullptr;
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

event_queue::~event_queue() {
    // A poster whose event has been handled may still be on its way out of `push_back`.
    while (posting_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    drop_posted();
    free_blocks(std::exchange(spent_, nullptr));
    free_blocks(spare_.exchange(nullptr));
}

void event_queue::free_blocks(spare_block* first) {
    while (first) ::operator delete(std::exchange(first, first->next));
}

void* event_queue::take_spare() {
    if (!spare_.load(std::memory_order_relaxed) || taking_spare_.test_and_set(std::memory_order_acquire))
        return nullptr;
    spare_block* taken = spare_.load(std::memory_order_acquire);
    while (taken && !spare_.compare_exchange_weak(taken, taken->next, std::memory_order_acquire)) {
    }
    taking_spare_.clear(std::memory_order_release);
    if (taken) spare_count_.fetch_sub(1, std::memory_order_relaxed);
    return taken;
}

void event_queue::recycle(holder handled) {
    if (!handled || !handled->recyclable) return;
    smx::detail::event_holder_base* const done = handled.release();
    void* const block = dynamic_cast<void*>(done);
    done->~event_holder_base();
    spare_block* const spent = ::new (block) spare_block{spent_};
    if (!spent_) last_spent_ = spent;
    spent_ = spent;
    if (++spent_count_ == spent_bunch) hand_back_spent();
}

void event_queue::hand_back_spent() {
    if (!spent_) return;
    if (spare_count_.load(std::memory_order_relaxed) >= most_spare_blocks) {
        free_blocks(spent_);
    } else {
        last_spent_->next = spare_.load(std::memory_order_relaxed);
        while (!spare_.compare_exchange_weak(last_spent_->next, spent_, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        }
        spare_count_.fetch_add(spent_count_, std::memory_order_relaxed);
    }
    spent_ = last_spent_ = nullptr;
    spent_count_ = 0;
}

// An event's destructor may post or call another service, so events are only ever destroyed outside the lock.
//
// The machine's thread says that it is going to sleep before it looks for posts a last time, and a poster links
// its post before it looks for a sleeper. All four steps are sequentially consistent, so at least one side sees
// the other: either the machine finds the post, or the poster finds the sleeper and wakes it.

void event_queue::push_back(holder added) {
    if (stopped_) return;
    // Once linked, the event may be handled, and the queue destroyed, before this post has done with it.
    posting_.fetch_add(1);
    smx::detail::event_holder_base* const linked = added.release();
    linked->next = posted_.load(std::memory_order_relaxed);
    while (!posted_.compare_exchange_weak(linked->next, linked)) {
    }
    if (sleeping_) wake_sleeper();
    // A stop that came meanwhile may have missed this post; then nobody else will destroy it.
    if (stopped_) drop_posted();
    posting_.fetch_sub(1, std::memory_order_release);
}

void event_queue::push_front(holder added) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    urgent_.push_front(std::move(added));
    has_urgent_ = true;
    unlock_and_wake(lock);
}

void event_queue::wake_sleeper() {
    std::unique_lock lock(mutex_);
    unlock_and_wake(lock);
}

void event_queue::unlock_and_wake(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<sys::waiter> sleeper = std::move(sleeper_);
    sleeping_ = false;
    lock.unlock();
    if (sleeper) sleeper->wake();
}

void event_queue::stop() {
    holder_list dropped_urgent;
    std::unique_lock lock(mutex_);
    stopped_ = true;
    dropped_urgent.swap(urgent_);
    unlock_and_wake(lock);
    drop_posted();
}

void event_queue::drop_posted() {
    if (posted_.load(std::memory_order_relaxed)) holder_list().append_reversed(posted_.exchange(nullptr));
}

void event_queue::take_posted() {
    hand_back_spent();
    // Only an exchange that finds something claims the posters' cache line.
    if (posted_.load(std::memory_order_relaxed)) taken_.append_reversed(posted_.exchange(nullptr));
}

void event_queue::wait() {
    const std::shared_ptr<sys::waiter>& self = sys::waiter::current();
    self->run_due_alarms();
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || !urgent_.empty()) return;
        sleeper_ = self;
        sleeping_ = true;
    }
    if (posted_ != nullptr) {
        // Something came before the posters could see the sleeper. One that saw it has woken it, which only makes
        // a later sleep return early.
        const std::lock_guard lock(mutex_);
        sleeper_.reset();
        sleeping_ = false;
        return;
    }
    self->sleep_until(sys::clock::time_point::max());
}

event_queue::holder event_queue::next() {
    if (stopped_) {
        taken_.clear();
        return nullptr;
    }
    if (has_urgent_) {
        const std::lock_guard lock(mutex_);
        if (holder urgent = urgent_.pop_front()) return urgent;
        has_urgent_ = false;
    }
    if (taken_.empty()) {
        take_posted();
        // A post that linked its event while a stop ran may have come after the stop had emptied the posts; then
        // the stop is seen here, and the event is not handled.
        if (stopped_) {
            taken_.clear();
            return nullptr;
        }
    }
    return taken_.pop_front();
}

void event_queue::discard(int id) {
    take_posted();
    holder_list kept, dropped;
    while (holder each = taken_.pop_front()) {
        holder_list& destination = each->id == id ? dropped : kept;
        destination.push_back(std::move(each));
    }
    taken_.swap(kept);
}

bool event_queue::empty() const {
    const std::lock_guard lock(mutex_);
    return urgent_.empty() && posted_ == nullptr && taken_.empty();
}

}  // namespace quib::sf
