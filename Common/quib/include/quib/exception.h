#pragma once

#include <stdexcept>
#include <type_traits>

#include "scribo/logger.h"

namespace quib {

using log_writer = scribo::writer;

/// The logger of the common library's own lines.
inline constexpr scribo::logger logger{"QUIB"};

class exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The place where an exception is raised: `error_site(log).raise("no port %d", port)`.
class error_site {
public:
    /// Raises without a log line.
    explicit error_site(const char* file = __builtin_FILE(), int line = __builtin_LINE()) : file_(file), line_(line) {}
    /// Logs the place and the message as an error first.
    explicit error_site(log_writer log, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : log_(log), file_(file), line_(line) {}

    /// Throws quib::exception with the message, cut to 511 characters.
    [[noreturn]] void raise(const char* format, ...) const SCRIBO_PRINTF(2);

private:
    log_writer log_{};
    const char* file_;
    int line_;
};

/// Runs the body of a C function. An exception is logged and gives the zero result: false, 0 or null.
template <class Body>
auto guarded(log_writer log, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        log.error("exception: %s", error.what());
    } catch (...) {
        log.error("unknown exception");
    }
    return std::invoke_result_t<Body>();
}

}  // namespace quib
