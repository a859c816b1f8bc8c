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

/// Posts per second from this thread to a `Target`, which has a `post` like asio_thread's.
template <class Target>
double post_rate() {
    constexpr int posts = 1'000'000;
    Target target;
    warm_up(target);
    std::promise<void> done;
    int handled = 0;
    return posts / seconds([&] {
               for (int n = 0; n < posts; ++n)
                   target.post([&] {
                       if (++handled == posts) done.set_value();
                   });
               done.get_future().wait();
           });
}

}  // namespace bench
