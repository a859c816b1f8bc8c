#pragma once

#include <memory>

#include "Events/JXFWakeUpDescriptor.h"
#include "jxf/Events/JXFRunLoop.h"

/// The main run loop. Unless a thread of ours is inside `run`, it keeps its set readable for as long as anything is
/// queued, so that a host can wait for it in a poll loop of its own.
class JXFMainRunLoop : public JXFRunLoop {
public:
    explicit JXFMainRunLoop(std::shared_ptr<JXFWakeUpDescriptor> wakeUp) : JXFRunLoop(std::move(wakeUp)) {}

    /// Called when a thread is chosen to `run` the loop: a `stop` from before is forgotten, and a later one is not.
    void prepareToRun();

    /// Returns at once when the loop is proxied.
    void run() override;
    void proxyRun(void* instance) override;
    /// The host's pump: waits up to `timeoutMs` for the set, then hears of the sockets that are ready and handles what
    /// is queued.
    int pump(int timeoutMs, bool waitFollows = false) { return dispatchReady(timeoutMs, waitFollows); }

private:
    void queueFilled() override;
    void queueDrained() override;

    std::atomic<bool> proxied_{false};
    std::atomic<bool> pumping_{false};
    bool signalled_ = false;
};
