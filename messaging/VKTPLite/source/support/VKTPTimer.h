#pragma once

#include <chrono>

#include "jxf/Events/JXFEvent.h"
#include "jxf/Events/JXFTimer.h"
#include "jxf/Util/JXFClock.h"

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

/// Notices a silence of a set length. A sign of life only notes the time; the one timer that runs, when it expires
/// early, waits out the rest, so a busy connection does not make a timer for each of its events.
class VKTPSilenceTimer {
public:
    VKTPSilenceTimer(const char* eventName, VKTPTimer::Seconds limit)
        : limit_(std::chrono::duration_cast<JXFClock::duration>(limit)), timer_(eventName, VKTPTimer::once) {}

    /// Starts the watch, or counts a sign of life: the silence is measured from now.
    void start(const JXFWeakPtr<JXFEventListener>& listener) {
        lastActivity_ = JXFClock::now();
        if (!timer_.isRunning()) timer_.start(listener, limit_);
    }

    void stop() { timer_.stop(); }

    bool isRunning() const { return timer_.isRunning(); }

    /// Whether the event ends a silence of the whole length; the watch then counts as stopped.
    bool fired(const JXFEvent& event, const JXFWeakPtr<JXFEventListener>& listener) {
        if (!timer_.fired(event)) return false;
        const auto rest = lastActivity_ + limit_ - JXFClock::now();
        if (rest <= JXFClock::duration::zero()) return true;
        // The timer counts whole milliseconds, and must not end before the silence does.
        timer_.start(listener, std::chrono::ceil<std::chrono::milliseconds>(rest));
        return false;
    }

private:
    const JXFClock::duration limit_;
    VKTPTimer timer_;
    JXFClock::time_point lastActivity_;
};
