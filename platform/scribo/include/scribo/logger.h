// Keeps log lines short:
//
//     constexpr scribo::logger logger{"st_reg"};
//     logger("st_reg::system::login").status("port=%d", port);
#pragma once

#include "scribo/scribo.h"

namespace scribo {

/// Writes lines under one component and function name. It borrows both texts.
struct writer {
    const char* component;
    const char* function;

#define SCRIBO_LEVEL_METHOD(name, level)                             \
    SCRIBO_PRINTF(2) void name(const char* format, ...) const {      \
        va_list arguments;                                           \
        va_start(arguments, format);                                 \
        scribo_write(level, component, function, format, arguments); \
        va_end(arguments);                                           \
    }
    SCRIBO_LEVEL_METHOD(debug, SCRIBO_DEBUG)
    SCRIBO_LEVEL_METHOD(status, SCRIBO_STATUS)
    SCRIBO_LEVEL_METHOD(warning, SCRIBO_WARNING)
    SCRIBO_LEVEL_METHOD(error, SCRIBO_ERROR)
#undef SCRIBO_LEVEL_METHOD
};

/// The writers of one component.
struct logger {
    const char* component;

    constexpr writer operator()(const char* function) const { return {component, function}; }
};

/// A writer that puts one status line at each end of a scope.
class scope : public writer {
public:
    explicit scope(writer log, const char* enter = "enter", const char* exit = "exit") : writer(log), exit_(exit) {
        status("%s", enter);
    }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;
    ~scope() { status("%s", exit_); }

private:
    const char* exit_;
};

}  // namespace scribo
