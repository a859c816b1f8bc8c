// The log of the calling library: one per process. Any thread may call anything here, and nothing fails.
#pragma once

#include <cstdarg>
#include <cstdint>

#define SCRIBO_API extern "C" __attribute__((visibility("default")))
#define SCRIBO_PRINTF(format_index) __attribute__((format(printf, format_index, format_index + 1)))

enum scribo_level : int { SCRIBO_DEBUG = 1, SCRIBO_STATUS = 2, SCRIBO_WARNING = 3, SCRIBO_ERROR = 4, SCRIBO_OFF = 5 };

/// Sends lines of `level` and above to `directory` + `base_name` + `extension`. The file is created with the first
/// line; it rolls over at `max_file_length` bytes, and `rolling_files` files are kept in all.
/// Calls are counted: the first one decides, and the log stays open until each has had its `scribo_cleanup`.
SCRIBO_API void scribo_configure(const char* directory, const char* base_name, const char* extension, int level,
                                 unsigned rolling_files, unsigned max_file_length);
SCRIBO_API void scribo_cleanup();

/// Sets the level of everything that has none of its own.
SCRIBO_API void scribo_set_global_level(int level);
/// Sets the level of one component's lines. `category` is the function name that they carry, or "*" for all.
SCRIBO_API void scribo_setlevel(const char* component, const char* category, int level);

/// Marks the calling thread's lines with `context`, such as the user's name. Null ends the marking.
SCRIBO_API void scribo_set_thread_context(const char* context);
/// While mapping is on, a mapped thread's lines carry the context of the thread that created it.
SCRIBO_API void scribo_enable_thread_mapping(int enable);
/// Maps `thread` to `creator` (both from `scribo_thread_id`); a `creator` of 0 ends the mapping.
SCRIBO_API void scribo_map_thread(std::uint32_t thread, std::uint32_t creator);
SCRIBO_API std::uint32_t scribo_thread_id();

/// False when no line of this level can be written: lets a caller skip costly arguments.
SCRIBO_API bool scribo_enabled(scribo_level level);

SCRIBO_API void scribo_write(scribo_level level, const char* component, const char* function, const char* format,
                             va_list arguments);
SCRIBO_API void scribo_debug(const char* component, const char* function, const char* format, ...) SCRIBO_PRINTF(3);
SCRIBO_API void scribo_status(const char* component, const char* function, const char* format, ...) SCRIBO_PRINTF(3);
SCRIBO_API void scribo_warning(const char* component, const char* function, const char* format, ...) SCRIBO_PRINTF(3);
SCRIBO_API void scribo_error(const char* component, const char* function, const char* format, ...) SCRIBO_PRINTF(3);

/// Writes a status line with the milliseconds since the log was configured.
SCRIBO_API void scribo_perf(const char* component, const char* function, int mark);

/// For tests: hands every line, whatever the levels, to `sink`, one at a time. Null ends that.
using scribo_sink = void (*)(scribo_level, const char* component, const char* function, const char* text, void* user);
SCRIBO_API void scribo_capture(scribo_sink sink, void* user);
