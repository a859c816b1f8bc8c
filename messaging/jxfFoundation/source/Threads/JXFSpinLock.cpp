#include "jxf/Threads/JXFSpinLock.h"

#include <chrono>
#include <thread>

void JXFSpinLock::awaitRelease() const {
    // A holder that takes longer than the spins has lost its processor. If yielding does not give it back, the holder
    // has a lower priority, and only sleeping will.
    constexpr int spins = 1000;
    constexpr int yields = 100;
    for (int attempt = 0; locked_.load(std::memory_order_relaxed); ++attempt) {
        if (attempt > spins + yields) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else if (attempt > spins) {
            std::this_thread::yield();
        }
    }
}
