#pragma once

#include <functional>
#include <thread>

namespace quib::sys {

/// Values of the services' thread settings. Any other value than these is `normal`.
enum thread_priority : int { no_thread = 0, normal = 1, below_normal = 2, above_normal = 3, time_critical = 4 };

/// A thread that runs one function and logs in its creator's context. Its priority is a wish that may be denied.
class thread_functor {
public:
    explicit thread_functor(std::function<void()> body, int priority = normal);
    /// Waits for the thread's end, unless the thread itself is the caller.
    ~thread_functor();

    bool is_current() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    std::thread thread_;
};

}  // namespace quib::sys
