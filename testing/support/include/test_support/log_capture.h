#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace test_support {

/// Collects every scribo line, of any level, as "component function: text". Make one at a time.
class log_capture {
public:
    log_capture();
    ~log_capture();

    std::string text() const;
    int count(std::string_view piece) const;
    bool contains(std::string_view piece) const { return count(piece) > 0; }
    /// Waits until `piece` has been logged that many times.
    [[nodiscard]] bool await(std::string_view piece, int times = 1) const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace test_support
