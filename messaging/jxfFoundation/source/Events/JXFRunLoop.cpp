#include "jxf/Events/JXFRunLoop.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Events/JXFCoreLog.h"
#include "Events/JXFWakeUpDescriptor.h"
#include "JXFBlockPool.h"
#include "JXFTypeNames.h"

namespace {

// How many emitters a dispatch holds on to before it lets go of them.
constexpr int emitterBunch = 32;
// A loop that always has work looks at its sockets between so many shares, so that it still hears of them.
constexpr unsigned sharesBetweenLooks = 16;

/// The loop that the calling thread waits for, which its own posts from the wait need not wake.
thread_local const JXFRunLoop* waitingHere = nullptr;

}  // namespace

/// Posters make nodes and the dispatcher destroys them, so their blocks are kept for reuse.
struct JXFRunLoop::Node {
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    Node* next = nullptr;
    Post post;
};

void* JXFRunLoop::Node::operator new(std::size_t size) {
    using Blocks = JXFBlockPool<sizeof(Node)>;
    return size == Blocks::size ? Blocks::allocate() : ::operator new(size);
}

void JXFRunLoop::Node::operator delete(void* block, std::size_t size) noexcept {
    using Blocks = JXFBlockPool<sizeof(Node)>;
    if (size == Blocks::size)
        Blocks::release(block);
    else
        ::operator delete(block);
}

/// The listener that the last event went to, kept for the next events from the same emitter: locking it again would
/// write to the emitter, which each post reads.
struct JXFRunLoop::Recipient {
    JXFSharedPtr<JXFEventEmitter> emitter;
    std::uint32_t listenerChanges = 0;
    JXFSharedPtr<JXFEventListener> listener;
    bool kept = false;

    /// Copies `next` only when it is another emitter: the count of its owners is on a line that each post writes.
    const JXFSharedPtr<JXFEventListener>& listenerOf(const JXFSharedPtr<JXFEventEmitter>& next) {
        // Kept alone, the listener has lost its owners since, so that a lock now would have found it gone.
        if (kept && next == emitter && next->listenerChanges() == listenerChanges &&
            listener->strongReferenceCount() > 1) {
            return listener;
        }
        listener = nullptr;
        emitter = next;
        if (emitter) {
            listenerChanges = emitter->listenerChanges();
            listener = emitter->lockListener();
        }
        // A listener that no pointer owns, such as one on a stack or a member, may end as soon as its delivery does.
        kept = listener && listener->isAdopted();
        return listener;
    }

    /// After a delivery.
    void letGoUnlessKept() {
        if (!kept) forget();
    }

    void forget() {
        listener = nullptr;
        emitter = nullptr;
        kept = false;
    }
};

class JXFRunLoop::Pass {
public:
    explicit Pass(JXFRunLoop& loop) : loop_(loop) {
        if (loop_.taken_.passes++ == 0) loop_.idle_ = false;
    }
    ~Pass() {
        if (--loop_.taken_.passes == 0) loop_.settle();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

private:
    JXFRunLoop& loop_;
};

JXFRunLoop::JXFRunLoop() : JXFRunLoop(std::make_shared<JXFWakeUpDescriptor>()) {}

JXFRunLoop::JXFRunLoop(std::shared_ptr<JXFWakeUpDescriptor> waitSet) : waitSet_(std::move(waitSet)) {}

JXFRunLoop::~JXFRunLoop() {
    dropPosted();
    while (taken_.first) delete std::exchange(taken_.first, taken_.first->next);
}

void JXFRunLoop::run() {
    const auto self = jxfRetain(this);
    for (bool running = true; running;) {
        running = awaitWork();
        // With no host to return to, the thread stays busy while there is work, and looks for a stop between shares.
        const Pass pass(*this);
        JXFWakeUpDescriptor::deliver();
        for (unsigned shares = 1; dispatchShare(0) > 0 && running_; ++shares) {
            if (shares % sharesBetweenLooks != 0) continue;
            waitSet_->wait(0);
            JXFWakeUpDescriptor::deliver();
        }
    }
    // Everything that was taken is handled, and nothing more, which a handler posting to its own loop would give.
    closeToPosts();
    while (dispatchPostedEvents(0) > 0) {
    }
}

void JXFRunLoop::proxyRun(void*) {
    std::fputs("proxyRun not supported on this platform\n", stderr);
    std::abort();
}

void JXFRunLoop::stop() {
    const std::lock_guard lock(mutex_);
    running_ = false;
    if (waiting_) waitSet_->interrupt();
}

void JXFRunLoop::resume() {
    const std::lock_guard lock(mutex_);
    running_ = !abandoned_;
}

void JXFRunLoop::announceQueue() {
    const std::lock_guard lock(mutex_);
    if (filled_) queueFilled();
}

std::vector<JXFRunLoop::Post> JXFRunLoop::abandon() {
    std::vector<Post> queued;
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    running_ = false;
    if (std::exchange(filled_, false)) queueDrained();
    if (waiting_) waitSet_->interrupt();
    // Newest first; the order no longer matters.
    for (Node* node = posted_.exchange(closedMark()); node && node != closedMark();) {
        queued.push_back(std::move(node->post));
        delete std::exchange(node, node->next);
    }
    return queued;
}

// The dispatcher says that it is idle before it looks for posts a last time, and a poster links its post before it
// looks for an idle dispatcher. All four steps are sequentially consistent, so at least one side sees the other:
// either the dispatcher finds the post, or the poster finds it idle and wakes it.

bool JXFRunLoop::postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event) {
    if (!emitter || !event || posted_.load(std::memory_order_relaxed) == closedMark()) return false;
    auto* const node = new Node;
    if (emitter->isAdopted()) {
        node->post.emitter = std::move(emitter);
    } else {
        node->post.unownedEmitter = emitter;
        node->post.unownedType = &emitter->jxfRuntimeType();
    }
    node->post.event = std::move(event);
    node->next = posted_.load(std::memory_order_relaxed);
    do {
        if (node->next == closedMark()) {
            delete node;
            return false;
        }
    } while (!posted_.compare_exchange_weak(node->next, node));
    if (idle_) wake();
    return true;
}

JXFRunLoop::Node* JXFRunLoop::closedMark() {
    static Node mark;
    return &mark;
}

void JXFRunLoop::wake() {
    const std::lock_guard lock(mutex_);
    // Nothing left means that a dispatch has taken it, and will say at its end whether more is waiting.
    const Node* const newest = posted_;
    if (abandoned_ || filled_ || newest == nullptr || newest == closedMark()) return;
    filled_ = true;
    queueFilled();
    // The dispatcher's own posts, of what its wait found, come before it looks again.
    if (waiting_ && waitingHere != this) waitSet_->interrupt();
}

void JXFRunLoop::settle() {
    const std::lock_guard lock(mutex_);
    idle_ = true;
    const Node* const newest = posted_;
    const bool waiting = taken_.first != nullptr || (newest != nullptr && newest != closedMark());
    if (abandoned_ || !waiting) {
        if (std::exchange(filled_, false)) queueDrained();
    } else if (!std::exchange(filled_, true)) {
        queueFilled();
    }
}

int JXFRunLoop::dispatchPostedEvents(int maximum) {
    // A handler may shut the application down, and with it the last owner of this loop.
    const auto self = jxfRetain(this);
    const Pass pass(*this);
    return dispatchShare(maximum);
}

int JXFRunLoop::dispatchReady(int timeoutMs, bool waitFollows) {
    const auto self = jxfRetain(this);
    if (timeoutMs != 0) waitSet_->wait(timeoutMs);
    int handled = 0;
    {
        const Pass pass(*this);
        // Without a wait, the sockets are looked at once the posts run out, or when they have not been for a while;
        // what they say then waits for the next pump, which handles one share as each does.
        if (timeoutMs == 0) handled = dispatchShare(0);
        const bool idle = handled == 0 && !waitFollows;
        if (timeoutMs == 0 && (idle || ++taken_.pumpsSinceLook == sharesBetweenLooks)) {
            taken_.pumpsSinceLook = 0;
            waitSet_->wait(0);
        }
        JXFWakeUpDescriptor::deliver();
        if (handled == 0) handled = dispatchShare(0);
    }
    JXFWakeUpDescriptor::rearm();
    return handled;
}

int JXFRunLoop::dispatchShare(int maximum) {
    takePosted();
    const std::uint64_t share = taken_.counted;
    // Emitters are let go of in bunches: most posts come from a few emitters, whose counts the posters touch too.
    std::array<JXFSharedPtr<JXFEventEmitter>, emitterBunch> delivered;
    Recipient recipient;
    int handled = 0;
    // The share ends with the node that was last when it began, even when a handler's own dispatch has taken some.
    while ((maximum == 0 || handled < maximum || abandoned_) && taken_.first && taken_.handedOut < share) {
        Node* const node = std::exchange(taken_.first, taken_.first->next);
        if (!taken_.first) taken_.last = nullptr;
        ++taken_.handedOut;
        Post post = std::move(node->post);
        delete node;
        if (abandoned_) continue;
        deliver(post, recipient);
        recipient.letGoUnlessKept();
        const auto slot = static_cast<std::size_t>(handled++ % emitterBunch);
        if (slot == 0) delivered.fill(nullptr);
        delivered[slot] = std::move(post.emitter);
    }
    return handled;
}

// The wait notes what the sockets in the set have to say, for the caller to post, and returns also when it found
// nothing: the caller then dispatches nothing and comes back. The thread's next wait first has the kernel watch again
// the sockets that it reported, for what their owners have not heard of since: an owner that acted on its news has
// armed its socket itself by then, which spares the system call.
bool JXFRunLoop::awaitWork() {
    std::unique_lock lock(mutex_);
    if (filled_ || !running_) return running_;
    waiting_ = true;
    lock.unlock();
    waitingHere = this;
    waitSet_->wait(-1);
    waitingHere = nullptr;
    lock.lock();
    waiting_ = false;
    return running_;
}

void JXFRunLoop::takePosted() {
    // Only an exchange that finds something claims the posters' cache line.
    Node* newest = posted_.load(std::memory_order_relaxed);
    do {
        if (newest == nullptr || newest == closedMark()) return;
    } while (!posted_.compare_exchange_weak(newest, nullptr));
    appendTaken(newest);
}

void JXFRunLoop::closeToPosts() {
    Node* const newest = posted_.exchange(closedMark());
    if (newest != closedMark()) appendTaken(newest);
}

void JXFRunLoop::appendTaken(Node* newest) {
    if (!newest) return;
    // Reversed, the chain is in posting order.
    Node* oldest = nullptr;
    Node* const lastOfChain = newest;
    while (newest) {
        Node* const next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
        ++taken_.counted;
    }
    (taken_.first ? taken_.last->next : taken_.first) = oldest;
    taken_.last = lastOfChain;
}

void JXFRunLoop::dropPosted() {
    for (Node* node = posted_.exchange(closedMark()); node && node != closedMark();) {
        delete std::exchange(node, node->next);
    }
}

void JXFRunLoop::deliver(Post& post, Recipient& recipient) {
    // No pointer keeps an unowned emitter, which its owner may end at any moment, also inside this delivery: its
    // listener is read under its lifeline, which its destructor cuts first, and it is not touched again.
    JXFSharedPtr<JXFEventListener> listenerOfUnowned;
    if (!post.emitter) {
        recipient.forget();
        const auto read = [](const JXFEventEmitter& emitter) { return emitter.listener(); };
        listenerOfUnowned = post.unownedEmitter.peek(read, JXFWeakPtr<JXFEventListener>()).lock();
    }
    const auto& listener = post.emitter ? recipient.listenerOf(post.emitter) : listenerOfUnowned;
    const JXFEvent& event = *post.event;
    if (!listener) {
        JXF_LOG_DEBUG(jxfCoreLogger, "Dropping event %s posted by %s (no listener)", jxfPrintableCode(event),
                      post.emitter       ? post.emitter->toString()
                      : post.unownedType ? jxfReadableTypeName(*post.unownedType)
                                         : "(null)");
        return;
    }
    JXF_LOG_DEBUG(jxfCoreLogger, "Pumping Posted Event: (%s, %s, %s, %s, %d)", listener->toString(), "JXFWeakPtr",
                  jxfPrintableCode(event), event.eventData() ? event.eventData()->toString() : "NULL",
                  static_cast<int>(event.eventParameter()));
    if (listener->isAdopted()) return listener->receiveEvent(std::move(post.event));

    // Nor does any pointer keep such a listener, which its own handler may end: nothing here holds it meanwhile.
    JXFEventListener* const unowned = listener.get();
    recipient.forget();
    listenerOfUnowned = nullptr;
    unowned->receiveEvent(std::move(post.event));
}
