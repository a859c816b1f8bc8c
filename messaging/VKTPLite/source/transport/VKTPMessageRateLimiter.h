#pragma once

#include <deque>
#include <optional>

#include "jxf/Threads/JXFMutex.h"
#include "jxf/Util/JXFClock.h"
#include "support/VKTPTimer.h"
#include "transport/INetworkControllerNotifier.h"

/// Hands messages to its target's `send` in order, no two closer together than the interval. Acknowledgements go ahead
/// of the other messages that wait.
class VKTPMessageRateLimiter : public JXFEventListener {
public:
    static const char* const TimerEvent;

    VKTPMessageRateLimiter(JXFWeakPtr<INetworkControllerNotifier> target, VKTPTimer::Seconds interval);
    ~VKTPMessageRateLimiter() override;

    void initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFConstStringPtr& name);

    /// Sends at once when nothing waits and the interval has passed. Any thread.
    void queueMessage(const VKTPMessagePtr& message, bool atFront);
    /// Appends what still waits to `messages`, and forgets it.
    void takePendingMessages(std::deque<VKTPMessagePtr>& messages);

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    std::deque<VKTPMessagePtr>::iterator placeFor(const VKTPMessage& message);
    void release(const VKTPMessagePtr& message, const JXFSharedPtr<INetworkControllerNotifier>& target);

    const JXFWeakPtr<INetworkControllerNotifier> target_;
    const VKTPTimer::Seconds interval_;
    JXFSharedPtr<JXFLogLogger> logger_;

    /// Re-entrant, and held while the target sends.
    JXFMutex mutex_;
    std::deque<VKTPMessagePtr> queue_;
    std::optional<JXFClock::time_point> lastRelease_;
    VKTPTimer timer_{TimerEvent, VKTPTimer::once};
};
