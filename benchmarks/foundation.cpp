#include <memory>

#include "asio_thread.h"
#include "jxf/Events/JXFApplication.h"
#include "jxf/JXFFoundationLib.h"

namespace {

// Nanoseconds to copy a pointer and drop the copy.
template <class Pointer>
double copy_time(const Pointer& original) {
    constexpr int copies = 20'000'000;
    // The standard pointer skips its atomic instructions until the program has had a second thread.
    std::jthread([] {}).join();
    return 1e9 / copies * bench::seconds([&] {
               for (int n = 0; n < copies; ++n) {
                   const Pointer copy = original;
                   asm volatile("" : : "r"(copy.get()) : "memory");
               }
           });
}

class countdown : public JXFEventListener {
public:
    void expect(int events) {
        left_ = events;
        done_ = {};
    }
    void wait() { done_.get_future().wait(); }

private:
    void processEvent(JXFSharedPtr<JXFEvent>) override {
        if (--left_ == 0) done_.set_value();
    }

    int left_ = 0;
    std::promise<void> done_;
};

struct open_emitter : JXFEventEmitter {
    using JXFEventEmitter::postEvent;
};

/// Events posted a second to the main run loop's thread, after `earlier` bursts of them in the same process.
double run_loop_post_rate(int earlier) {
    JXFFoundationLib::jxfInit();
    JXFApplication::spinMainRunLoopThread();
    const auto emitter = jxfMake<open_emitter>();
    const auto listener = jxfMake<countdown>();
    emitter->setListener(listener);
    const auto burst = [&](int posts) {
        listener->expect(posts);
        for (int n = 0; n < posts; ++n) emitter->postEvent("work");
        listener->wait();
    };
    // Like bench::warm_up: the run loop's thread has started and handled an event before the clock starts.
    burst(1);
    for (int n = 0; n < earlier; ++n) burst(bench::posts_in_a_burst);
    const double rate = bench::posts_in_a_burst / bench::seconds([&] { burst(bench::posts_in_a_burst); });
    JXFFoundationLib::jxfDestroy(1);
    return rate;
}

const bench::figure copy(
    "shared_ptr_copy", "ns", [] { return copy_time(jxfMake<JXFObject>()); },
    [] { return copy_time(std::make_shared<int>()); }, bench::at_most(1.5));
const bench::figure post_rate("run_loop_post_rate", "events/s", [] { return run_loop_post_rate(0); },
                              bench::post_rate<bench::asio_thread>, bench::at_least(1.0),
                              {.at_least = 9, .processors = 2});
const bench::figure aged_post_rate("run_loop_aged_post_rate", "events/s",
                                   [] { return run_loop_post_rate(bench::bursts_of_an_aged_process); },
                                   bench::aged_post_rate<bench::asio_thread>, bench::at_least(1.0),
                                   {.at_least = 9, .processors = 2});

}  // namespace
