#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "jxf/Events/JXFEvent.h"

/// A queue of posted events and the loop that hands them to their listeners. `JXFApplication` creates and drives
/// these. Any thread may post and stop; only one at a time may run or dispatch.
class JXF_API JXFRunLoop : public virtual JXFObject {
public:
    struct Post {
        JXFSharedPtr<JXFEventEmitter> emitter;
        /// Used instead for an emitter that has no owner, which a strong pointer would not keep alive.
        JXFWeakPtr<JXFEventEmitter> unownedEmitter;
        JXFSharedPtr<JXFEvent> event;
    };

    /// Dispatches until `stop`, and then what is still queued. What a handler throws leaves this call, which may then
    /// be made again.
    virtual void run();
    /// Hands the loop over to the host's own. Only the main run loop can do that; any other ends the process.
    virtual void proxyRun(void* instance);
    virtual void stop();
    virtual void postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event);

    /// Handles queued events until there are none or `maximum` (unless 0) is reached, and returns their number.
    /// A handler may call it again.
    int dispatchPostedEvents(int maximum);

    /// Stops for good, from any thread: no further event is handled. Returns what was queued, so that the caller can
    /// release it while it holds no lock.
    [[nodiscard]] std::vector<Post> abandon();
    bool isAbandoned() const { return abandoned_; }

protected:
    /// Undoes `stop`.
    void resume();
    /// Calls `queueFilled` again if anything is queued.
    void announceQueue();

    // Called with the queue locked, when it stops being empty and when a dispatch finds it empty again.
    virtual void queueFilled() {}
    virtual void queueDrained() {}

private:
    bool awaitWork();
    bool takeNext(Post& post);
    static void deliver(Post post);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Post> queue_;
    bool running_ = true;
    bool filled_ = false;
    std::atomic<bool> abandoned_{false};

    // The dispatching thread takes the whole queue at once, so that it rarely contends with the posters.
    std::vector<Post> batch_;
    std::size_t nextInBatch_ = 0;
};
