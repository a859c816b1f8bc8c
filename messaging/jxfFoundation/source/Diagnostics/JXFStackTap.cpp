/*
 * Serves an outside tool from a detached thread that listens on an abstract Unix socket. For each
 * accepted request it appends the registered threads' stacks to the crash report, writes the
 * report's path to a file in the temporary directory and then connects back to announce
 * completion. Stacks are sampled one after another: the tap thread signals a thread, whose handler
 * fills shared storage, with `wanted` and a semaphore handing it over.
 */
#include "Diagnostics/JXFStackTap.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Diagnostics/JXFCrashHandler.h"
#include "Diagnostics/JXFReportWriter.h"
#include "JXFProcessWide.h"
#include "jxf/IO/JXFPath.h"

namespace {

constexpr int tapNames = 9;
constexpr std::string_view rule = "\n============================================================\n";

struct RegisteredThread {
    // Only compared, to find the entry again on removal.
    const void* key;
    pid_t id;
    std::string name;
};

struct ThreadRegistry {
    std::mutex mutex;
    std::vector<RegisteredThread> threads;
};

/// Has one thread at a time record its own frames in a signal handler. Naming them, which locks and allocates, is left
/// to the tap thread once the sampled thread runs again.
class Sampler {
public:
    static void install() {
        // The semaphore has to exist before a handler can post to it.
        sem_init(&done, 0, 0);
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(samplingSignal(), &action, nullptr);
    }

    /// Nothing when the thread has ended or blocks the signal.
    static std::optional<JXFCallStack> sample(pid_t thread) {
        // Set before the signal goes out, because a handler that does not find its own id here
        // ignores the signal.
        wanted = thread;
        const bool answered = tgkill(getpid(), thread, samplingSignal()) == 0 && awaitSample();
        if (!answered) {
            // Settles the race with a late handler. If the id is still there, the request is
            // withdrawn and a later signal does nothing. If it is 0, the handler has claimed the
            // request and is writing `stack`; its post must be awaited, or it would be taken for
            // the answer to the next request.
            const bool withdrawn = wanted.exchange(0) == thread;
            if (withdrawn) return std::nullopt;
            jxfRetryOnSignal([] { return sem_wait(&done); });
        }
        return stack;
    }

private:
    // In glibc SIGRTMAX is a function call, so this cannot be a compile-time constant.
    static int samplingSignal() { return SIGRTMAX - 2; }

    static void onSignal(int, siginfo_t*, void* context) {
        // The handler may interrupt code that is about to read `errno`.
        const int savedErrno = errno;
        pid_t self = gettid();
        if (wanted.compare_exchange_strong(self, 0)) {
            stack.capture(static_cast<const ucontext_t*>(context));
            sem_post(&done);
        }
        errno = savedErrno;
    }

    static bool awaitSample() {
        constexpr time_t patienceSeconds = 5;
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        // The deadline is absolute, so retries after an interruption do not extend the five
        // seconds.
        deadline.tv_sec += patienceSeconds;
        return jxfRetryOnSignal([&] { return sem_timedwait(&done, &deadline); }) == 0;
    }

    static inline std::atomic<pid_t> wanted{0};
    static inline sem_t done;
    static inline JXFCallStack stack;
};

/// Calls `bind` or `connect` with a name in the abstract namespace.
bool attachTo(const JXFDescriptor& socket, std::string_view name, int (*attach)(int, const sockaddr*, socklen_t)) {
    sockaddr_un address{AF_UNIX, {}};
    // The leading zero byte in `sun_path` marks the name as abstract, and the length ends it,
    // without a terminator: "JXF0" gives 2 + 1 + 4 = 7.
    const std::size_t length = offsetof(sockaddr_un, sun_path) + 1 + name.copy(address.sun_path + 1, name.size());
    return attach(socket.get(), reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(length)) == 0;
}

/// Abstract names have no permissions, so anybody could be at the other end.
bool isTrustedPeer(const JXFDescriptor& socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           (peer.uid == geteuid() || peer.uid == 0);
}

// Returns a copy, so the mutex is not held while threads are sampled, which can take seconds for
// each.
std::vector<RegisteredThread> registeredThreads() {
    ThreadRegistry& registry = jxfProcessWide<ThreadRegistry>();
    const std::lock_guard lock(registry.mutex);
    return registry.threads;
}

void appendStacksToReport() {
    const JXFDescriptor file = JXFCrashHandler::openReport();
    if (!file) return;

    std::string text;
    JXFReportWriter dump(text);
    dump.text(rule).header();
    dump.text("Call stacks of the program's threads\n");
    for (const RegisteredThread& thread : registeredThreads()) {
        // A thread that gives no sample is left out of the dump.
        if (const auto stack = Sampler::sample(thread.id)) {
            dump.text("\nThread: ").text(thread.name).text("[").decimal(static_cast<unsigned>(thread.id)).text("]\n");
            dump.callStack(*stack);
        }
    }
    // Its final newline also flushes the writer, which is still alive when `text` is written out
    // below.
    dump.text(rule);
    JXFFileSystem::writeAll(file.get(), text.data(), text.size());
}

void writePointerFile() {
    const auto directory = JXFPath::getTempDirectory();
    if (directory->isEmpty()) return;
    const std::string path = std::string(directory->getPath()->view()) + "tapjxf.txt";
    // The name is known to all and the directory is shared: never open what somebody else has put there.
    unlink(path.c_str());
    const JXFDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    const std::string_view reportPath = JXFCrashHandler::reportPath();
    if (file) JXFFileSystem::writeAll(file.get(), reportPath.data(), reportPath.size());
}

void announceCompletion() {
    // Non-blocking, so a tool with a full backlog cannot hold up the tap thread.
    const JXFDescriptor tool(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!attachTo(tool, "TAPJXF_COMPLETED", connect) || !isTrustedPeer(tool)) return;
    std::fputs("Tapping morvane\n", stdout);
    std::fflush(stdout);
}

void serve(const JXFDescriptor& tap) {
    for (;;) {
        const JXFDescriptor tool(jxfRetryOnSignal([&] { return accept4(tap.get(), nullptr, nullptr, SOCK_CLOEXEC); }));
        // A connection aborted before it was accepted is skipped; other errors end the tap.
        if (!tool && errno != ECONNABORTED) return;
        if (!tool || !isTrustedPeer(tool)) continue;
        appendStacksToReport();
        writePointerFile();
        announceCompletion();
    }
}

bool listenUnderFirstFreeName(const JXFDescriptor& tap) {
    for (int number = 0; number < tapNames; ++number) {
        // A failed `bind` leaves the socket unbound, so the next of JXF0 to JXF8 can be tried with
        // it.
        if (attachTo(tap, "JXF" + std::to_string(number), bind)) return listen(tap.get(), SOMAXCONN) == 0;
    }
    return false;
}

}  // namespace

void JXFStackTap::start() {
    JXFDescriptor tap(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!tap || !listenUnderFirstFreeName(tap)) return;
    // Installed before the thread starts, as the first request may sample at once; without a free
    // name neither happens.
    Sampler::install();
    std::thread([tap = std::move(tap)] { serve(tap); }).detach();
}

void JXFStackTap::registerThread(const void* key, std::string name) {
    ThreadRegistry& registry = jxfProcessWide<ThreadRegistry>();
    const std::lock_guard lock(registry.mutex);
    // Records the caller's own id, so this must run on the thread being listed.
    registry.threads.push_back({key, gettid(), std::move(name)});
}

void JXFStackTap::unregisterThread(const void* key) {
    ThreadRegistry& registry = jxfProcessWide<ThreadRegistry>();
    const std::lock_guard lock(registry.mutex);
    std::erase_if(registry.threads, [key](const RegisteredThread& thread) { return thread.key == key; });
}
