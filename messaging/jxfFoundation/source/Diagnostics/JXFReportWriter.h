#pragma once

#include <signal.h>

#include <string>
#include <string_view>

#include "Diagnostics/JXFCallStack.h"

/// Writes the blocks of a crash report or a stack dump.
class JXFReportWriter {
public:
    /// Writes to a descriptor, line by line, with nothing but async-signal-safe calls. Frames are named by module and
    /// offset, and the time is `secondsAheadOfUTC` ahead of UTC.
    JXFReportWriter(int descriptor, long secondsAheadOfUTC) : descriptor_(descriptor), zone_(secondsAheadOfUTC) {}
    /// Appends to a string, and names frames by their symbols where it can.
    explicit JXFReportWriter(std::string& text) : text_(&text), zone_(localZone()) {}
    ~JXFReportWriter() { flush(); }
    JXFReportWriter(const JXFReportWriter&) = delete;
    JXFReportWriter& operator=(const JXFReportWriter&) = delete;

    /// How many seconds local time is ahead of UTC now. Not async-signal-safe.
    static long localZone();

    JXFReportWriter& text(std::string_view text);
    JXFReportWriter& decimal(std::uint64_t value, int width = 1) { return number(value, 10, width); }

    void header();
    /// The exception's code and name, the fault address and the registers.
    void fault(const ucontext_t& context, const siginfo_t& record);
    void callStack(const JXFCallStack& stack);

private:
    JXFReportWriter& number(std::uint64_t value, unsigned base, int width);
    JXFReportWriter& hex(std::uint64_t value, int width) { return number(value, 16, width); }
    void registers(const ucontext_t& context);
    void logicalAddress(const JXFLogicalAddress& address, int sectionWidth);
    bool symbol(std::uintptr_t address);
    void flush();

    int descriptor_ = -1;
    std::string* text_ = nullptr;
    long zone_;
    char line_[256];
    std::size_t lineLength_ = 0;
};
