#include "JXFFastSocketManager.h"

#include <prerror.h>
#include <private/pprio.h>
#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "Events/JXFWakeUpDescriptor.h"
#include "JXFProcessWide.h"
#include "JXFSocketImp_NSPR.h"
#include "brisk/poll_flags.h"

namespace {

using Socket = JXFSharedPtr<JXFSocketImp_NSPR>;

constexpr PRInt16 everything = PR_POLL_READ | PR_POLL_WRITE | PR_POLL_EXCEPT;
constexpr PRInt16 failure = PR_POLL_EXCEPT | PR_POLL_ERR | PR_POLL_NVAL;

struct Watch {
    Socket socket;
    PROsfd native = -1;
    // Polling is level-triggered, so what has been reported is left out until the owner has acted on it.
    // With `everything` outstanding the descriptor is not polled at all.
    PRInt16 outstanding = 0;
    /// The set of the run loop that the socket's events go to, whose thread hears of the socket itself.
    std::shared_ptr<JXFWakeUpDescriptor> set;
    std::int64_t loop = 0;
    /// What the kernel watches the descriptor for, level-triggered: it goes on reporting that until it is changed.
    PRInt16 armedFor = 0;
    bool registered = false;
    bool connecting = false;
};

struct Report {
    Socket socket;
    const char* eventCode;
    JXFSharedPtr<JXFObject> data;
};

JXFSharedPtr<JXFObject> pollFailure(int nativeError = 0) {
    JXFErrorEx error(JXFCommonErrors::FND_netSocketManagerFailure);
    error.setNsprErrorCode(PR_GetError());
    if (nativeError != 0) error.setNativeErrorCode(nativeError);
    return jxfMake<JXFEventDataHolder<JXFErrorEx>>(error);
}

void classify(Watch& watch, PRInt16 found, std::vector<Report>& reports) {
    // Linux reports a hang-up whether it was asked for or not; only a read can tell what it means.
    if (found == PR_POLL_HUP) {
        found = PR_POLL_READ & ~watch.outstanding;
        watch.outstanding = everything;
    }
    if (found & failure) {
        watch.outstanding = everything;
        reports.push_back({watch.socket, JXFSocketImp::ErrorEvent, pollFailure()});
    }
    if (found & PR_POLL_READ) reports.push_back({watch.socket, JXFSocketImp::ReadEvent, {}});
    if (found & PR_POLL_WRITE) reports.push_back({watch.socket, JXFSocketImp::WriteEvent, {}});
    watch.outstanding |= found & everything;
}

// Each descriptor sits in the epoll set of the run loop that its events go to, armed for one report at a time, and
// that loop's thread waits on the set: no thread stands between the kernel and the owner. Whoever changes what is
// outstanding re-arms the descriptor there and then, so an owner that has read is watched again at once.
class Poller {
public:
    /// Connections may outlive jxfDestroy, so the poller is only closed then, never destroyed.
    static Poller& instance() { return jxfProcessWide<Poller>(); }

    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        static constexpr JXFWakeUpDescriptor::Watcher watcher{collectOn, deliverHere, rearmHere};
        JXFWakeUpDescriptor::setWatcher(&watcher);
    }

    void close() {
        std::unique_lock lock(mutex_);
        open_ = false;
        for (auto& entry : watches_) disarm(entry.second);
        const auto abandoned = std::exchange(watches_, {});
        const auto failed = std::exchange(failures_, {});
        failuresNoted_ = 0;
        lock.unlock();
    }

    void add(const Socket& socket) {
        const std::lock_guard lock(mutex_);
        if (!open_) return;
        Watch& watch = watches_[socket->fileDescriptor()];
        watch.socket = socket;
        watch.native = PR_FileDesc2NativeHandle(socket->fileDescriptor());
        if (socket->isResolving()) watch.outstanding = everything;
        socket->setSocketUsedCallback(socketUsedCallback);
        arm(socket->fileDescriptor(), watch);
    }

    void remove(const Socket& socket) {
        std::unique_lock lock(mutex_);
        socket->setSocketUsedCallback(nullptr);
        const auto entry = watches_.find(socket->fileDescriptor());
        if (entry == watches_.end()) return;
        const auto set = entry->second.set;
        disarm(entry->second);
        watches_.erase(entry);
        // A wait under way may have found the descriptor; once it is over, nothing more is said of it.
        if (!set) return;
        // Read before the waits under way, so that a wait that ends in between is waited for again rather than missed.
        const unsigned ended = set->waits().ended;
        if (set->waits().underWay == 0) return;
        set->interrupt();
        ++removersWaiting_;
        waitEnded_.wait(lock, [&set, ended] { return set->waits().ended != ended; });
        --removersWaiting_;
    }

private:
    static bool socketUsedCallback(PRFileDesc* descriptor, JXFSocketImp_NSPR::callType call) {
        using enum JXFSocketImp_NSPR::callType;
        Poller& self = instance();
        const std::lock_guard lock(self.mutex_);
        const auto entry = self.watches_.find(descriptor);
        if (entry == self.watches_.end()) return false;
        if (call == connectingCall || call == connectedCall) {
            self.setConnecting(descriptor, entry->second, call == connectingCall);
            return false;
        }
        PRInt16& outstanding = entry->second.outstanding;
        const PRInt16 direction = call == writeCall || call == wroteAllCall ? PR_POLL_WRITE : PR_POLL_READ;
        if (!(outstanding & direction)) return false;
        // A socket that took a whole write is still writable as far as a poll could tell, and one that filled the
        // whole buffer and has bytes left is readable: rather than have the kernel look, the socket announces it, and
        // the descriptor stays out of that set.
        if ((call == wroteAllCall || call == readAllCall) && outstanding != everything) return true;
        outstanding = outstanding == everything ? 0 : static_cast<PRInt16>(outstanding & ~direction);
        self.arm(descriptor, entry->second);
        return false;
    }

    /// While its owner connects it, the descriptor is out of the set, so that no other thread touches it.
    void setConnecting(PRFileDesc* descriptor, Watch& watch, bool connecting) {
        watch.connecting = connecting;
        if (connecting)
            disarm(watch);
        else
            arm(descriptor, watch);
    }

    /// Moves the watch to the set of the loop that the socket's events now go to, which its listener decides.
    static void follow(Watch& watch) {
        const std::int64_t loop = watch.socket->eventsLoop();
        if (watch.set && loop == watch.loop) return;
        disarm(watch);
        watch.loop = loop;
        watch.set = JXFWakeUpDescriptor::ofLoop(loop);
    }

    /// Has the kernel watch the descriptor for whatever is not outstanding, or not at all when that is nothing. An
    /// owner that acts on a report before its thread waits again finds the descriptor armed as it should be, which
    /// spares the system call.
    void arm(PRFileDesc* descriptor, Watch& watch) {
        if (watch.connecting) return;
        follow(watch);
        const PRInt16 wanted = everything & ~watch.outstanding;
        if (!watch.set) return;
        if (wanted == 0) return disarm(watch);
        if (watch.registered && watch.armedFor == wanted) return;
        epoll_event interest{brisk::kernel_interest(wanted), {.ptr = descriptor}};
        const int operation = watch.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        if (watch.set->control(operation, watch.native, &interest) == 0) {
            watch.registered = true;
            watch.armedFor = wanted;
            return;
        }
        // The descriptor would never be reported; its owner hears of it as of a failed poll.
        watch.outstanding = everything;
        failures_.push_back({watch.socket, watch.set.get(), errno});
        ++failuresNoted_;
        watch.set->interrupt();
    }

    static void disarm(Watch& watch) {
        watch.armedFor = 0;
        if (std::exchange(watch.registered, false) && watch.set)
            watch.set->control(EPOLL_CTL_DEL, watch.native, nullptr);
    }

    /// What the calling thread's last wait found: the reports to post, and the descriptors reported, to be armed
    /// again for what is not outstanding before the thread waits again or its host polls, so that the kernel does not
    /// report them again meanwhile.
    struct Found {
        std::vector<Report> reports;
        std::vector<PRFileDesc*> reported;
    };

    static Found& foundHere() {
        thread_local Found found;
        return found;
    }

    static void collectOn(JXFWakeUpDescriptor& set, int timeoutMs) { instance().collect(set, timeoutMs); }
    static void deliverHere() {
        for (Report& report : foundHere().reports) report.socket->announce(report.eventCode, std::move(report.data));
        foundHere().reports.clear();
    }
    static void rearmHere() {
        if (foundHere().reported.empty()) return;
        Poller& self = instance();
        const std::lock_guard lock(self.mutex_);
        self.rearm(foundHere().reported);
    }

    /// A descriptor removed meanwhile is not looked at.
    void rearm(std::vector<PRFileDesc*>& reported) {
        for (PRFileDesc* descriptor : reported)
            if (const auto watch = watches_.find(descriptor); watch != watches_.end()) arm(descriptor, watch->second);
        reported.clear();
    }

    // The lock is taken only for what is there: each thread's loop waits here, for every wake-up, whether or not it
    // has sockets, and the thread of another loop that reads at the same moment would wait for it.
    void collect(JXFWakeUpDescriptor& set, int timeoutMs) {
        Found& here = foundHere();
        std::array<epoll_event, 64> found{};
        bool failed = false;
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!here.reported.empty() || failuresNoted_ > 0) {
            lock.lock();
            rearm(here.reported);
            // A failure noted since the last wait has no wake-up of its own then.
            failed = std::any_of(failures_.begin(), failures_.end(),
                                 [&set](const Failure& failure) { return failure.set == &set; });
            lock.unlock();
        }
        // A remover that finds no wait under way has taken its descriptor out of the set before this one began.
        ++set.waits().underWay;
        const int count = set.collect(found, failed ? 0 : timeoutMs);
        const std::span events(found.data(), static_cast<std::size_t>(std::max(count, 0)));
        const bool sockets = std::any_of(events.begin(), events.end(),
                                         [](const epoll_event& event) { return event.data.ptr != nullptr; });
        if (sockets || failuresNoted_ > 0) lock.lock();
        --set.waits().underWay;
        ++set.waits().ended;
        if (!lock.owns_lock()) {
            if (removersWaiting_ > 0) notifyRemovers();
            return;
        }
        waitEnded_.notify_all();
        // No owner can remove a found descriptor before the lock is free, so none has been reused.
        for (const epoll_event& event : events) {
            if (!event.data.ptr) continue;
            const auto watch = watches_.find(static_cast<PRFileDesc*>(event.data.ptr));
            if (watch == watches_.end()) continue;
            // What is outstanding has been said; only a hang-up or a failure, which the kernel always reports, is new.
            const PRInt16 found = brisk::found_flags(event.events) & ~(watch->second.outstanding & everything);
            classify(watch->second, found, here.reports);
            here.reported.push_back(watch->first);
        }
        failuresNoted_ -= static_cast<int>(std::erase_if(failures_, [&here, &set](Failure& failure) {
            if (failure.set != &set) return false;
            here.reports.push_back({std::move(failure.socket), JXFSocketImp::ErrorEvent, pollFailure(failure.error)});
            return true;
        }));
    }

    void notifyRemovers() {
        const std::lock_guard lock(mutex_);
        waitEnded_.notify_all();
    }

    struct Failure {
        Socket socket;
        const JXFWakeUpDescriptor* set;
        int error;
    };

    std::mutex mutex_;
    std::condition_variable waitEnded_;
    std::map<PRFileDesc*, Watch> watches_;
    std::vector<Failure> failures_;
    std::atomic<int> failuresNoted_{0};  // the size of `failures_`
    std::atomic<int> removersWaiting_{0};
    bool open_ = false;
};

}  // namespace

void JXFFastSocketManager::addSocket(const JXFSharedPtr<JXFSocketImp>& socket) {
    if (const Socket own = socket.dynamicCast<JXFSocketImp_NSPR>(); own && own->fileDescriptor())
        Poller::instance().add(own);
}

void JXFFastSocketManager::removeSocket(const JXFSharedPtr<JXFSocketImp>& socket) {
    if (const Socket own = socket.dynamicCast<JXFSocketImp_NSPR>()) Poller::instance().remove(own);
}

void JXFFastSocketManager::jxfInternalInit() { Poller::instance().open(); }

void JXFFastSocketManager::jxfInternalDestroy(int) { Poller::instance().close(); }
