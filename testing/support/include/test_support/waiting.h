#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace test_support {

/// How long a test waits for something that is sure to come. Only a failing test waits that long.
inline constexpr std::chrono::milliseconds patience = std::chrono::seconds(30);

/// Waits for a condition that announces itself to nobody, such as a file or a listening port. False on time-out.
[[nodiscard]] bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience);

/// Carries values from callbacks on other threads to the test.
template <class T>
class mailbox {
public:
    void put(T value) {
        const std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
        arrived_.notify_all();
    }

    std::optional<T> try_take(std::chrono::milliseconds limit = {}) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [this] { return !values_.empty(); })) return std::nullopt;
        std::optional<T> value(std::move(values_.front()));
        values_.pop_front();
        return value;
    }

    /// The oldest value. Throws, which fails the test, when none comes.
    T take() {
        std::optional<T> value = try_take(patience);
        if (!value) throw std::runtime_error("nothing arrived in the mailbox");
        return std::move(*value);
    }

    std::vector<T> take(std::size_t count) {
        std::vector<T> values;
        while (values.size() < count) values.push_back(take());
        return values;
    }

    /// Discards values until one matches, and returns that.
    template <class Predicate>
    T take_until(Predicate matches) {
        for (;;)
            if (T value = take(); matches(value)) return value;
    }

    /// What is there now, without waiting.
    std::vector<T> drain() {
        std::vector<T> values;
        while (auto value = try_take()) values.push_back(std::move(*value));
        return values;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<T> values_;
};

}  // namespace test_support
