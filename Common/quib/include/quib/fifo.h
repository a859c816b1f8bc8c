#pragma once

#include <deque>
#include <mutex>

namespace quib {

/// A first-in, first-out queue for any threads. It never blocks for an item.
template <class T>
class fifo {
public:
    void push(T item) {
        const std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }

    bool try_pop(T& item) {
        const std::lock_guard lock(mutex_);
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
};

}  // namespace quib
