/*
 * Tells registered listeners when the set of network addresses on the machine changes. One shared
 * watcher, made by jxfInternalInit and dropped by jxfInternalDestroy, keeps a route for each
 * listener and runs a thread while there are routes. The thread sleeps until the system gives
 * notice, compares the fresh address list with the last one and posts an event through each route.
 * membershipMutex_ orders starting and stopping, while listenersMutex_ guards the routes that the
 * thread reads.
 */
#include "jxf/Network/JXFNetworkInterfaceWatcher.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "SystemInterfaces.h"
#include "jxf/Events/JXFApplication.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Threads/JXFThread.h"

const char* const JXFNetworkInterfaceWatcher::InterfaceChangedEvent =
    "JXFNetworkInterfaceWatcher::InterfaceChangedEvent";

namespace {

constinit JXFNamedLogger logger{"JXFNetworkInterfaceWatcher"};

constinit std::mutex singletonMutex;
// A plain pointer to a heap object, so that no destructor runs at exit; jxfInternalDestroy frees
// it.
constinit JXFSharedPtr<JXFNetworkInterfaceWatcher>* singleton = nullptr;

JXFStringPtr joined(const jxf::AddressList& addresses) {
    std::string text;
    for (const std::string& address : addresses) text += (text.empty() ? "" : ", ") + address;
    return JXFString::make(text);
}

class JXFNetworkInterfaceWatcherLinux final : public JXFNetworkInterfaceWatcher {
public:
    // The thread uses members of this class, so it has to end before they are destroyed.
    ~JXFNetworkInterfaceWatcherLinux() override { stopWatching(); }

private:
    void startWatching() override {
        if (thread_) return;
        // Subscribing before the thread starts means that no change after `add` is missed.
        try {
            notices_.emplace();
        } catch (const std::system_error& failure) {
            JXF_LOG_WARN(logger, "cannot watch the network interfaces: %s", failure.what());
            return;
        }
        // The baseline for the first comparison. A failed query counts as an empty list.
        known_ = jxf::interfaceAddresses().value_or(jxf::AddressList());

        JXFError error;
        thread_ = jxfMake<JXFThread>(watch, this, "network watcher");
        thread_->start(true, error);
        if (!error.failed()) return;
        JXF_LOG_WARN(logger, "thread start failed: %d", errno);
        thread_.reset();
    }

    void stopWatching() override {
        if (thread_) {
            // The loop in watch ends only when await returns false, so the join has to come after
            // the cancel.
            notices_->cancel();
            thread_->join();
            thread_.reset();
        }
        notices_.reset();
    }

    static int watch(void* watcher) {
        auto& self = *static_cast<JXFNetworkInterfaceWatcherLinux*>(watcher);
        while (self.notices_->await()) {
            auto current = jxf::interfaceAddresses().value_or(jxf::AddressList());
            // A notice may leave the addresses as they were, and then nobody is told.
            if (current == self.known_) continue;
            // Only the count decides "grown": going from 2 addresses to 3 gives true, swapping one
            // for another gives false. known_ must still hold the old list here.
            self.notifyListeners(joined(current), current.size() > self.known_.size());
            self.known_ = std::move(current);
        }
        return 0;
    }

    std::optional<jxf::InterfaceNotices> notices_;
    jxf::AddressList known_;
    JXFSharedPtr<JXFThread> thread_;
};

auto leadsTo(const JXFWeakPtr<JXFEventListener>& listener) {
    return [&listener](const JXFSharedPtr<JXFEventEmitter>& route) { return route->listener() == listener; };
}

}  // namespace

JXFSharedPtr<JXFNetworkInterfaceWatcher> JXFNetworkInterfaceWatcher::get() {
    const std::lock_guard lock(singletonMutex);
    return singleton ? *singleton : nullptr;
}

void JXFNetworkInterfaceWatcher::add(const JXFWeakPtr<JXFEventListener>& listener) {
    const auto route = jxfMake<JXFEventEmitter>();
    route->setListener(listener);

    const std::scoped_lock lock(membershipMutex_, listenersMutex_);
    // A listener that is added twice keeps its single route and gets each event once.
    if (std::any_of(routes_.begin(), routes_.end(), leadsTo(listener))) return;
    routes_.push_back(route);
    if (routes_.size() == 1) startWatching();
}

void JXFNetworkInterfaceWatcher::remove(const JXFWeakPtr<JXFEventListener>& listener) {
    const std::lock_guard membership(membershipMutex_);
    std::unique_lock lock(listenersMutex_);
    std::erase_if(routes_, leadsTo(listener));
    if (!routes_.empty()) return;
    // stopWatching joins the thread, which may be waiting for listenersMutex_ in notifyListeners;
    // keeping the lock would deadlock. membershipMutex_ stays held, so add cannot start a new
    // thread meanwhile.
    lock.unlock();
    stopWatching();
}

void JXFNetworkInterfaceWatcher::notifyListeners(const JXFConstStringPtr& addresses, bool grown) {
    const std::lock_guard lock(listenersMutex_);
    for (const auto& route : routes_) {
        // A string cannot be shared between threads, so each listener gets its own.
        JXFApplication::postEvent(route, jxfMake<JXFEvent>(JXFWeakPtr<JXFEventEmitter>(this), InterfaceChangedEvent,
                                                           JXFString::make(addresses), grown ? 1U : 0U));
    }
}

void JXFNetworkInterfaceWatcher::jxfInternalInit() {
    const std::lock_guard lock(singletonMutex);
    if (!singleton) singleton = new JXFSharedPtr<JXFNetworkInterfaceWatcher>(new JXFNetworkInterfaceWatcherLinux);
}

void JXFNetworkInterfaceWatcher::jxfInternalDestroy(int) {
    std::unique_lock lock(singletonMutex);
    // Taken out under the lock, so that get returns null from here on, but stopped after
    // unlocking, so that callers of get need not wait for the join.
    const std::unique_ptr<JXFSharedPtr<JXFNetworkInterfaceWatcher>> watcher(std::exchange(singleton, nullptr));
    lock.unlock();
    if (!watcher) return;
    // Others may still hold the watcher, but its thread ends with the library.
    const std::lock_guard membership((*watcher)->membershipMutex_);
    (*watcher)->stopWatching();
}
