#include "quib/sys/clock.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace quib::sys {
namespace {

std::atomic<milliseconds> skipped{milliseconds(0)};

struct watcher_list {
    std::mutex mutex;
    std::vector<clock::watcher*> all;
};

watcher_list& watchers() {
    static auto& list = *new watcher_list;  // never destroyed: threads may end while the process exits
    return list;
}

}  // namespace

clock::time_point clock::now() { return std::chrono::steady_clock::now() + skipped.load(); }

void clock::advance(milliseconds step) {
    const std::lock_guard lock(watchers().mutex);
    skipped = skipped.load() + step;
    for (const watcher* each : watchers().all) each->wake_();
}

clock::watcher::watcher(std::function<void()> wake) : wake_(std::move(wake)) {
    const std::lock_guard lock(watchers().mutex);
    watchers().all.push_back(this);
}

clock::watcher::~watcher() {
    const std::lock_guard lock(watchers().mutex);
    std::erase(watchers().all, this);
}

int milliseconds_until(clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

std::int64_t tick_count() { return std::chrono::duration_cast<milliseconds>(clock::now().time_since_epoch()).count(); }

void sleep(milliseconds length) { std::this_thread::sleep_for(length); }

}  // namespace quib::sys
