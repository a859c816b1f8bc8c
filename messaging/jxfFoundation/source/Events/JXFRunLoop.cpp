#include "jxf/Events/JXFRunLoop.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Events/JXFCoreLog.h"

namespace {

// Blocks kept beyond what a burst needs would only be memory that no other part of the program can use.
constexpr int mostSpareBlocks = 256;
// The dispatcher hands its blocks back at least this often during a long run of events.
constexpr int spentBunch = 32;

}  // namespace

struct JXFRunLoop::Node {
    Node* next = nullptr;
    std::uint64_t sequence = 0;
    Post post;
};

class JXFRunLoop::Pass {
public:
    explicit Pass(JXFRunLoop& loop) : loop_(loop) {
        if (loop_.passes_++ == 0) loop_.idle_ = false;
    }
    ~Pass() {
        if (--loop_.passes_ == 0) loop_.settle();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

private:
    JXFRunLoop& loop_;
};

JXFRunLoop::~JXFRunLoop() {
    dropPosted();
    for (Node* list : {std::exchange(first_, nullptr), std::exchange(spent_, nullptr), spare_.exchange(nullptr)}) {
        while (list) delete std::exchange(list, list->next);
    }
}

void JXFRunLoop::run() {
    const auto self = jxfRetain(this);
    for (bool running = true; running;) {
        running = awaitWork();
        // With no host to return to, the thread stays busy while there is work, and looks for a stop between shares.
        const Pass pass(*this);
        while (dispatchShare(0) > 0 && running_) {
        }
    }
    // What the last pass's handlers posted still belongs to it.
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
    changed_.notify_one();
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
    changed_.notify_one();
    // Newest first; the order no longer matters.
    for (Node* node = posted_.exchange(nullptr); node;) {
        queued.push_back(std::move(node->post));
        delete std::exchange(node, node->next);
    }
    return queued;
}

// The dispatcher says that it is idle before it looks for posts a last time, and a poster links its post before it
// looks for an idle dispatcher. All four steps are sequentially consistent, so at least one side sees the other:
// either the dispatcher finds the post, or the poster finds it idle and wakes it.

void JXFRunLoop::postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event) {
    if (!emitter || !event || abandoned_) return;
    Node* const node = newNode();
    if (emitter->isAdopted())
        node->post.emitter = std::move(emitter);
    else
        node->post.unownedEmitter = emitter;
    node->post.event = std::move(event);
    node->next = posted_.load(std::memory_order_relaxed);
    while (!posted_.compare_exchange_weak(node->next, node)) {
    }
    if (idle_) wake();
    // An abandon that came meanwhile may have missed this post; then nobody else will release it.
    if (abandoned_) dropPosted();
}

void JXFRunLoop::wake() {
    std::unique_lock lock(mutex_);
    // Nothing left means that a dispatch has taken it, and will say at its end whether more is waiting.
    if (abandoned_ || filled_ || posted_ == nullptr) return;
    filled_ = true;
    queueFilled();
    lock.unlock();
    changed_.notify_one();
}

void JXFRunLoop::settle() {
    const std::lock_guard lock(mutex_);
    idle_ = true;
    const bool waiting = first_ != nullptr || posted_ != nullptr;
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

int JXFRunLoop::dispatchShare(int maximum) {
    takePosted();
    const std::uint64_t share = lastTaken_;
    // Emitters are let go of in bunches: most posts come from a few emitters, whose counts the posters touch too.
    std::array<JXFSharedPtr<JXFEventEmitter>, spentBunch> delivered;
    int handled = 0;
    while ((maximum == 0 || handled < maximum || abandoned_) && first_ && first_->sequence <= share) {
        Node* const node = std::exchange(first_, first_->next);
        if (!first_) last_ = nullptr;
        Post post = std::move(node->post);
        recycle(node);
        if (abandoned_) continue;
        deliver(post);
        delivered[static_cast<std::size_t>(handled++ % spentBunch)] = std::move(post.emitter);
    }
    handBackSpent();
    return handled;
}

bool JXFRunLoop::awaitWork() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return filled_ || !running_; });
    return running_;
}

void JXFRunLoop::takePosted() {
    // Only an exchange that finds something claims the posters' cache line.
    if (posted_.load(std::memory_order_relaxed) == nullptr) return;
    Node* newest = posted_.exchange(nullptr);
    // Reversed, the chain is in posting order.
    Node* oldest = nullptr;
    Node* const lastOfChain = newest;
    while (newest) {
        Node* const next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
    }
    for (Node* node = oldest; node; node = node->next) node->sequence = ++lastTaken_;
    (first_ ? last_->next : first_) = oldest;
    last_ = lastOfChain;
}

void JXFRunLoop::dropPosted() {
    for (Node* node = posted_.exchange(nullptr); node;) delete std::exchange(node, node->next);
}

JXFRunLoop::Node* JXFRunLoop::newNode() {
    if (!spare_.load(std::memory_order_relaxed) || takingSpare_.test_and_set(std::memory_order_acquire))
        return new Node;
    Node* taken = spare_.load(std::memory_order_acquire);
    while (taken && !spare_.compare_exchange_weak(taken, taken->next, std::memory_order_acquire)) {
    }
    takingSpare_.clear(std::memory_order_release);
    if (!taken) return new Node;
    spareCount_.fetch_sub(1, std::memory_order_relaxed);
    return taken;
}

void JXFRunLoop::recycle(Node* node) {
    node->next = spent_;
    if (!spent_) lastSpent_ = node;
    spent_ = node;
    if (++spentCount_ == spentBunch) handBackSpent();
}

void JXFRunLoop::handBackSpent() {
    if (!spent_) return;
    if (spareCount_.load(std::memory_order_relaxed) >= mostSpareBlocks) {
        while (spent_) delete std::exchange(spent_, spent_->next);
    } else {
        lastSpent_->next = spare_.load(std::memory_order_relaxed);
        while (!spare_.compare_exchange_weak(lastSpent_->next, spent_, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        }
        spareCount_.fetch_add(spentCount_, std::memory_order_relaxed);
    }
    spent_ = lastSpent_ = nullptr;
    spentCount_ = 0;
}

void JXFRunLoop::deliver(Post& post) {
    JXFSharedPtr<JXFEventEmitter> unowned;
    const auto& emitter = post.emitter ? post.emitter : (unowned = post.unownedEmitter.lock());
    const auto listener = emitter ? emitter->lockListener() : nullptr;
    const JXFEvent& event = *post.event;
    if (!listener) {
        JXF_LOG_DEBUG(jxfCoreLogger, "Dropping event %s posted by %s (no listener)", jxfPrintableCode(event),
                      emitter ? emitter->toString() : "(null)");
        return;
    }
    JXF_LOG_DEBUG(jxfCoreLogger, "Pumping Posted Event: (%s, %s, %s, %s, %d)", listener->toString(), "JXFWeakPtr",
                  jxfPrintableCode(event), event.eventData() ? event.eventData()->toString() : "NULL",
                  static_cast<int>(event.eventParameter()));
    listener->receiveEvent(std::move(post.event));
}
