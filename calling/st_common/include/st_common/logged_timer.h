#pragma once

#include <optional>
#include <string>

#include "quib/sf/event_queue.h"
#include "quib/sys/timer.h"

namespace st_common {

/// Names the event of a `logged_timer`.
template <class Event>
inline constexpr std::type_identity<Event> posts{};

/// A one-shot timer of a service's host that logs its start, its stop and its expiry, and then posts an event.
class logged_timer {
public:
    struct texts {
        const char* component;  ///< also the namespace in function names
        const char* name;       ///< "login" gives "start_login_timer" and "stop_login_timer"
        const char* callback;   ///< the function name of the expiry line
        const char* expiry;     ///< that line, up to the context
    };

    template <class Event>
    logged_timer(quib::sf::event_queue& queue, std::type_identity<Event>, texts log)
        : log_(log), context_(&queue), post_([&queue] { queue.post(Event{}); }) {}

    /// Replaces a running timer. The log shows the period in the unit in which it is given.
    template <class Duration>
    void start(Duration period) {
        start(period, period.count());
    }
    void stop();

private:
    void start(quib::sys::milliseconds period, long long shown);

    texts log_;
    const void* context_;
    std::function<void()> post_;
    std::optional<quib::sys::timer> timer_;
};

}  // namespace st_common
