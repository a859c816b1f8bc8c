#pragma once

#include "quib/sf/event_queue.h"
#include "quib/sys/timer.h"

namespace quib::sf {

/// Posts an event when it expires, which is when the event is made and says that it fires. Create it on the
/// machine's thread; destroying it cancels it, but an event that it has already posted still arrives.
template <class Event>
class event_timer {
public:
    event_timer(event_queue& queue, sys::milliseconds period, bool periodic = false)
        : timer_(
              period, [&queue] { queue.post(Event{}); }, periodic) {}

private:
    sys::timer timer_;
};

}  // namespace quib::sf
