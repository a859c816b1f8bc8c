// For tests that drive the foundation's main run loop from their own thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jxf/Events/JXFApplication.h"
#include "jxf/JXFFoundationLib.h"
#include "jxf/Util/JXFClock.h"
#include "test_support/waiting.h"

namespace jxf_fixture {

/// Starts the library for a scope and gives the main run loop to the calling thread. Make it a fixture's first member.
class Foundation {
public:
    Foundation() {
        JXFFoundationLib::jxfInit();
        JXFApplication::proxyRun();
    }
    ~Foundation() { JXFFoundationLib::jxfDestroy(1); }
    Foundation(const Foundation&) = delete;
    Foundation& operator=(const Foundation&) = delete;
};

/// Stops the clock for a scope: no timer fires unless the test calls `advance`.
class FrozenClock {
public:
    FrozenClock() { JXFClock::setFrozen(true); }
    ~FrozenClock() { JXFClock::setFrozen(false); }
    FrozenClock(const FrozenClock&) = delete;
    FrozenClock& operator=(const FrozenClock&) = delete;
};

/// Handles events, those of timers that are due included, until none is left. Does not wait.
inline void pump() {
    do {
        JXFClock::untilNextTimer();
    } while (jxfPumpMessages(0) > 0);
}

/// Handles events until the condition holds; false when it does not within `limit` of real time.
[[nodiscard]] inline bool pumpUntil(const std::function<bool()>& condition,
                                    std::chrono::milliseconds limit = test_support::patience) {
    // The condition may depend on another thread, such as a fake server's, which posts nothing.
    constexpr int recheckMilliseconds = 1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        jxfPumpMessages(recheckMilliseconds);
    }
    return true;
}

/// Lets time pass, stopping at each timer on the way to handle its event, as if the test had really waited.
inline void advance(JXFClock::duration amount) {
    for (pump(); amount > JXFClock::duration::zero(); pump()) {
        const JXFClock::duration step = std::min(amount, JXFClock::untilNextTimer().value_or(amount));
        JXFClock::advance(step);
        amount -= step;
    }
}

/// A listener that keeps what it receives. Create it with `jxfMake`.
class EventRecorder : public JXFEventListener {
public:
    void processEvent(JXFSharedPtr<JXFEvent> event) override {
        events.push_back(event);
        if (onEvent) onEvent(*event);
    }

    int count(const char* code) const {
        const auto matches = [code](const auto& event) { return event->eventCode() == code; };
        return static_cast<int>(std::count_if(events.begin(), events.end(), matches));
    }

    std::vector<std::string> codes() const {
        std::vector<std::string> texts;
        for (const auto& event : events) texts.emplace_back(event->eventCode() ? event->eventCode() : "");
        return texts;
    }

    /// Pumps until that many events with the code have arrived.
    [[nodiscard]] bool await(const char* code, int times = 1) const {
        return pumpUntil([&] { return count(code) >= times; });
    }

    std::vector<JXFSharedPtr<JXFEvent>> events;
    std::function<void(const JXFEvent&)> onEvent;
};

}  // namespace jxf_fixture
