#pragma once

#include <chrono>

#include "jxf/Events/JXFEvent.h"
#include "jxf/Events/JXFTimer.h"

/// Whether this very emitter raised the event.
template <class Emitter>
bool comesFrom(const JXFEvent& event, const JXFSharedPtr<Emitter>& emitter) {
    return emitter && event.eventSource() == JXFWeakPtr<Emitter>(emitter);
}

/// A timer for an event listener that must not act on stale expiries.
///
/// Stopping a JXFTimer does not withdraw an event that it has already posted. So each start makes a new JXFTimer, and
/// `fired` only accepts events from the present one.
class VKTPTimer {
public:
    using Seconds = std::chrono::duration<double>;
    enum Kind { once, repeating };

    VKTPTimer(const char* eventName, Kind kind) : eventName_(eventName), kind_(kind) {}
    VKTPTimer(const VKTPTimer&) = delete;
    VKTPTimer& operator=(const VKTPTimer&) = delete;
    ~VKTPTimer() { stop(); }

    /// Starts the timer, or starts it over.
    void start(const JXFWeakPtr<JXFEventListener>& listener, Seconds interval) {
        stop();
        timer_ = jxfMake<JXFTimer>(listener, eventName_, kind_ == repeating);
        timer_->setIntervalSeconds(interval.count());
        timer_->start();
    }

    void stop() {
        if (timer_) timer_->stop();
        timer_.reset();
    }

    bool isRunning() const { return static_cast<bool>(timer_); }

    /// Whether the event is this timer's current expiry. A one-shot timer then counts as stopped.
    bool fired(const JXFEvent& event) {
        if (!comesFrom(event, timer_)) return false;
        if (kind_ == once) timer_.reset();
        return true;
    }

private:
    const char* eventName_;
    Kind kind_;
    JXFSharedPtr<JXFTimer> timer_;
};
