/*
 * Records the frames of the calling thread and finds the module behind an address, with buffers of
 * fixed size. Given a signal's context, a capture first looks up the interrupted address in the
 * process's memory map and unwinds only when that is executable. The result is then trimmed so
 * that the interrupted frame comes first, ahead of its callers.
 */
#include "Diagnostics/JXFCallStack.h"

#include <fcntl.h>
#include <unwind.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "IO/JXFFileSystem.h"

namespace {

/// Reads /proc/self/maps. The dynamic loader could answer the same questions, but only under a lock.
class MappingReader {
public:
    struct Mapping {
        std::uintptr_t start;
        std::uintptr_t end;
        bool isExecutable;
        std::uintptr_t fileOffset;
        std::string_view path;
    };

    /// `mapping.path` is valid until the next call.
    bool next(Mapping& mapping) {
        // Reading "7000-9000 r-xp 1000 08:01 42 /lib/a.so" gives start 0x7000, end 0x9000,
        // executable, file offset 0x1000 and the path from its first slash. Entries without a
        // slash, such as "[heap]", get an empty path.
        std::string_view line = nextLine();
        if (line.empty()) return false;
        mapping.start = number(takeField(line, '-'));
        mapping.end = number(takeField(line, ' '));
        mapping.isExecutable = takeField(line, ' ').find('x') != std::string_view::npos;
        mapping.fileOffset = number(takeField(line, ' '));
        mapping.path = line.substr(std::min(line.find('/'), line.size()));
        return true;
    }

private:
    static std::string_view takeField(std::string_view& line, char separator) {
        const std::string_view field = line.substr(0, line.find(separator));
        line.remove_prefix(std::min(field.size() + 1, line.size()));
        return field;
    }

    static std::uintptr_t number(std::string_view digits) {
        std::uintptr_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        return value;
    }

    std::string_view nextLine() {
        std::size_t length = 0;
        for (char character = '\0'; nextCharacter(character) && character != '\n';) {
            // The rest of an overlong line is read but dropped, so that the next call begins at a
            // new line.
            if (length < sizeof line_) line_[length++] = character;
        }
        return {line_, length};
    }

    bool nextCharacter(char& character) {
        if (taken_ >= filled_) {
            filled_ = jxfRetryOnSignal([this] { return read(maps_.get(), block_, sizeof block_); });
            taken_ = 0;
        }
        if (filled_ <= 0) return false;
        character = block_[taken_++];
        return true;
    }

    JXFDescriptor maps_{open("/proc/self/maps", O_RDONLY | O_CLOEXEC)};
    char block_[1024];
    ssize_t filled_ = 0;
    ssize_t taken_ = 0;
    char line_[PATH_MAX];
};

}  // namespace

JXFLogicalAddress::JXFLogicalAddress(std::uintptr_t address) {
    MappingReader reader;
    std::uintptr_t moduleStart = 0;
    for (MappingReader::Mapping mapping{}; reader.next(mapping);) {
        // The file's later mappings keep this start: with a module at 0x7000 and its code at
        // 0x8000, address 0x8123 gets offset 0x1123.
        if (!mapping.path.empty() && mapping.fileOffset == 0) moduleStart = mapping.start;
        if (address < mapping.start || address >= mapping.end) continue;
        isExecutable = mapping.isExecutable;
        mapping.path.copy(module, sizeof module - 1);
        if (isInModule()) offset = address - moduleStart;
        return;
    }
}

void JXFCallStack::capture(const ucontext_t* context) {
    first_ = count_ = 0;
    if (!context) return unwind();

    const Frame innermost{static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]),
                          static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP])};
    // After a call through a bad pointer the unwinder would read the same address and fault in its turn.
    if (JXFLogicalAddress(innermost.address).isExecutable) unwind();
    startAt(innermost);
}

void JXFCallStack::unwind() {
    const auto addFrame = [](_Unwind_Context* frame, void* argument) {
        JXFCallStack& stack = *static_cast<JXFCallStack*>(argument);
        // The array cannot grow in a signal handler, so a walk deeper than 128 frames keeps the
        // innermost ones.
        if (_Unwind_GetIP(frame) == 0 || stack.count_ == mostFrames) return _URC_END_OF_STACK;
        stack.frames_[stack.count_++] = {_Unwind_GetIP(frame), _Unwind_GetCFA(frame)};
        return _URC_NO_REASON;
    };
    _Unwind_Backtrace(addFrame, this);
}

void JXFCallStack::startAt(Frame innermost) {
    // Inside a signal handler the interrupted frame is among those found. Otherwise only its callers are.
    const Frame* found = std::find_if(begin(), end(), [&](Frame frame) { return frame.address == innermost.address; });
    if (found == end()) {
        // Callers lie at higher stack addresses. With frames at 100, 200, 300 and 400 and the
        // interrupted one at 250, the search stops at 300 and steps back, so that the interrupted
        // frame replaces 200.
        found = std::find_if(begin(), end(), [&](Frame frame) { return frame.stackPointer > innermost.stackPointer; });
        if (found != begin()) --found;
    }
    first_ = static_cast<std::size_t>(found - frames_);
    // When nothing was unwound, this makes the interrupted frame the only one.
    count_ = std::max(count_, first_ + 1);
    frames_[first_] = innermost;
}
