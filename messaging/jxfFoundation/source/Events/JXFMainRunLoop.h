#pragma once

#include "jxf/Events/JXFRunLoop.h"

/// The main run loop. Unless a thread of ours is inside `run`, it keeps an eventfd readable for as long as anything is
/// queued, so that a host can wait for it in a poll loop of its own.
class JXFMainRunLoop : public JXFRunLoop {
public:
    /// The descriptor must stay open until the loop is abandoned.
    explicit JXFMainRunLoop(int wakeUpDescriptor) : wakeUpDescriptor_(wakeUpDescriptor) {}

    /// Called when a thread is chosen to `run` the loop: a `stop` from before is forgotten, and a later one is not.
    void prepareToRun();

    /// Returns at once when the loop is proxied.
    void run() override;
    void proxyRun(void* instance) override;

private:
    void queueFilled() override;
    void queueDrained() override;

    const int wakeUpDescriptor_;
    std::atomic<bool> proxied_{false};
    std::atomic<bool> pumping_{false};
    bool signalled_ = false;
};
