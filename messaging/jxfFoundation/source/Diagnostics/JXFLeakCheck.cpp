/*
 * When the environment asks for it, keeps a census of live objects and reports at shutdown those
 * still registered, with the backtrace of each registration. Registering and unregistering update
 * the census under its mutex, while an atomic flag lets both return at once when checking is off.
 * The final report holds that mutex, then switches checking off and empties the census.
 */
#include "Diagnostics/JXFLeakCheck.h"

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "JXFProcessWide.h"
#include "jxf/JXFObject.h"

namespace {

constexpr int defaultBacktraceDepth = 10;
constexpr long deepestBacktrace = 256;
constexpr const char* rule = "+------------------------------------------------------\n";

using Backtrace = std::vector<void*>;

struct Census {
    std::mutex mutex;
    std::map<const JXFObject*, Backtrace> objects;
    std::size_t allocated = 0;
    std::size_t released = 0;
    std::size_t maximum = 0;
};

std::atomic<bool> enabled{false};
std::atomic<int> backtraceDepth{defaultBacktraceDepth};

Backtrace captureBacktrace() {
    Backtrace frames(static_cast<std::size_t>(backtraceDepth.load()));
    if (frames.empty()) return frames;
    frames.resize(static_cast<std::size_t>(backtrace(frames.data(), static_cast<int>(frames.size()))));
    return frames;
}

void printLeaks(const Census& census) {
    std::fprintf(stderr, "| %zu objects LeaKeD:\n", census.objects.size());
    std::size_t number = 0;
    for (const auto& [object, frames] : census.objects) {
        // Not the virtual call: an override might make an object, and the census is locked.
        const char* name = object->JXFObject::toString(0);
        std::fprintf(stderr, "  %zu: %p - %s\n", number++, static_cast<const void*>(object), name);
        // backtrace_symbols_fd bypasses stdio and writes straight to the descriptor, so buffered
        // text has to go out first.
        std::fflush(stderr);
        backtrace_symbols_fd(frames.data(), static_cast<int>(frames.size()), STDERR_FILENO);
    }
}

}  // namespace

void jxfLeakCheckInit() {
    // The variable's presence is enough: a value of "0" turns checking on too.
    if (!std::getenv("JXFLeakCheck")) return;
    const char* depth = std::getenv("JXFLeakCheckMaxFrames");
    // "1000" gives 256; "-5" and text that is no number give 0, which records objects without
    // backtraces.
    backtraceDepth = depth ? static_cast<int>(std::clamp(std::strtol(depth, nullptr, 10), 0L, deepestBacktrace))
                           : defaultBacktraceDepth;

    std::fputs(rule, stderr);
    std::fputs("| JXF allocation profiling and leak checking enabled.\n", stderr);
    std::fprintf(stderr, "| Backtrace depth: %d%s\n", backtraceDepth.load(),
                 depth ? "" : " (override with env var 'JXFLeakCheckMaxFrames')");
    std::fputs(rule, stderr);
    std::fflush(stderr);
    // Set last, so that a thread that sees the flag also sees the chosen depth.
    enabled = true;
}

void jxfLeakCheckDestroy(int) {
    if (!enabled) return;
    Census& census = jxfProcessWide<Census>();
    // Held to the end, so that a thread about to unregister an object waits until the report is
    // done.
    const std::lock_guard lock(census.mutex);

    std::fputs(rule, stderr);
    std::fprintf(stderr, "| %zu objects allocated / %zu released.\n", census.allocated, census.released);
    std::fprintf(stderr, "| %zu maximum simultaneously allocated objects.\n", census.maximum);
    if (census.objects.empty()) {
        std::fputs("| no leaks.\n", stderr);
    } else {
        printLeaks(census);
    }
    std::fputs(rule, stderr);
    std::fflush(stderr);

    // Only now, so that no object was freed while the report named it.
    enabled = false;
    census.objects.clear();
    census.allocated = census.released = census.maximum = 0;
}

void jxfLeakCheckRegister(const JXFObject* object) {
    if (!enabled.load(std::memory_order_acquire)) return;
    Backtrace frames = captureBacktrace();
    Census& census = jxfProcessWide<Census>();
    const std::lock_guard lock(census.mutex);
    // Checking may have been switched off while this thread waited for the mutex, and the emptied
    // census must stay empty.
    if (!enabled) return;
    // emplace keeps an entry that exists, so an object must be unregistered before its address is
    // used again.
    census.objects.emplace(object, std::move(frames));
    ++census.allocated;
    census.maximum = std::max(census.maximum, census.objects.size());
}

void jxfLeakCheckUnregister(const JXFObject* object) {
    if (!enabled.load(std::memory_order_acquire)) return;
    Census& census = jxfProcessWide<Census>();
    const std::lock_guard lock(census.mutex);
    if (!enabled) return;
    census.objects.erase(object);
    ++census.released;
}
