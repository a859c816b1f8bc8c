#include "transport/VKTPMessageRateLimiter.h"

#include <algorithm>

#include "support/VKTPLogging.h"

const char* const VKTPMessageRateLimiter::TimerEvent = "VKTPMessageRateLimiter::TimerEvent";

VKTPMessageRateLimiter::VKTPMessageRateLimiter(JXFWeakPtr<INetworkControllerNotifier> target,
                                               VKTPTimer::Seconds interval)
    : target_(std::move(target)), interval_(interval) {}

VKTPMessageRateLimiter::~VKTPMessageRateLimiter() = default;

void VKTPMessageRateLimiter::initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFConstStringPtr& name) {
    logger_ = childLogger(parent, "com.vktp.messageratelimiter:", name);
}

void VKTPMessageRateLimiter::queueMessage(const VKTPMessagePtr& message, bool atFront) {
    // The target owns us, so it must outlive the lock.
    const auto target = target_.lock();
    const JXFMutex::JXFLock lock(mutex_);
    const VKTPTimer::Seconds sinceRelease = lastRelease_ ? JXFClock::now() - *lastRelease_ : interval_;

    if (queue_.empty() && sinceRelease >= interval_) {
        if (!target) return;
        JXF_LOG_DEBUG(logger_,
                      "VKTPMessageRateLimiter::queueMessage: sending message %s to transport for immediate sending",
                      kindOf(*message).c_str());
        return release(message, target);
    }
    JXF_LOG_DEBUG(logger_, "VKTPMessageRateLimiter::queueMessage: postponing message %s (there is one pending already)",
                  kindOf(*message).c_str());
    if (queue_.empty()) timer_.start(this, interval_ - sinceRelease);
    queue_.insert(atFront ? queue_.begin() : placeFor(*message), message);
}

std::deque<VKTPMessagePtr>::iterator VKTPMessageRateLimiter::placeFor(const VKTPMessage& message) {
    if (message.getCommand() != OES_MSGACK) return queue_.end();
    // Behind our own messages, an acknowledgement would reach its sender after the resend time; among themselves they
    // keep their order.
    return std::ranges::find_if(queue_,
                                [](const VKTPMessagePtr& queued) { return queued->getCommand() != OES_MSGACK; });
}

void VKTPMessageRateLimiter::takePendingMessages(std::deque<VKTPMessagePtr>& messages) {
    const JXFMutex::JXFLock lock(mutex_);
    messages.insert(messages.end(), queue_.begin(), queue_.end());
    queue_.clear();
    timer_.stop();
}

void VKTPMessageRateLimiter::processEvent(JXFSharedPtr<JXFEvent> event) {
    const auto target = target_.lock();
    const JXFMutex::JXFLock lock(mutex_);
    if (!timer_.fired(*event) || queue_.empty() || !target) return;

    const VKTPMessagePtr message = queue_.front();
    queue_.pop_front();
    if (!queue_.empty()) timer_.start(this, interval_);
    JXF_LOG_DEBUG(logger_,
                  "VKTPMessageRateLimiter::processEvent: the message interval timer has expired, releasing message %s "
                  "to transport for immediate sending",
                  kindOf(*message).c_str());
    release(message, target);
}

void VKTPMessageRateLimiter::release(const VKTPMessagePtr& message,
                                     const JXFSharedPtr<INetworkControllerNotifier>& target) {
    lastRelease_ = JXFClock::now();
    target->send(message);
}
