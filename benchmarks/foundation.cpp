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
    explicit countdown(int events) : left_(events) {}
    void wait() { done_.get_future().wait(); }

private:
    void processEvent(JXFSharedPtr<JXFEvent>) override {
        if (--left_ == 0) done_.set_value();
    }

    int left_;
    std::promise<void> done_;
};

struct open_emitter : JXFEventEmitter {
    using JXFEventEmitter::postEvent;
};

double run_loop_post_rate() {
    constexpr int posts = 1'000'000;
    JXFFoundationLib::jxfInit();
    JXFApplication::spinMainRunLoopThread();
    const auto emitter = jxfMake<open_emitter>();
    // Like bench::warm_up: the run loop's thread has started and handled an event before the clock starts.
    const auto first = jxfMake<countdown>(1);
    emitter->setListener(first);
    emitter->postEvent("work");
    first->wait();
    const auto listener = jxfMake<countdown>(posts);
    emitter->setListener(listener);
    const double rate = posts / bench::seconds([&] {
                            for (int n = 0; n < posts; ++n) emitter->postEvent("work");
                            listener->wait();
                        });
    JXFFoundationLib::jxfDestroy(1);
    return rate;
}

const bench::figure copy(
    "shared_ptr_copy", "ns", [] { return copy_time(jxfMake<JXFObject>()); },
    [] { return copy_time(std::make_shared<int>()); }, bench::at_most(1.5));
const bench::figure post_rate("run_loop_post_rate", "events/s", run_loop_post_rate,
                              bench::post_rate<bench::asio_thread>, bench::at_least(1.0),
                              {.at_least = 9, .processors = 2});

}  // namespace
