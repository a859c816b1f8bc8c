#pragma once

#include <atomic>

#include "medra/events.h"
#include "scribo/logger.h"

namespace vokla {

/// Lets network threads feed an engine's input pin without a lock, while the call's thread may take the pin away.
/// One word holds the pin's handle while it may be fed, and 0 while somebody is feeding it or there is none.
class pin_guard {
public:
    /// Calls `use(pin)` and returns true, unless the pin is busy or gone. It never blocks.
    template <class Use>
    bool feed(Use&& use) {
        const medra_handle pin = word_.exchange(0);
        if (pin == 0) return false;
        struct give_back {
            std::atomic<medra_handle>& word;
            medra_handle pin;
            ~give_back() { word = pin; }
        } at_exit{word_, pin};
        use(pin);
        return true;
    }

    /// The call's thread opens a closed guard, and closes it before the pin is destroyed. Closing waits only for a
    /// feeder that is at work.
    void open(medra_handle pin) { word_ = open_pin_ = pin; }
    void close(scribo::writer log, const char* component);

    /// Counts a packet that `feed` did not hand over, and is true for the first since the count was last taken.
    bool count_refusal() { return refused_.fetch_add(1, std::memory_order_relaxed) == 0; }
    /// The packets counted since the count was last taken, which starts it again.
    std::uint32_t take_refusals() { return refused_.exchange(0, std::memory_order_relaxed); }

private:
    std::atomic<medra_handle> word_ = 0;
    medra_handle open_pin_ = 0;
    std::atomic<std::uint32_t> refused_ = 0;
};

}  // namespace vokla
