#include "p2p/net_manager.h"

#include <prerror.h>

#include <algorithm>
#include <utility>

#include "common.h"
#include "p2p/socket.h"
#include "quib/exception.h"
#include "system_calls.h"

using p2p::logger;
using Socket = P2PCESocketImp_NSPR;

namespace {

constexpr int maxWakeEventRecreations = 5;
/// The index part of the key under which the wake event is watched.
constexpr std::uint64_t wakeIndex = 0xFFFFFFFF;
constexpr scribo::writer loopLog = logger("P2PCENetManager::process");

const char* describeFault(int flags) {
    if (flags & PR_POLL_ERR) return "brisk::socket::NET_POLL_ERR detected";
    if (flags & PR_POLL_NVAL) return "brisk::socket::NET_POLL_NVAL detected";
    return flags & PR_POLL_EXCEPT ? "brisk::socket::NET_POLL_EXCEPT detected" : nullptr;
}

}  // namespace

P2PCENetManager::P2PCENetManager(int priority)
    : watched_(std::make_unique<p2p::readiness_set>()), wakeEvent_(brisk::socket::new_pollable_event()) {
    if (!wakeEvent_) {
        logger("P2PCENetManager::P2PCENetManager")
            .error("Failed to create pollable socket %x, %x", PR_GetError(), PR_GetOSError());
        quib::error_site().raise("Failed to create pollable socket");
    }
    clockWatcher_.emplace([this] { wake(loopLog.function); });
    thread_.emplace([this] { process(); }, priority);
}

P2PCENetManager::~P2PCENetManager() {
    shutdown();
    clockWatcher_.reset();
    // For sockets that were registered after the thread had ended.
    closeSockets();
    if (wakeEvent_) brisk::socket::destroy_pollable_event(wakeEvent_);
}

void P2PCENetManager::startProcessing(Socket& socket) {
    constexpr scribo::writer log = logger("P2PCENetManager::startProcessing");
    if (!socket.descriptor_) return;
    {
        const std::lock_guard lock(lock_);
        if (socket.manager_.exchange(this) == this)
            return log.debug("startProcessing called twice for %p", static_cast<void*>(socket.descriptor_));
        sockets_.push_back(&socket);
    }
    rebuild_ = true;
    wake(log.function);
}

bool P2PCENetManager::stopProcessing(Socket& socket) {
    if (socket.manager_ != this) return !socket.isOpen();
    socket.shutdown();
    return true;
}

void P2PCENetManager::startTimer(std::chrono::milliseconds delay, P2PCETimer& timer) {
    {
        const std::lock_guard lock(lock_);
        timers_[&timer] = clock::now() + delay;
    }
    wake("P2PCENetManager::startTimer");
}

void P2PCENetManager::stopTimer(P2PCETimer& timer) {
    {
        const std::lock_guard lock(lock_);
        timers_.erase(&timer);
    }
    wake("P2PCENetManager::stopTimer");
}

void P2PCENetManager::shutdown() {
    running_ = false;
    if (onOwnThread()) return;
    wake("P2PCENetManager::shutdown");
    const std::lock_guard lock(joinLock_);
    thread_.reset();
}

void P2PCENetManager::registryChanged() {
    rebuild_ = true;
    wake("P2PCENetManager::stopProcessing");
}

void P2PCENetManager::forget(Socket& socket) {
    const std::lock_guard lock(lock_);
    std::erase(sockets_, &socket);
    // Its descriptor is still open here; once closed, its number may belong to anyone.
    if (onOwnThread()) unwatch(socket);
    std::ranges::replace(polled_, &socket, nullptr);
    rebuild_ = true;
}

void P2PCENetManager::wake(const char* function) {
    // The thread looks at the timers and the registry before it polls again.
    if (onOwnThread()) return;
    const std::lock_guard lock(lock_);
    if (!wakeEvent_) return logger(function).error("FATAL ERRROR******pollable event null********");
    // One byte at a time, so that the pipe never fills while the thread is busy.
    if (wakePending_) return;
    wakePending_ = brisk::socket::set_pollable_event(wakeEvent_) == PR_SUCCESS;
    if (!wakePending_) logger(function).error("FATAL ERRROR******unable to set event");
}

PRInt16 P2PCENetManager::wantedBy(const Socket& socket) {
    return static_cast<PRInt16>(PR_POLL_READ | PR_POLL_EXCEPT | (socket.wantsWritable() ? PR_POLL_WRITE : 0));
}

void P2PCENetManager::process() {
    threadId_ = std::this_thread::get_id();
    while (running_) {
        try {
            runPass();
        } catch (const std::exception& error) {
            loopLog.error("%s", error.what());
        }
    }
    closeSockets();
    // The system may give the same id to a later thread.
    threadId_ = std::thread::id();
}

void P2PCENetManager::runPass() {
    while (rebuild_.exchange(false)) rebuild();
    if (!running_) return;

    updateWatches();
    if (const PRInt16 wakeFound = collect()) drainWakeEvent(wakeFound);
    if (std::ranges::any_of(found_, [](PRInt16 flags) { return flags != 0; }))
        for (std::size_t index = 0; index < polled_.size(); ++index) dispatch(index);
    runTimers();
}

void P2PCENetManager::rebuild() {
    // The callback may close the socket.
    while (Socket* socket = takeShutDownSocket()) {
        unwatch(*socket);
        socket->onReadiness(Socket::removed);
    }
    // Under the lock no socket of the registry can be closed, so each descriptor is alive while it is added.
    const std::lock_guard lock(lock_);
    watchAll();
}

// A watch is ended only while its descriptor is open, because the system gives the number of a closed one to the next
// descriptor that any thread opens, and a closed one is no longer watched anyway.
void P2PCENetManager::unwatch(const Socket& socket) {
    const auto found = std::ranges::find(polled_, &socket);
    if (found == polled_.end()) return;
    Watch& watch = watches_[found - polled_.begin()];
    watched_->remove(std::exchange(watch.native, -1));
    watch.refused = false;
}

void P2PCENetManager::watchAll() {
    for (std::size_t index = 0; index < polled_.size(); ++index)
        if (polled_[index]) watched_->remove(watches_[index].native);
    polled_ = sockets_;
    watched_->remove(wakeNative_);
    const std::uint64_t base = static_cast<std::uint64_t>(++generation_) << 32;
    wakeNative_ = wakeEvent_ ? watched_->add(wakeEvent_, base | wakeIndex, PR_POLL_READ) : -1;
    watches_.assign(polled_.size(), {});
    for (std::size_t index = 0; index < polled_.size(); ++index) {
        const PRInt16 flags = wantedBy(*polled_[index]);
        const int native = watched_->add(polled_[index]->descriptor_, base | index, flags);
        watches_[index] = {native, flags, native < 0};
    }
    found_.assign(polled_.size(), 0);
}

// A TCP socket wants to hear that it can write only while it connects.
void P2PCENetManager::updateWatches() {
    const std::uint64_t base = static_cast<std::uint64_t>(generation_) << 32;
    for (std::size_t index = 0; index < polled_.size(); ++index) {
        Watch& watch = watches_[index];
        const PRInt16 flags = polled_[index] ? wantedBy(*polled_[index]) : watch.flags;
        if (flags == watch.flags || watch.native < 0) continue;
        watched_->change(watch.native, base | index, flags);
        watch.flags = flags;
    }
}

// Spreads what the wait found over `found_`, and gives what it found of the wake event.
PRInt16 P2PCENetManager::collect() {
    watched_->wait(pollTimeout(), ready_);
    std::ranges::fill(found_, 0);
    PRInt16 wakeFound = 0;
    for (const auto& [key, flags] : ready_) {
        if (key >> 32 != generation_) continue;
        const std::uint64_t index = key & wakeIndex;
        if (index == wakeIndex) {
            wakeFound = flags;
        } else if (index < found_.size()) {
            found_[index] = flags;
        }
    }
    // As a poll would, it tells of a descriptor that the kernel would not watch.
    for (std::size_t index = 0; index < watches_.size(); ++index)
        if (watches_[index].refused) found_[index] = PR_POLL_NVAL;
    return wakeFound;
}

Socket* P2PCENetManager::takeShutDownSocket() {
    const std::lock_guard lock(lock_);
    const auto found = std::ranges::find_if(sockets_, [](const Socket* socket) { return socket->shutDown_.load(); });
    if (!running_ || found == sockets_.end()) return nullptr;
    Socket* socket = *found;
    sockets_.erase(found);
    socket->manager_ = nullptr;
    return socket;
}

int P2PCENetManager::pollTimeout() {
    const std::lock_guard lock(lock_);
    if (timers_.empty()) return Socket::noTimeout;
    const auto first = std::ranges::min_element(timers_, {}, [](const auto& timer) { return timer.second; });
    return std::max(1, quib::sys::milliseconds_until(first->second));
}

void P2PCENetManager::drainWakeEvent(PRInt16 found) {
    const std::lock_guard lock(lock_);
    wakePending_ = false;
    const bool readable = found & PR_POLL_READ;
    if (readable && brisk::socket::wait_for_pollable_event(wakeEvent_) == PR_SUCCESS) return;
    // A new event would need a new watch.
    rebuild_ = true;
    watched_->remove(std::exchange(wakeNative_, -1));

    loopLog.error("FATAL ERRROR******WaitForPollableEvent failed");
    brisk::socket::destroy_pollable_event(std::exchange(wakeEvent_, nullptr));
    if (wakeEventRecreations_ < maxWakeEventRecreations) {
        loopLog.status("Recreating pollable event %d", wakeEventRecreations_++);
        wakeEvent_ = brisk::socket::new_pollable_event();
    }
    if (wakeEvent_) return;
    running_ = false;
    quib::error_site().raise("P2PCENetManager::process pollable event error");
}

void P2PCENetManager::dispatch(std::size_t index) {
    // Any callback may close or shut down any socket, or the manager.
    const auto give = [&](Socket::Readiness readiness) {
        if (running_ && polled_[index] && !polled_[index]->shutDown_) polled_[index]->onReadiness(readiness);
    };

    // A refused connection is readable and writable as well, so the error has to win.
    const int flags = found_[index];
    if (const char* fault = describeFault(flags)) {
        loopLog.error("%s", fault);
        return give(Socket::exceptional);
    }
    if (flags & (PR_POLL_READ | PR_POLL_HUP)) give(Socket::readable);
    if (flags & PR_POLL_WRITE) give(Socket::writable);
}

void P2PCENetManager::runTimers() {
    const auto now = clock::now();
    while (P2PCETimer* timer = takeExpiredTimer(now)) timer->on_timer_event();
}

P2PCETimer* P2PCENetManager::takeExpiredTimer(clock::time_point now) {
    const std::lock_guard lock(lock_);
    const auto first = std::ranges::min_element(timers_, {}, [](const auto& timer) { return timer.second; });
    if (!running_ || first == timers_.end() || first->second > now) return nullptr;
    return timers_.extract(first).key();
}

void P2PCENetManager::closeSockets() {
    std::unique_lock lock(lock_);
    const auto left = sockets_;
    lock.unlock();
    for (Socket* socket : left) socket->close();
}
