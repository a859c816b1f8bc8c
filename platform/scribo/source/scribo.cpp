/*
 * Formats log lines and writes them to a rolling file through spdlog, with one process-wide state
 * behind one mutex. Functions that touch this state pass their work to with_state, which locks,
 * runs it and then recomputes the atomic threshold. scribo_write reads that threshold first, so a
 * line that nobody wants costs neither lock nor formatting; a line that passes is judged again
 * under the lock by its own component and function. The last scribo_cleanup resets the
 * configuration, while thread mappings and the capturing sink outlive it.
 */
#include "scribo/scribo.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace {

// Gives date, time with milliseconds, thread id padded to six places, and text. spdlog's own level
// is left out because write passes every line as info and puts the real level's name into the
// text.
constexpr auto line_pattern = "%Y-%m-%d %H:%M:%S.%e %6t %v";
constexpr unsigned most_rolling_files = 1000;

// The lowest level that anything listens to; a line below it is dropped before it is formatted.
std::atomic<int> threshold{SCRIBO_OFF};

const char* level_name(scribo_level level) {
    switch (level) {
        case SCRIBO_DEBUG: return "debug";
        case SCRIBO_STATUS: return "status";
        case SCRIBO_WARNING: return "warning";
        default: return "error";
    }
}

// Formats in two passes, first to measure and then to write. A va_list can be walked only once,
// hence the copy. For "port=%d" with 5060 the first pass gives 9, and the second may write 10
// bytes, the last being the terminator that the string already has room for. A negative result,
// which reports a formatting error, becomes an empty text.
std::string format_text(const char* format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    std::string text(std::max(std::vsnprintf(nullptr, 0, format, measuring), 0), '\0');
    va_end(measuring);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

// What lasts from the first scribo_configure to the last scribo_cleanup.
struct configuration {
    // Empty while the log is closed or its file could not be opened; write and lowest_level both
    // go by this.
    std::string path;
    // Counts the current file as well as the old ones.
    unsigned rolling_files = 1;
    unsigned max_file_length = 1;
    int global_level = SCRIBO_OFF;
    std::map<std::pair<std::string, std::string>, int> levels;
    bool thread_mapping = false;
    std::map<std::uint32_t, std::string> contexts;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Null until the first line that is meant for the file.
    std::unique_ptr<spdlog::logger> file;

    // Looks for the exact function, then for "*", then takes the global level. With "*" at 1 and
    // "noisy" at 5 for one component, an error (4) from "noisy" is dropped while a debug line (1)
    // from its other functions passes.
    int level_of(const char* component, const char* function) const {
        for (const char* category : {function, "*"})
            if (const auto own = levels.find({component, category}); own != levels.end()) return own->second;
        return global_level;
    }

    // This is only a lower bound for the threshold: a line that reaches it can still be refused by
    // level_of.
    int lowest_level() const {
        int lowest = global_level;
        for (const auto& [key, level] : levels) lowest = std::min(lowest, level);
        return path.empty() ? SCRIBO_OFF : lowest;
    }

    // A file that cannot be opened throws once and is not tried again.
    void open_file() {
        // The path is put back only after the file has opened. If the constructor below throws, it
        // stays empty and the log counts as closed.
        const std::string name = std::exchange(path, {});
        // The single-threaded sink is enough because log_state's mutex is held here. spdlog counts
        // the old files apart from the current one, so 2 files in all are passed as 1.
        file = std::make_unique<spdlog::logger>(
            "scribo", std::make_shared<spdlog::sinks::rotating_file_sink_st>(name, max_file_length, rolling_files - 1));
        file->set_pattern(line_pattern);
        // Every line is logged as info, so each one is flushed at once and can be read from the
        // file straight away.
        file->flush_on(spdlog::level::info);
        path = name;
    }
};

struct log_state {
    std::mutex mutex;
    // The scribo_configure calls that still await their scribo_cleanup.
    int users = 0;
    configuration config;
    // From thread to creator. An entry stays after its thread has ended, until it is mapped to 0
    // or replaced.
    std::map<std::uint32_t, std::uint32_t> creators;
    scribo_sink sink = nullptr;
    void* sink_user = nullptr;

    // Climbs from the thread to its creators until one has a context. If 30 is mapped to 20 and 20
    // to 10, and only 10 is marked "alice", the third step finds "alice" for 30; two entries allow
    // exactly those three steps.
    std::string context_of(std::uint32_t thread) const {
        // Bounded, because reused thread ids could close the chain of creators into a ring.
        for (std::size_t step = 0; step <= creators.size(); ++step) {
            if (const auto own = config.contexts.find(thread); own != config.contexts.end()) return own->second;
            const auto creator = creators.find(thread);
            // Checked after the thread's own context, which therefore applies even while mapping
            // is off.
            if (!config.thread_mapping || creator == creators.end()) break;
            thread = creator->second;
        }
        return {};
    }

    void write(scribo_level level, const char* component, const char* function, const char* format, va_list arguments) {
        const bool to_file = !config.path.empty() && level >= config.level_of(component, function);
        if (!to_file && !sink) return;

        const std::string text = format_text(format, arguments);
        // The mutex is held during this call, which hands lines over one at a time. A sink must
        // not log or change settings itself, because that would lock the same mutex again.
        if (sink) sink(level, component, function, text.c_str(), sink_user);
        if (!to_file) return;
        if (!config.file) config.open_file();
        // The text goes in as an argument and not as part of the format, so braces in it stay as
        // they are.
        config.file->info("{} [{}] {} {}: {}", level_name(level), context_of(scribo_thread_id()), component, function,
                          text);
    }
};

log_state& the_state() {
    static auto& state = *new log_state;  // never destroyed: threads may log while the process exits
    return state;
}

// Runs `work` on the locked state. Logging must never fail its caller, so a full disk or memory only loses lines.
template <class Work>
void with_state(Work work) noexcept {
    try {
        log_state& state = the_state();
        const std::lock_guard lock(state.mutex);
        work(state);
        // Stored under the lock, so that the stores follow the order of the changes. A sink wants
        // all levels, whatever the configuration says.
        threshold.store(state.sink ? SCRIBO_DEBUG : state.config.lowest_level(), std::memory_order_relaxed);
    } catch (const std::exception&) {
    }
}

}  // namespace

void scribo_configure(const char* directory, const char* base_name, const char* extension, int level,
                      unsigned rolling_files, unsigned max_file_length) {
    with_state([&](log_state& state) {
        // Later callers only add to the count; their arguments are ignored.
        if (state.users++ > 0) return;
        std::string path = directory;
        if (!path.empty() && path.back() != '/') path += '/';
        state.config.path = path + base_name + extension;
        state.config.global_level = level;
        // At least 1, or the subtraction in open_file would wrap around.
        state.config.rolling_files = std::clamp(rolling_files, 1u, most_rolling_files);
        state.config.max_file_length = std::max(max_file_length, 1u);
        state.config.start = std::chrono::steady_clock::now();
    });
}

void scribo_cleanup() {
    with_state([](log_state& state) {
        // A surplus call leaves the count at 0. Assigning a fresh configuration closes the file
        // and drops levels and contexts.
        if (state.users > 0 && --state.users == 0) state.config = {};
    });
}

void scribo_set_global_level(int level) {
    with_state([&](log_state& state) { state.config.global_level = level; });
}

void scribo_setlevel(const char* component, const char* category, int level) {
    with_state([&](log_state& state) { state.config.levels[{component, category}] = level; });
}

void scribo_set_thread_context(const char* context) {
    // The work runs on the calling thread, so the id taken inside it is the caller's.
    with_state([&](log_state& state) {
        if (context)
            state.config.contexts[scribo_thread_id()] = context;
        else
            state.config.contexts.erase(scribo_thread_id());
    });
}

void scribo_enable_thread_mapping(int enable) {
    with_state([&](log_state& state) { state.config.thread_mapping = enable != 0; });
}

void scribo_map_thread(std::uint32_t thread, std::uint32_t creator) {
    with_state([&](log_state& state) {
        if (creator != 0)
            state.creators[thread] = creator;
        else
            state.creators.erase(thread);
    });
}

// The kernel's thread ids are never 0, which leaves 0 free to end a mapping.
std::uint32_t scribo_thread_id() { return static_cast<std::uint32_t>(gettid()); }

// Relaxed order is enough, since no other data is read on the strength of this value.
bool scribo_enabled(scribo_level level) { return level >= threshold.load(std::memory_order_relaxed); }

void scribo_write(scribo_level level, const char* component, const char* function, const char* format,
                  va_list arguments) {
    if (level < threshold.load(std::memory_order_relaxed)) return;
    with_state([&](log_state& state) { state.write(level, component, function, format, arguments); });
}

#define SCRIBO_LEVEL_FUNCTION(name, level)                                            \
    void name(const char* component, const char* function, const char* format, ...) { \
        va_list arguments;                                                            \
        va_start(arguments, format);                                                  \
        scribo_write(level, component, function, format, arguments);                  \
        va_end(arguments);                                                            \
    }
SCRIBO_LEVEL_FUNCTION(scribo_debug, SCRIBO_DEBUG)
SCRIBO_LEVEL_FUNCTION(scribo_status, SCRIBO_STATUS)
SCRIBO_LEVEL_FUNCTION(scribo_warning, SCRIBO_WARNING)
SCRIBO_LEVEL_FUNCTION(scribo_error, SCRIBO_ERROR)

void scribo_perf(const char* component, const char* function, int mark) {
    std::chrono::duration<double, std::milli> elapsed{};
    // The lock is released before the line is written, because scribo_status takes it again.
    with_state([&](log_state& state) { elapsed = std::chrono::steady_clock::now() - state.config.start; });
    scribo_status(component, function, "performance mark %d at %.1f ms", mark, elapsed.count());
}

void scribo_capture(scribo_sink sink, void* user) {
    // Both are set under one lock, so no line meets a new sink with the old user pointer.
    with_state([&](log_state& state) {
        state.sink = sink;
        state.sink_user = user;
    });
}
