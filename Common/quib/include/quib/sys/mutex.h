#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

namespace quib::sys {

/// Re-entrant for the thread that holds it.
using mutex = std::recursive_mutex;
using scoped_lock = std::lock_guard<mutex>;

/// True when `target` held `expected` and now holds `desired`.
template <class T>
bool compare_exchange(std::atomic<T>& target, std::type_identity_t<T> expected, std::type_identity_t<T> desired) {
    return target.compare_exchange_strong(expected, desired);
}

}  // namespace quib::sys
