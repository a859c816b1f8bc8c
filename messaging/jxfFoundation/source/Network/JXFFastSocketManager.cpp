#include "JXFFastSocketManager.h"

#include <prerror.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "JXFProcessWide.h"
#include "JXFSocketImp_NSPR.h"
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
    // Polling is level-triggered, so what has been reported is left out until the owner has acted on it.
    // With `everything` outstanding the descriptor is not polled at all.
    PRInt16 outstanding = 0;
};

struct Report {
    Socket socket;
    const char* eventCode;
    JXFSharedPtr<JXFObject> data;
};

JXFSharedPtr<JXFObject> pollFailure() {
    JXFErrorEx error(JXFCommonErrors::FND_netSocketManagerFailure);
    error.setNsprErrorCode(PR_GetError());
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
        destroyWakeUp();
        lock.unlock();
    }

    void add(const Socket& socket) {
        const std::lock_guard lock(mutex_);
        if (!open_) return;
        Watch& watch = watches_[socket->fileDescriptor()];
        watch.socket = socket;
        if (socket->isResolving()) watch.outstanding = everything;
        socket->setSocketUsedCallback(socketUsedCallback);
        start();
        wake();
    }

    void remove(const Socket& socket) {
        std::unique_lock lock(mutex_);
        socket->setSocketUsedCallback(nullptr);
        if (watches_.erase(socket->fileDescriptor()) == 0 || !polling_) return;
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
        PRInt16& outstanding = entry->second.outstanding;
        const PRInt16 direction = call == writeCall || call == wroteAllCall ? PR_POLL_WRITE : PR_POLL_READ;
        if (!(outstanding & direction)) return false;
        // A socket that took a whole write is still writable as far as a poll could tell: rather than wake this
        // thread to find that out, the writer announces it, and the descriptor stays out of the writable set.
        if (call == wroteAllCall && outstanding != everything) return true;
        outstanding = outstanding == everything ? 0 : static_cast<PRInt16>(outstanding & ~direction);
        self.wake();
        return false;
    }

    void start() {
        if (running_) return;
        if (thread_) std::exchange(thread_, {})->join();  // it gave up, and takes the lock no more
        if (!wakeUp_) wakeUp_ = PR_NewPollableEvent();
        if (!wakeUp_) return;
        JXFError error;
        const auto thread = jxfMake<JXFThread>(socketThreadFunction, this, "socket poll");
        thread->start(true, error);
        running_ = !error.failed();
        if (running_) thread_ = thread;
    }

    /// Ends the poll under way; outside one there is no need, since every pass starts from the current set.
    void wake() {
        if (polling_ && !wakeUpPending_) wakeUpPending_ = PR_SetPollableEvent(wakeUp_) == PR_SUCCESS;
    }

    void destroyWakeUp() {
        if (wakeUp_) PR_DestroyPollableEvent(std::exchange(wakeUp_, nullptr));
        wakeUpPending_ = false;
    }

    static int socketThreadFunction(void* poller) {
        static_cast<Poller*>(poller)->run();
        return 0;
    }

    void run() {
        std::vector<PRPollDesc> entries;
        std::vector<Report> reports;
        int recreations = 0;
        std::unique_lock lock(mutex_);
        while (open_) {
            poll(lock, entries);
            if (entries.front().out_flags != 0) drainWakeUp(recreations);
            // No owner can close a polled descriptor before the lock is free, so none has been reused.
            for (auto entry = entries.begin() + 1; entry != entries.end(); ++entry) {
                const auto watch = entry->out_flags != 0 ? watches_.find(entry->fd) : watches_.end();
                if (watch != watches_.end()) classify(watch->second, entry->out_flags, reports);
            }
            lock.unlock();
            for (Report& report : reports) report.socket->announce(report.eventCode, std::move(report.data));
            reports.clear();
            lock.lock();
        }
        running_ = false;
    }

    void poll(std::unique_lock<std::mutex>& lock, std::vector<PRPollDesc>& entries) {
        entries.assign({{wakeUp_, PR_POLL_READ, 0}});
        for (const auto& [descriptor, watch] : watches_)
            if (watch.outstanding != everything)
                entries.push_back({descriptor, static_cast<PRInt16>(everything & ~watch.outstanding), 0});

        polling_ = true;
        lock.unlock();
        PR_Poll(entries.data(), static_cast<PRIntn>(entries.size()), PR_INTERVAL_NO_TIMEOUT);
        lock.lock();
        polling_ = false;
        ++passes_;
        pollReturned_.notify_all();
    }

    void drainWakeUp(int& recreations) {
        wakeUpPending_ = false;
        if (PR_WaitForPollableEvent(wakeUp_) == PR_SUCCESS) return;
        destroyWakeUp();
        if (recreations < maxWakeUpRecreations) {
            ++recreations;
            JXF_LOG_DEBUG(logger, "JXF_WaitForPollableEvent error detected; recreating pollable event %d", recreations);
            wakeUp_ = PR_NewPollableEvent();
        }
        if (wakeUp_) return;
        JXF_LOG_DEBUG(logger, "JXF_WaitForPollableEvent error detected; throwing exception");
        running_ = false;  // the next socket starts a new thread
        throw std::runtime_error("socketThreadFunction pollable event error detected");
    }

    std::mutex mutex_;
    std::condition_variable pollReturned_;
    std::map<PRFileDesc*, Watch> watches_;
    bool open_ = false;
    bool running_ = false;
    bool polling_ = false;
    unsigned passes_ = 0;
    JXFSharedPtr<JXFThread> thread_;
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
