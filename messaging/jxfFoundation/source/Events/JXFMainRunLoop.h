#pragma once

#include <memory>
#include <mutex>

#include "jxf/Events/JXFRunLoop.h"

/// The eventfd that a host polls for the main run loop. It counts as a semaphore: each cause of a wake-up raises it
/// once and lowers it once, so that one cause taking its wake-up back cannot take another's.
class JXFWakeUpDescriptor {
public:
    /// -1 when the system gives no descriptor.
    JXFWakeUpDescriptor();
    ~JXFWakeUpDescriptor() { close(); }
    JXFWakeUpDescriptor(const JXFWakeUpDescriptor&) = delete;
    JXFWakeUpDescriptor& operator=(const JXFWakeUpDescriptor&) = delete;

    int descriptor() const;
    /// False once closed, or when the system refuses.
    bool raise();
    void lower();
    /// From now on the others do nothing, so that no write reaches a descriptor that the system has given again.
    void close();

private:
    mutable std::mutex mutex_;
    int descriptor_;
};

/// The main run loop. Unless a thread of ours is inside `run`, it keeps an eventfd readable for as long as anything is
/// queued, so that a host can wait for it in a poll loop of its own.
class JXFMainRunLoop : public JXFRunLoop {
public:
    explicit JXFMainRunLoop(std::shared_ptr<JXFWakeUpDescriptor> wakeUp) : wakeUp_(std::move(wakeUp)) {}

    /// Called when a thread is chosen to `run` the loop: a `stop` from before is forgotten, and a later one is not.
    void prepareToRun();

    /// Returns at once when the loop is proxied.
    void run() override;
    void proxyRun(void* instance) override;

private:
    void queueFilled() override;
    void queueDrained() override;

    const std::shared_ptr<JXFWakeUpDescriptor> wakeUp_;
    std::atomic<bool> proxied_{false};
    std::atomic<bool> pumping_{false};
    bool signalled_ = false;
};
