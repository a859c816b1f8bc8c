#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "jxf/Events/JXFEvent.h"

class JXFWakeUpDescriptor;

/// A queue of posted events and the loop that hands them to their listeners. `JXFApplication` creates and drives
/// these. Any thread may post and stop; only one at a time may run or dispatch.
class JXF_API JXFRunLoop : public virtual JXFObject {
public:
    struct Post {
        JXFSharedPtr<JXFEventEmitter> emitter;
        /// Used instead for an emitter that has no owner, which a strong pointer would not keep alive.
        JXFWeakPtr<JXFEventEmitter> unownedEmitter;
        /// Its class, for the log. Its name is looked up only when the log wants it, and `toString` cannot be asked
        /// once the emitter has gone.
        const std::type_info* unownedType = nullptr;
        JXFSharedPtr<JXFEvent> event;
    };

    /// A loop whose thread waits on a set of its own.
    JXFRunLoop();
    /// A loop whose thread waits on `waitSet`, where the foundation's sockets whose events come here are watched.
    explicit JXFRunLoop(std::shared_ptr<JXFWakeUpDescriptor> waitSet);
    ~JXFRunLoop() override;

    /// Dispatches until `stop`, and then what was posted until then; posts that come later are refused. What a
    /// handler throws leaves this call, which may then be made again.
    virtual void run();
    /// Hands the loop over to the host's own. Only the main run loop can do that; any other ends the process.
    virtual void proxyRun(void* instance);
    virtual void stop();
    /// False when the loop takes no more posts: it has ended, or is handling the last of what it had taken. An event
    /// that it takes is handled, unless the loop is abandoned or destroyed first.
    virtual bool postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event);

    /// Handles the events that were queued when it began, up to `maximum` (unless 0), and returns their number. What
    /// is posted meanwhile waits for the next call, so that a source that posts again from each of its events cannot
    /// hold the loop. A handler may call it again.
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
    JXFWakeUpDescriptor& waitSet() const { return *waitSet_; }
    /// Waits up to `timeoutMs` (-1: for ever) for the set, unless 0, and queues what the sockets watched there have to
    /// say, then handles what is queued as `dispatchPostedEvents(0)` does. Without a wait, it looks at the sockets
    /// when nothing was queued, unless `waitFollows`. Only for a host's thread: posts from elsewhere reach it only
    /// through `queueFilled`.
    int dispatchReady(int timeoutMs, bool waitFollows = false);

    // Called with the queue's mutex held, when it stops being empty and when a dispatch finds it empty again.
    virtual void queueFilled() {}
    virtual void queueDrained() {}

private:
    struct Node;
    /// Marks the dispatching thread busy while it lives; at its end, also when a handler throws, it tells the waiting
    /// side whether anything is left.
    class Pass;
    struct Recipient;

    /// Stands in `posted_` once the loop takes no more posts.
    static Node* closedMark();

    bool awaitWork();
    /// Handles what is queued at this moment, up to `maximum` (unless 0); the caller holds a `Pass`.
    int dispatchShare(int maximum);
    void wake();
    void settle();
    /// Moves what has been posted behind what the dispatcher has in hand.
    void takePosted();
    /// Takes the last posts in hand and refuses the later ones.
    void closeToPosts();
    void appendTaken(Node* newest);
    void dropPosted();
    static void deliver(Post& post, Recipient& recipient);

    // A post takes no lock: it links its node in front of the others, and the dispatcher takes the whole chain at
    // once. Only a post that finds the dispatcher idle takes the mutex, to set `filled_` and wake it. Posters' fields,
    // the flags that both sides read for each event, the mutex's and the dispatcher's each have a cache line of their
    // own.
    static constexpr std::size_t cacheLine = 64;

    alignas(cacheLine) std::atomic<Node*> posted_{nullptr};  // newest first
    std::atomic<bool> idle_{true};                           // no dispatch is under way, so a post must wake the loop

    alignas(cacheLine) std::atomic<bool> abandoned_{false};
    std::atomic<bool> running_{true};  // changed only with the mutex held

    alignas(cacheLine) std::mutex mutex_;
    bool filled_ = false;   // something is queued that no dispatch has yet taken on
    bool waiting_ = false;  // the dispatcher waits on its set, or is about to
    const std::shared_ptr<JXFWakeUpDescriptor> waitSet_;

    /// The dispatching thread's: what it has taken, oldest first, and how many posts it has taken and handed out,
    /// which number them without another walk, so that a call knows where its share ends. A whole line, so that what
    /// comes after it, such as the count of owners that each post takes, is not on it.
    struct alignas(cacheLine) Taken {
        Node* first = nullptr;
        Node* last = nullptr;
        std::uint64_t counted = 0;
        std::uint64_t handedOut = 0;  // `first` is number `handedOut + 1`
        int passes = 0;
        unsigned pumpsSinceLook = 0;  // a host's pumps that handled posts and did not look at the sockets
    };
    Taken taken_;
};
