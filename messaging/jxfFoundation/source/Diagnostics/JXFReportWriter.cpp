/*
 * Formats crash reports and stack dumps from a signal context and a captured call stack. Every
 * block, numbers included, passes through `text`, which gathers characters in one fixed buffer.
 * `flush` empties that buffer into a string or a descriptor, depending on the constructor used.
 * Output is held back until a newline, a full buffer or the destructor, so a target string is up
 * to date only after a finished line and has to outlive the writer.
 */
#include "Diagnostics/JXFReportWriter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "IO/JXFFileSystem.h"
#include "jxf/JXFMemoryContainer.h"

namespace {

constexpr int pointerWidth = 16;
constexpr int wordWidth = 8;
constexpr int segmentWidth = 4;
// No row names a real reason of 0, because Linux uses that `si_code` (SI_USER) for signals sent
// with `kill`; those match only the wildcard rows.
constexpr int anyReason = 0;

// Pairs a signal and its `si_code` with the code and name to report. A row with a fixed reason has
// to stand above the wildcard row of its signal, or it is never reached: SIGFPE with FPE_INTDIV
// gives C0000094, while SIGFPE with FPE_FLTINV falls through to C0000090.
struct ExceptionKind {
    int signal;
    int reason;
    std::uint32_t code;
    const char* name;
};

// The first row that matches counts.
constexpr ExceptionKind exceptionKinds[] = {
    {SIGSEGV, SEGV_BNDERR, 0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {SIGSEGV, anyReason, 0xC0000005, "ACCESS_VIOLATION"},
    {SIGBUS, BUS_ADRALN, 0x80000002, "DATATYPE_MISALIGNMENT"},
    {SIGBUS, anyReason, 0xC0000006, "IN_PAGE_ERROR"},
    {SIGFPE, FPE_INTDIV, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {SIGFPE, FPE_INTOVF, 0xC0000095, "INT_OVERFLOW"},
    {SIGFPE, FPE_FLTDIV, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {SIGFPE, FPE_FLTOVF, 0xC0000091, "FLT_OVERFLOW"},
    {SIGFPE, FPE_FLTUND, 0xC0000093, "FLT_UNDERFLOW"},
    {SIGFPE, FPE_FLTRES, 0xC000008F, "FLT_INEXACT_RESULT"},
    {SIGFPE, FPE_FLTSUB, 0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {SIGFPE, anyReason, 0xC0000090, "FLT_INVALID_OPERATION"},
    {SIGILL, ILL_PRVOPC, 0xC0000096, "PRIV_INSTRUCTION"},
    {SIGILL, ILL_PRVREG, 0xC0000096, "PRIV_INSTRUCTION"},
    {SIGILL, anyReason, 0xC000001D, "ILLEGAL_INSTRUCTION"},
    {SIGTRAP, TRAP_TRACE, 0x80000004, "SINGLE_STEP"},
    {SIGTRAP, anyReason, 0x80000003, "BREAKPOINT"},
    {SIGABRT, anyReason, 0xC0000025, "NONCONTINUABLE_EXCEPTION"},
};
// Kept out of the table because signal and reason alone cannot tell it from other SIGSEGVs;
// `kindOf` tests for it before the wildcard row can match.
constexpr ExceptionKind stackOverflow{SIGSEGV, anyReason, 0xC00000FD, "STACK_OVERFLOW"};

std::uint64_t registerOf(const ucontext_t& context, int index) {
    return static_cast<std::uint64_t>(context.uc_mcontext.gregs[index]);
}

// Compares the fault address with the stack pointer. With RSP at 0x7FFC00001000, a push that
// faults at 0x7FFC00000FF8 is 8 bytes away and counts; a null access is far beyond 64 KiB and does
// not.
bool isStackOverflow(const ucontext_t& context, const siginfo_t& record) {
    constexpr std::uint64_t largestLikelyFrame = 64 * 1024;
    // A code of zero or below means that a process sent the signal, and then `si_addr` holds no
    // fault address.
    if (record.si_signo != SIGSEGV || record.si_code <= 0) return false;
    const auto address = reinterpret_cast<std::uint64_t>(record.si_addr);
    const std::uint64_t stackPointer = registerOf(context, REG_RSP);
    // The values are unsigned, so the smaller is taken from the larger; otherwise the difference
    // would wrap around.
    return (address > stackPointer ? address - stackPointer : stackPointer - address) < largestLikelyFrame;
}

ExceptionKind kindOf(const ucontext_t& context, const siginfo_t& record) {
    if (isStackOverflow(context, record)) return stackOverflow;
    for (const ExceptionKind& kind : exceptionKinds) {
        if (kind.signal == record.si_signo && (kind.reason == anyReason || kind.reason == record.si_code)) return kind;
    }
    // Signals without a row report their own number as the code, so 15 prints as 0000000F. The
    // description is null for an unknown signal, and `text` cannot build a view from null.
    const char* description = sigdescr_np(record.si_signo);
    return {record.si_signo, anyReason, static_cast<std::uint32_t>(record.si_signo), description ? description : ""};
}

}  // namespace

long JXFReportWriter::localZone() {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    // For example 7200 where local time is UTC+2; a failed conversion falls back to 0, which is
    // UTC.
    return localtime_r(&now, &fields) ? fields.tm_gmtoff : 0;
}

JXFReportWriter& JXFReportWriter::text(std::string_view text) {
    for (const char character : text) {
        line_[lineLength_++] = character;
        // Flushing as soon as the buffer is full keeps room for the next character: 300 characters
        // without a newline leave as 256, and 44 stay behind.
        if (character == '\n' || lineLength_ == sizeof line_) flush();
    }
    return *this;
}

void JXFReportWriter::header() {
    using namespace std::chrono;
    // Adding the offset first lets plain UTC calendar arithmetic yield local fields, with no call
    // to `localtime_r` here.
    const sys_seconds now{seconds(std::time(nullptr) + zone_)};
    const year_month_day date{floor<days>(now)};
    const hh_mm_ss time{now - floor<days>(now)};
    // Two is a minimum width: 7 prints as 07, but the year 2024 keeps all four digits.
    const auto twoDigits = [this](auto value) -> JXFReportWriter& { return decimal(static_cast<unsigned>(value), 2); };

    text("Name: JXF\nDate & Time: ");
    twoDigits(date.month()).text("/");
    twoDigits(date.day()).text("/");
    twoDigits(static_cast<int>(date.year())).text("  ");
    twoDigits(time.hours().count()).text(":");
    twoDigits(time.minutes().count()).text(":");
    twoDigits(time.seconds().count()).text("\nOS version: ");

    utsname system{};
    if (uname(&system) == 0) {
        text(system.sysname).text(" ").text(system.release).text(" (").text(system.machine).text(").\n");
    } else {
        text("Error in getversion initialize.\n");
    }
}

void JXFReportWriter::fault(const ucontext_t& context, const siginfo_t& record) {
    const ExceptionKind kind = kindOf(context, record);
    text("Exception code: ").hex(kind.code, wordWidth).text(" ").text(kind.name).text("\n");

    const std::uint64_t address = registerOf(context, REG_RIP);
    text("Fault address:  ").hex(address, pointerWidth).text(" ");
    logicalAddress(JXFLogicalAddress(address), 2);
    registers(context);
}

void JXFReportWriter::registers(const ucontext_t& context) {
    constexpr std::pair<const char*, int> generalRegisters[] = {
        {"RAX:", REG_RAX}, {"RBX:", REG_RBX}, {"RCX:", REG_RCX}, {"RDX:", REG_RDX}, {"RSI:", REG_RSI},
        {"RDI:", REG_RDI}, {"R8: ", REG_R8},  {"R9: ", REG_R9},  {"R10:", REG_R10}, {"R11:", REG_R11},
        {"R12:", REG_R12}, {"R13:", REG_R13}, {"R14:", REG_R14}, {"R15:", REG_R15},
    };
    // The kernel packs four selectors into one word.
    enum Selector { CS, GS, FS, SS };
    // The enumerators are shift positions, so their order matters. A word of 0x002B000000000033
    // gives CS 0x0033 (shift 0) and SS 0x002B (shift 48).
    const auto selector = [&](Selector which) { return registerOf(context, REG_CSGSFS) >> (16 * which) & 0xFFFF; };

    text("\nRegisters:\n");
    for (const auto& [name, index] : generalRegisters)
        text(name).hex(registerOf(context, index), pointerWidth).text("\n");
    text("CS:RIP:").hex(selector(CS), segmentWidth).text(":").hex(registerOf(context, REG_RIP), pointerWidth);
    text("\nSS:RSP:").hex(selector(SS), segmentWidth).text(":").hex(registerOf(context, REG_RSP), pointerWidth);
    text("  RBP:").hex(registerOf(context, REG_RBP), pointerWidth);
    text("\nFS:").hex(selector(FS), segmentWidth).text("  GS:").hex(selector(GS), segmentWidth);
    text("\nFlags:").hex(registerOf(context, REG_EFL), wordWidth).text("\n");
}

void JXFReportWriter::callStack(const JXFCallStack& stack) {
    constexpr int mostFramesWithoutModule = 5;

    text("\nCall stack:\nAddress           Frame             Logical address  Module\n");
    // A total, not a run: a frame inside a module does not reset it. The sixth frame without a
    // module is still printed and then ends the list.
    int framesWithoutModule = 0;
    for (const JXFCallStack::Frame& frame : stack) {
        hex(frame.address, pointerWidth).text("  ").hex(frame.stackPointer, pointerWidth).text("  ");
        // Symbol lookup allocates, so it is left out when writing to a descriptor. `symbol`
        // finishes the line itself when it succeeds and prints nothing when it fails, so the
        // logical address can follow.
        if (text_ && symbol(frame.address)) continue;

        const JXFLogicalAddress address(frame.address);
        logicalAddress(address, segmentWidth);
        // By then the walk has most likely lost its way.
        if (!address.isInModule() && ++framesWithoutModule > mostFramesWithoutModule) break;
    }
    text("\n");
}

// Fills the digits from the back and pads with zeros up to `width`: 0x2A with width 4 becomes
// 002A. Zero with width 0 would print nothing. The 20 places just hold the largest 64-bit value in
// decimal, so `width` must not exceed 20.
JXFReportWriter& JXFReportWriter::number(std::uint64_t value, unsigned base, int width) {
    char digits[20];
    char* first = std::end(digits);
    for (; value != 0 || width > 0; value /= base, --width) *--first = "0123456789ABCDEF"[value % base];
    return text({first, static_cast<std::size_t>(std::end(digits) - first)});
}

void JXFReportWriter::logicalAddress(const JXFLogicalAddress& address, int sectionWidth) {
    // Offsets count from the start of the module, so there is only one section.
    hex(address.isInModule() ? 1 : 0, sectionWidth).text(":").hex(address.offset, wordWidth);
    text(" ").text(address.module).text("\n");
}

bool JXFReportWriter::symbol(std::uintptr_t address) {
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(address), &found) == 0 || !found.dli_sname) return false;
    // Demangling yields null for a name it cannot decode, such as the C name `main`; the raw name
    // is printed then.
    const JXFMemoryContainer readable(abi::__cxa_demangle(found.dli_sname, nullptr, nullptr, nullptr));
    text(readable.memory() ? static_cast<const char*>(readable.memory()) : found.dli_sname);
    text("+").hex(address - reinterpret_cast<std::uintptr_t>(found.dli_saddr), 1).text("\n");
    return true;
}

void JXFReportWriter::flush() {
    const std::size_t length = std::exchange(lineLength_, 0);
    if (text_) {
        text_->append(line_, length);
    } else {
        JXFFileSystem::writeAll(descriptor_, line_, length);
    }
}
