/*
 * Gives a run loop one epoll descriptor to wait on, with an eventfd inside it as the wake-up
 * signal. `raise` and `lower` move its count by one, while `interrupt` adds one that `wait` takes
 * back itself. If a watcher is set, `wait`, `deliver` and `rearm` go through it; otherwise `wait`
 * only collects and the other two do nothing. A process-wide map finds a loop's set by its id. The
 * mutex guards the descriptors but is not held during the epoll wait, so other threads can raise
 * meanwhile.
 */
#include "Events/JXFWakeUpDescriptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <utility>

#include "JXFProcessWide.h"

namespace {

std::atomic<const JXFWakeUpDescriptor::Watcher*> currentWatcher{nullptr};

struct Enrolled {
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<JXFWakeUpDescriptor>> sets;
};

Enrolled& enrolled() { return jxfProcessWide<Enrolled>(); }

}  // namespace

JXFWakeUpDescriptor::JXFWakeUpDescriptor()
    : set_(epoll_create1(EPOLL_CLOEXEC)), events_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE)) {
    // The eventfd is level-triggered and stays in the set: a wait returns at once while it is raised.
    epoll_event interest{EPOLLIN, {.ptr = nullptr}};
    if (set_ >= 0 && events_ >= 0 && epoll_ctl(set_, EPOLL_CTL_ADD, events_, &interest) == 0) return;
    // Whichever step failed, both descriptors go, so that the object either works as a whole or
    // reports -1 and refuses `raise`.
    close();
}

int JXFWakeUpDescriptor::descriptor() const {
    const std::lock_guard lock(mutex_);
    return set_;
}

bool JXFWakeUpDescriptor::raise() {
    const std::lock_guard lock(mutex_);
    return events_ >= 0 && eventfd_write(events_, 1) == 0;
}

void JXFWakeUpDescriptor::lower() {
    const std::lock_guard lock(mutex_);
    eventfd_t count = 0;
    // Takes one from the count: after two raises and one lower the set is still readable. At 0 the
    // read fails at once instead of blocking.
    if (events_ >= 0) eventfd_read(events_, &count);
}

void JXFWakeUpDescriptor::close() {
    const std::lock_guard lock(mutex_);
    if (events_ >= 0) ::close(std::exchange(events_, -1));
    if (set_ >= 0) ::close(std::exchange(set_, -1));
}

void JXFWakeUpDescriptor::interrupt() {
    const std::lock_guard lock(mutex_);
    // The flag lets several interrupts before the end of a wait add one count between them,
    // matching the single read in `wait`.
    if (!interrupted_ && events_ >= 0) interrupted_ = eventfd_write(events_, 1) == 0;
}

void JXFWakeUpDescriptor::wait(int timeoutMs) {
    // Loaded once, so that the test and the call use the same pointer even if `setWatcher` runs in
    // between.
    if (const Watcher* const watcher = currentWatcher) {
        watcher->collect(*this, timeoutMs);
    } else {
        std::array<epoll_event, 1> found{};
        collect(found, timeoutMs);
    }
    const std::lock_guard lock(mutex_);
    eventfd_t count = 0;
    if (std::exchange(interrupted_, false) && events_ >= 0) eventfd_read(events_, &count);
}

void JXFWakeUpDescriptor::deliver() {
    if (const Watcher* const watcher = currentWatcher) watcher->deliver();
}

void JXFWakeUpDescriptor::rearm() {
    if (const Watcher* const watcher = currentWatcher) watcher->rearm();
}

void JXFWakeUpDescriptor::setWatcher(const Watcher* watcher) { currentWatcher = watcher; }

int JXFWakeUpDescriptor::control(int operation, int descriptor, epoll_event* interest) {
    const std::lock_guard lock(mutex_);
    if (set_ < 0) {
        errno = EBADF;
        return -1;
    }
    return epoll_ctl(set_, operation, descriptor, interest);
}

int JXFWakeUpDescriptor::collect(std::span<epoll_event> found, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const int set = descriptor();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const int count = epoll_wait(set, found.data(), static_cast<int>(found.size()), timeoutMs);
        if (count >= 0 || errno != EINTR) return count;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // A signal 200 ms into a wait of 500 leaves 300. The lower bound of 0 matters, as a
        // negative rest would mean waiting for ever; timeouts of -1 and 0 are reused unchanged.
        if (timeoutMs > 0) timeoutMs = std::max(0, static_cast<int>(left.count()));
    }
}

void JXFWakeUpDescriptor::enrol(std::int64_t loop, const std::shared_ptr<JXFWakeUpDescriptor>& set) {
    Enrolled& all = enrolled();
    const std::lock_guard lock(all.mutex);
    all.sets[loop] = set;
}

void JXFWakeUpDescriptor::withdraw(std::int64_t loop, const JXFWakeUpDescriptor* set) {
    Enrolled& all = enrolled();
    const std::lock_guard lock(all.mutex);
    // The pointer is compared so that a set enrolled later under the same id stays.
    if (const auto found = all.sets.find(loop); found != all.sets.end() && found->second.get() == set)
        all.sets.erase(found);
}

std::shared_ptr<JXFWakeUpDescriptor> JXFWakeUpDescriptor::ofLoop(std::int64_t loop) {
    Enrolled& all = enrolled();
    const std::lock_guard lock(all.mutex);
    const auto found = all.sets.find(loop);
    return found != all.sets.end() ? found->second : nullptr;
}
