#pragma once

#include <atomic>

#include "jxf/JXFExport.h"

/// A lock for sections of a few instructions, where going to sleep would cost more than waiting. Not re-entrant.
class JXF_API JXFSpinLock {
public:
    void lock() {
        while (locked_.exchange(true, std::memory_order_acquire)) awaitRelease();
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    void awaitRelease() const;

    std::atomic<bool> locked_{false};
};
