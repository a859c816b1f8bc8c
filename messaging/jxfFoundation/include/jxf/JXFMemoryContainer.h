#pragma once

#include <cstdlib>
#include <utility>

/// Owns one block from `malloc`, `calloc`, `realloc` or `strdup` until the end of a scope.
class JXFMemoryContainer {
public:
    explicit JXFMemoryContainer(const void* block = nullptr) : block_(block) {}
    ~JXFMemoryContainer() { reset(); }
    JXFMemoryContainer(const JXFMemoryContainer&) = delete;
    JXFMemoryContainer& operator=(const JXFMemoryContainer&) = delete;

    /// Frees the held block and holds `block` instead.
    void reset(const void* block = nullptr) {
        if (block != block_) std::free(const_cast<void*>(std::exchange(block_, block)));
    }

    /// Hands the block over to the caller.
    const void* relinquish() { return std::exchange(block_, nullptr); }
    const void* memory() const { return block_; }

private:
    const void* block_;
};
