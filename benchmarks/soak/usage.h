// What a soak watches for leaks: it measures after a warm-up and again at the end.
#pragma once

#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/waiting.h"

namespace soak {

/// Room for the allocator's own growth, which does not follow the number of calls or messages.
inline constexpr long memory_slack_kib = 8 * 1024;

struct usage {
    long memory_kib = test_support::resident_kib();
    int threads = test_support::running_threads();
    int descriptors = test_support::open_descriptors();
};

/// Waits for threads and descriptors that are still going to fall back to the warm-up's, and checks the memory.
inline void expect_flat(const usage& warm) {
    usage now;
    EXPECT_TRUE(test_support::eventually([&] {
        now = usage{};
        return now.threads <= warm.threads && now.descriptors <= warm.descriptors;
    })) << "threads "
        << warm.threads << " -> " << now.threads << ", descriptors " << warm.descriptors << " -> " << now.descriptors;
    EXPECT_LE(now.memory_kib, warm.memory_kib + memory_slack_kib) << "KiB of resident memory";
    std::cout << "resident " << warm.memory_kib << " -> " << now.memory_kib << " KiB, threads " << warm.threads
              << " -> " << now.threads << ", descriptors " << warm.descriptors << " -> " << now.descriptors << '\n';
}

}  // namespace soak
