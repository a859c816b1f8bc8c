#pragma once

#include <ucontext.h>

#include <climits>
#include <cstddef>
#include <cstdint>

// Everything here is async-signal-safe once `JXFCallStack::capture` has been called a first time.

/// Where an address lies in the file that it was loaded from; `addr2line -e <module> <offset>` finds its source.
struct JXFLogicalAddress {
    explicit JXFLogicalAddress(std::uintptr_t address);

    bool isInModule() const { return module[0] != '\0'; }

    bool isExecutable = false;
    std::uintptr_t offset = 0;
    char module[PATH_MAX] = {};
};

/// The frames of one thread, innermost first.
class JXFCallStack {
public:
    struct Frame {
        std::uintptr_t address;
        std::uintptr_t stackPointer;
    };

    /// Records the calling thread's frames, leaving out those that were entered after `context`, if there is one.
    void capture(const ucontext_t* context);

    const Frame* begin() const { return frames_ + first_; }
    const Frame* end() const { return frames_ + count_; }

private:
    static constexpr std::size_t mostFrames = 128;

    void unwind();
    void startAt(Frame innermost);

    Frame frames_[mostFrames];
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};
