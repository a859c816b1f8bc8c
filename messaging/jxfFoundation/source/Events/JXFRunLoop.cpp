#include "jxf/Events/JXFRunLoop.h"

#include <cstdio>
#include <cstdlib>

#include "Events/JXFCoreLog.h"

void JXFRunLoop::run() {
    for (bool running = true; running;) {
        running = awaitWork();
        dispatchPostedEvents(0);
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
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    running_ = false;
    if (std::exchange(filled_, false)) queueDrained();
    changed_.notify_one();
    return std::exchange(queue_, {});
}

void JXFRunLoop::postEvent(JXFSharedPtr<JXFEventEmitter> emitter, JXFSharedPtr<JXFEvent> event) {
    if (!emitter || !event) return;
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    if (emitter->isAdopted()) {
        queue_.push_back({std::move(emitter), nullptr, std::move(event)});
    } else {
        queue_.push_back({nullptr, emitter, std::move(event)});
    }
    if (std::exchange(filled_, true)) return;
    queueFilled();
    lock.unlock();
    changed_.notify_one();
}

int JXFRunLoop::dispatchPostedEvents(int maximum) {
    // A handler may shut the application down, and with it the last owner of this loop.
    const auto self = jxfRetain(this);
    int handled = 0;
    for (Post post; (maximum == 0 || handled < maximum) && takeNext(post); ++handled) {
        if (!abandoned_) deliver(std::move(post));
    }
    return handled;
}

bool JXFRunLoop::awaitWork() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return filled_ || !running_; });
    return running_;
}

bool JXFRunLoop::takeNext(Post& post) {
    if (nextInBatch_ == batch_.size()) {
        batch_.clear();
        nextInBatch_ = 0;
        const std::lock_guard lock(mutex_);
        batch_.swap(queue_);
        if (batch_.empty()) {
            if (std::exchange(filled_, false)) queueDrained();
            return false;
        }
    }
    post = std::move(batch_[nextInBatch_++]);
    return true;
}

void JXFRunLoop::deliver(Post post) {
    const auto emitter = post.emitter ? std::move(post.emitter) : post.unownedEmitter.lock();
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
