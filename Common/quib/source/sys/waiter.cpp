#include "waiter.h"

#include <algorithm>
#include <utility>

#include "quib/exception.h"
#include "quib/sys/event.h"
#include "quib/sys/timer.h"

namespace quib::sys {
namespace {

constexpr clock::time_point never = clock::time_point::max();

// Decades, but far from overflowing the clock's nanoseconds.
constexpr milliseconds longest_delay = std::chrono::years(100);

clock::time_point after(milliseconds delay) {
    return delay < milliseconds(0) ? never : clock::now() + std::min(delay, longest_delay);
}

// A trivial twin of the thread's waiter, which can be asked without creating one, also while the thread ends.
thread_local const waiter* own_waiter = nullptr;

}  // namespace

const std::shared_ptr<waiter>& waiter::current() {
    // The holder is never emptied before the thread's very end, so that static destructors can still wait.
    static const pthread_key_t key = [] {
        pthread_key_t created;
        pthread_key_create(&created, [](void* holder) {
            own_waiter = nullptr;
            delete static_cast<std::shared_ptr<waiter>*>(holder);
        });
        return created;
    }();
    if (!own_waiter) {
        auto* holder = new std::shared_ptr(std::make_shared<waiter>());
        pthread_setspecific(key, holder);
        own_waiter = holder->get();
    }
    return *static_cast<std::shared_ptr<waiter>*>(pthread_getspecific(key));
}

void waiter::arm(std::shared_ptr<alarm> added) {
    const std::lock_guard lock(mutex_);
    alarms_.push_back(std::move(added));
}

void waiter::cancel(const std::shared_ptr<alarm>& cancelled) {
    std::unique_lock lock(mutex_);
    std::erase(alarms_, cancelled);
    if (own_waiter == this) return;
    callback_returned_.wait(lock, [&] { return std::count(running_.begin(), running_.end(), cancelled) == 0; });
}

// A periodic callback that waits is not entered again by its own next expiry: that one comes after it has returned.
std::shared_ptr<alarm> waiter::earliest() const {
    std::shared_ptr<alarm> found;
    for (const std::shared_ptr<alarm>& each : alarms_) {
        const bool is_running = std::find(running_.begin(), running_.end(), each) != running_.end();
        if (!is_running && (!found || each->due < found->due)) found = each;
    }
    return found;
}

void waiter::run_due_alarms() {
    std::unique_lock lock(mutex_);
    if (alarms_.empty()) return;
    const clock::time_point now = clock::now();
    for (std::shared_ptr<alarm> next; (next = earliest()) && next->due <= now;) {
        if (next->repeat == infinite) {
            std::erase(alarms_, next);
        } else {
            next->due += next->repeat;
            if (next->due <= now) next->due = now + next->repeat;
        }
        run(next, lock);
    }
}

void waiter::run(const std::shared_ptr<alarm>& due, std::unique_lock<std::mutex>& lock) {
    running_.push_back(due);
    lock.unlock();
    guarded(logger("timer"), due->callback);
    lock.lock();
    running_.pop_back();
    callback_returned_.notify_all();
}

void waiter::sleep_until(clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (const auto next = earliest()) deadline = std::min(deadline, next->due);
    const auto woken = [this] { return wake_pending_; };
    if (deadline == never)
        woken_.wait(lock, woken);
    else
        woken_.wait_for(lock, deadline - clock::now(), woken);
    wake_pending_ = false;
}

void waiter::wake() {
    {
        const std::lock_guard lock(mutex_);
        wake_pending_ = true;
    }
    woken_.notify_one();
}

timer::timer(milliseconds period, std::function<void()> callback, bool periodic) {
    if (period < milliseconds(0)) return;
    const milliseconds repeat = periodic ? std::clamp(period, milliseconds(1), longest_delay) : infinite;
    owner_ = waiter::current();
    alarm_ = std::make_shared<alarm>(alarm{std::move(callback), after(period), repeat});
    owner_->arm(alarm_);
}

timer::~timer() {
    if (owner_) owner_->cancel(alarm_);
}

void event::set() {
    const std::lock_guard lock(mutex_);
    signalled_ = true;
    for (const auto& each : waiters_) each->wake();
}

void event::reset() {
    const std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool event::wait(milliseconds timeout) {
    const std::shared_ptr<waiter>& self = waiter::current();
    const clock::time_point deadline = after(timeout);
    for (;;) {
        self->run_due_alarms();
        if (take_signal_or_enlist(self)) return true;
        self->sleep_until(deadline);
        if (take_signal_and_leave(self)) return true;
        if (deadline != never && clock::now() >= deadline) return false;
    }
}

bool event::take_signal() { return mode_ == auto_reset ? std::exchange(signalled_, false) : signalled_; }

bool event::take_signal_or_enlist(const std::shared_ptr<waiter>& self) {
    const std::lock_guard lock(mutex_);
    if (take_signal()) return true;
    waiters_.push_back(self);
    return false;
}

bool event::take_signal_and_leave(const std::shared_ptr<waiter>& self) {
    const std::lock_guard lock(mutex_);
    std::erase(waiters_, self);
    return take_signal();
}

}  // namespace quib::sys
