#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace test_support {

/// The threads of a fake server, one for each connection. Each start first joins those that have ended, so that a
/// server that takes connection after connection holds only what still runs.
class connection_threads {
public:
    ~connection_threads() { join(); }

    template <class Body>
    void start(Body body) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread([body = std::move(body), ended]() mutable {
            body();
            *ended = true;
        });
        const std::lock_guard lock(mutex_);
        std::erase_if(threads_, [](const running& each) { return each.ended->load(); });
        threads_.push_back({std::move(thread), std::move(ended)});
    }

    /// Waits for every thread.
    void join() {
        std::list<running> all;
        {
            const std::lock_guard lock(mutex_);
            all.swap(threads_);
        }
    }

private:
    struct running {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::mutex mutex_;
    std::list<running> threads_;
};

}  // namespace test_support
