#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "figure.h"

namespace bench {

/// The yardstick for event queues: a thread that runs what is posted to it with Boost.Asio.
class asio_thread {
public:
    ~asio_thread() { context_.stop(); }

    template <class Work>
    void post(Work work) {
        boost::asio::post(context_, std::move(work));
    }

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{context_.get_executor()};
    std::jthread thread_{[this] { context_.run(); }};
};

/// Waits until `target`'s thread has started and handled a first event, so that the clock sees neither.
template <class Target>
void warm_up(Target& target) {
    std::promise<void> running;
    target.post([&] { running.set_value(); });
    running.get_future().wait();
}

/// A burst of posts to `target`, ended once the last has been handled.
template <class Target>
void post_burst(Target& target, int posts) {
    std::promise<void> done;
    int handled = 0;
    for (int n = 0; n < posts; ++n)
        target.post([&] {
            if (++handled == posts) done.set_value();
        });
    done.get_future().wait();
}

/// A million posts a burst; a process that has run for long has posted a multiple of this.
inline constexpr int posts_in_a_burst = 1'000'000;
/// Bursts before the aged rows measure, 20 million posts in all.
inline constexpr int bursts_of_an_aged_process = 20;

/// Posts per second from this thread to a `Target`, which has a `post` like asio_thread's, after `earlier` bursts of
/// posts in the same process.
template <class Target>
double post_rate_after(int earlier) {
    Target target;
    warm_up(target);
    for (int burst = 0; burst < earlier; ++burst) post_burst(target, posts_in_a_burst);
    return posts_in_a_burst / seconds([&] { post_burst(target, posts_in_a_burst); });
}

template <class Target>
double post_rate() {
    return post_rate_after<Target>(0);
}

template <class Target>
double aged_post_rate() {
    return post_rate_after<Target>(bursts_of_an_aged_process);
}

}  // namespace bench
