#include "p2p/net_manager.h"

#include <prerror.h>

#include <algorithm>
#include <utility>

#include "common.h"
#include "p2p/socket.h"
#include "quib/exception.h"

using p2p::logger;
using Socket = P2PCESocketImp_NSPR;

namespace {

constexpr int maxWakeEventRecreations = 5;
constexpr scribo::writer loopLog = logger("P2PCENetManager::process");

const char* describeFault(int flags) {
    if (flags & PR_POLL_ERR) return "brisk::socket::NET_POLL_ERR detected";
    if (flags & PR_POLL_NVAL) return "brisk::socket::NET_POLL_NVAL detected";
    return flags & PR_POLL_EXCEPT ? "brisk::socket::NET_POLL_EXCEPT detected" : nullptr;
}

}  // namespace

P2PCENetManager::P2PCENetManager(int priority) : wakeEvent_(brisk::socket::new_pollable_event()) {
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

    descriptors_.clear();
    for (const Socket* socket : polled_) {
        const int wanted = PR_POLL_READ | PR_POLL_EXCEPT | (socket->wantsWritable() ? PR_POLL_WRITE : 0);
        descriptors_.push_back({socket->descriptor_, static_cast<PRInt16>(wanted), 0});
    }
    descriptors_.push_back({wakeEvent_, PR_POLL_READ, 0});

    if (brisk::socket::poll(descriptors_.data(), static_cast<int>(descriptors_.size()), pollTimeout()) > 0) {
        if (descriptors_.back().out_flags != 0) drainWakeEvent();
        for (std::size_t index = 0; index < polled_.size(); ++index) dispatch(index);
    }
    runTimers();
}

void P2PCENetManager::rebuild() {
    while (Socket* socket = takeShutDownSocket()) socket->onReadiness(Socket::removed);
    const std::lock_guard lock(lock_);
    polled_ = sockets_;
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

void P2PCENetManager::drainWakeEvent() {
    const std::lock_guard lock(lock_);
    wakePending_ = false;
    const bool readable = descriptors_.back().out_flags & PR_POLL_READ;
    if (readable && brisk::socket::wait_for_pollable_event(wakeEvent_) == PR_SUCCESS) return;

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
    const int flags = descriptors_[index].out_flags;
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
