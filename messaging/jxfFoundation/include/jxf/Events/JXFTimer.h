#pragma once

#include <atomic>
#include <cstdint>

#include "jxf/Events/JXFEvent.h"

/// Posts one event code to its listener when an interval of `JXFClock` has passed, once or again and again.
///
/// Any thread may use it. A timer that is destroyed stops; outside `jxfInit` ... `jxfDestroy` it never fires.
class JXF_API JXFTimer : public virtual JXFEventEmitter {
public:
    JXFTimer() = default;
    /// `eventID` is kept as a pointer and becomes the code of the events.
    JXFTimer(JXFWeakPtr<JXFEventListener> listener, const char* eventID, bool repeats);
    ~JXFTimer() override;

    /// Each period starts when the one before is noticed to be over, so repeats drift.
    virtual void setRepeats(bool repeats) { repeats_ = repeats; }
    virtual bool repeats() const { return repeats_; }
    /// The resolution is one millisecond. Call `start` afterwards for a running timer to take notice at once.
    virtual void setIntervalSeconds(double seconds);
    virtual double intervalSeconds() const;
    virtual void setEventID(const char* eventID) { eventID_ = eventID; }
    virtual const char* eventID() const { return eventID_; }

    /// Posts the event now, whatever the schedule says.
    virtual void fireEvent();
    /// Starts a full interval from now, also when the timer is running.
    virtual void start();
    /// Does not withdraw an event that is already posted.
    virtual void stop();

private:
    friend class JXFTimerManager;

    std::atomic<const char*> eventID_{nullptr};
    std::atomic<bool> repeats_{false};
    std::atomic<std::uint32_t> interval_{0};
    std::atomic<bool> active_{false};
};
