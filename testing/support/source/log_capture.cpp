/*
 * Collects scribo's log lines in memory while the object lives, for tests to search or wait for.
 * The callback and the readers share one mutex, so lines may arrive from other threads meanwhile.
 */
#include "test_support/log_capture.h"

#include "scribo/scribo.h"
#include "test_support/waiting.h"

namespace test_support {

log_capture::log_capture() {
    scribo_capture(
        [](scribo_level, const char* component, const char* function, const char* text, void* user) {
            auto& self = *static_cast<log_capture*>(user);
            const std::lock_guard lock(self.mutex_);
            self.text_.append(component).append(" ").append(function).append(": ").append(text).append("\n");
        },
        this);
}

log_capture::~log_capture() { scribo_capture(nullptr, nullptr); }

std::string log_capture::text() const {
    const std::lock_guard lock(mutex_);
    return text_;
}

int log_capture::count(std::string_view piece) const {
    const std::lock_guard lock(mutex_);
    int found = 0;
    // Moves on by one character, not by the piece's length, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = 0; (at = text_.find(piece, at)) != std::string::npos; ++at) ++found;
    return found;
}

bool log_capture::await(std::string_view piece, int times) const {
    return eventually([&] { return count(piece) >= times; });
}

}  // namespace test_support
