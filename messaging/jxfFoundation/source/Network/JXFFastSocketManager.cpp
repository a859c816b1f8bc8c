#include "JXFFastSocketManager.h"

#include <prerror.h>
#include <private/pprio.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "JXFProcessWide.h"
#include "JXFSocketImp_NSPR.h"
#include "brisk/poll_flags.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Threads/JXFThread.h"

namespace {

using Socket = JXFSharedPtr<JXFSocketImp_NSPR>;

constinit JXFNamedLogger logger{"JXFFastSocketManager"};

constexpr PRInt16 everything = PR_POLL_READ | PR_POLL_WRITE | PR_POLL_EXCEPT;
constexpr PRInt16 failure = PR_POLL_EXCEPT | PR_POLL_ERR | PR_POLL_NVAL;
constexpr int maxWakeUpRecreations = 5;

struct Watch {
    Socket socket;
    PROsfd native = -1;
    // Polling is level-triggered, so what has been reported is left out until the owner has acted on it.
    // With `everything` outstanding the descriptor is not polled at all.
    PRInt16 outstanding = 0;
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

// The descriptors sit in an epoll set, each armed for one report at a time. Whoever changes what is outstanding
// re-arms the descriptor there and then, so an owner that has read needs no pass of this thread to be watched again.
class Poller {
public:
    /// Connections may outlive jxfDestroy, so the poller is only closed then, never destroyed.
    static Poller& instance() { return jxfProcessWide<Poller>(); }

    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
    }

    void close() {
        std::unique_lock lock(mutex_);
        open_ = false;
        wake();
        const auto thread = std::exchange(thread_, {});
        lock.unlock();
        if (thread) thread->join();

        lock.lock();
        const auto abandoned = std::exchange(watches_, {});
        failures_.clear();
        destroyWakeUp();
        if (set_ >= 0) ::close(std::exchange(set_, -1));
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
        start();
        arm(socket->fileDescriptor(), watch);
    }

    void remove(const Socket& socket) {
        std::unique_lock lock(mutex_);
        socket->setSocketUsedCallback(nullptr);
        const auto entry = watches_.find(socket->fileDescriptor());
        if (entry == watches_.end()) return;
        disarm(entry->second);
        watches_.erase(entry);
        // A pass under way may have found the descriptor; once it is over, nothing more is said of it.
        if (!polling_) return;
        wake();
        pollReturned_.wait(lock, [this, pass = passes_] { return passes_ != pass; });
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
        // whole buffer and has bytes left is readable: rather than have this thread look, the socket announces it, and
        // the descriptor stays out of that set.
        if ((call == wroteAllCall || call == readAllCall) && outstanding != everything) return true;
        outstanding = outstanding == everything ? 0 : static_cast<PRInt16>(outstanding & ~direction);
        self.arm(descriptor, entry->second);
        return false;
    }

    void start() {
        if (running_) return;
        if (thread_) std::exchange(thread_, {})->join();  // it gave up, and takes the lock no more
        if (set_ < 0) set_ = epoll_create1(EPOLL_CLOEXEC);
        if (set_ < 0) return;
        if (!wakeUp_) createWakeUp();
        if (!wakeUp_) return;
        JXFError error;
        const auto thread = jxfMake<JXFThread>(socketThreadFunction, this, "socket poll");
        thread->start(true, error);
        running_ = !error.failed();
        if (running_) thread_ = thread;
    }

    /// While its owner connects it, the descriptor is out of the set, so that no other thread touches it.
    void setConnecting(PRFileDesc* descriptor, Watch& watch, bool connecting) {
        watch.connecting = connecting;
        if (connecting)
            disarm(watch);
        else
            arm(descriptor, watch);
    }

    /// Has the kernel watch the descriptor once for whatever is not outstanding, or not at all when that is nothing.
    void arm(PRFileDesc* descriptor, Watch& watch) {
        const PRInt16 wanted = everything & ~watch.outstanding;
        if (set_ < 0 || watch.connecting) return;
        if (wanted == 0) return disarm(watch);
        epoll_event interest{EPOLLONESHOT | brisk::kernel_interest(wanted), {.ptr = descriptor}};
        const int operation = watch.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        if (epoll_ctl(set_, operation, watch.native, &interest) == 0) {
            watch.registered = true;
            return;
        }
        // The descriptor would never be reported; its owner hears of it as of a failed poll.
        watch.outstanding = everything;
        failures_.push_back({watch.socket, errno});
        wake();
    }

    void disarm(Watch& watch) {
        if (std::exchange(watch.registered, false) && set_ >= 0) epoll_ctl(set_, EPOLL_CTL_DEL, watch.native, nullptr);
    }

    /// Ends the poll under way; outside one there is no need, since every pass starts from the current set.
    void wake() {
        if (polling_ && !wakeUpPending_) wakeUpPending_ = PR_SetPollableEvent(wakeUp_) == PR_SUCCESS;
    }

    void createWakeUp() {
        wakeUp_ = PR_NewPollableEvent();
        if (!wakeUp_) return;
        // The wake-up is level-triggered and stays armed: it is drained on every pass that finds it.
        epoll_event interest{EPOLLIN, {.ptr = nullptr}};
        if (epoll_ctl(set_, EPOLL_CTL_ADD, PR_FileDesc2NativeHandle(wakeUp_), &interest) != 0) destroyWakeUp();
    }

    void destroyWakeUp() {
        if (wakeUp_) {
            if (set_ >= 0) epoll_ctl(set_, EPOLL_CTL_DEL, PR_FileDesc2NativeHandle(wakeUp_), nullptr);
            PR_DestroyPollableEvent(std::exchange(wakeUp_, nullptr));
        }
        wakeUpPending_ = false;
    }

    static int socketThreadFunction(void* poller) {
        static_cast<Poller*>(poller)->run();
        return 0;
    }

    void run() {
        std::array<epoll_event, 64> found{};
        std::vector<Report> reports;
        std::vector<PRFileDesc*> disarmed;
        int recreations = 0;
        std::unique_lock lock(mutex_);
        while (open_) {
            const int count = poll(lock, found);
            // No owner can remove a found descriptor before the lock is free, so none has been reused.
            for (const epoll_event& event : std::span(found.data(), static_cast<std::size_t>(std::max(count, 0)))) {
                if (!event.data.ptr) {
                    drainWakeUp(recreations);
                    continue;
                }
                const auto watch = watches_.find(static_cast<PRFileDesc*>(event.data.ptr));
                if (watch == watches_.end()) continue;
                classify(watch->second, brisk::found_flags(event.events), reports);
                disarmed.push_back(watch->first);
            }
            for (auto& [socket, error] : std::exchange(failures_, {}))
                reports.push_back({socket, JXFSocketImp::ErrorEvent, pollFailure(error)});
            lock.unlock();
            for (Report& report : reports) report.socket->announce(report.eventCode, std::move(report.data));
            reports.clear();
            lock.lock();
            // The kernel disarmed each descriptor that it reported. Arming them again for what is still unreported
            // waits until the owners have their news; a descriptor removed meanwhile is not looked at.
            for (PRFileDesc* descriptor : disarmed)
                if (const auto watch = watches_.find(descriptor); watch != watches_.end())
                    arm(descriptor, watch->second);
            disarmed.clear();
        }
        running_ = false;
    }

    int poll(std::unique_lock<std::mutex>& lock, std::array<epoll_event, 64>& found) {
        // A failure noted while the reports went out has no wake-up of its own.
        const int timeout = failures_.empty() ? -1 : 0;
        polling_ = true;
        lock.unlock();
        int count;
        do count = epoll_wait(set_, found.data(), static_cast<int>(found.size()), timeout);
        while (count < 0 && errno == EINTR);
        lock.lock();
        polling_ = false;
        ++passes_;
        pollReturned_.notify_all();
        return count;
    }

    void drainWakeUp(int& recreations) {
        wakeUpPending_ = false;
        if (PR_WaitForPollableEvent(wakeUp_) == PR_SUCCESS) return;
        destroyWakeUp();
        if (recreations < maxWakeUpRecreations) {
            ++recreations;
            JXF_LOG_DEBUG(logger, "JXF_WaitForPollableEvent error detected; recreating pollable event %d", recreations);
            createWakeUp();
        }
        if (wakeUp_) return;
        JXF_LOG_DEBUG(logger, "JXF_WaitForPollableEvent error detected; throwing exception");
        running_ = false;  // the next socket starts a new thread
        throw std::runtime_error("socketThreadFunction pollable event error detected");
    }

    struct Failure {
        Socket socket;
        int error;
    };

    std::mutex mutex_;
    std::condition_variable pollReturned_;
    std::map<PRFileDesc*, Watch> watches_;
    std::vector<Failure> failures_;
    bool open_ = false;
    bool running_ = false;
    bool polling_ = false;
    unsigned passes_ = 0;
    JXFSharedPtr<JXFThread> thread_;
    int set_ = -1;
    PRFileDesc* wakeUp_ = nullptr;
    bool wakeUpPending_ = false;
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
