/*
 * Polls a condition every millisecond until it holds or time runs out, testing it before the clock
 * so that even a zero limit tries it once.
 */
#include "test_support/waiting.h"

#include <thread>

namespace test_support {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds polling_step{1};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(polling_step);
    }
    return true;
}

}  // namespace test_support
