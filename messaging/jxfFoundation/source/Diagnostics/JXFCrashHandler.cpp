/*
 * Catches fatal signals, appends a report to a file named after the executable, and then hands the
 * signal to the action that was in force before. Installing prepares the path, the time zone and
 * the unwinder ahead of the first signal. Threads get a separate signal stack on request, so that
 * the handler can still run when the thread's own is used up.
 */
#include "Diagnostics/JXFCrashHandler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "Diagnostics/JXFReportWriter.h"

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

// Everything the handler needs is prepared here: it may neither allocate nor lock.
std::atomic<bool> installed{false};
char reportFile[PATH_MAX];
long localZone = 0;
struct sigaction previousActions[NSIG];

class AlternateStack {
public:
    // Without SS_DISABLE the thread already has a signal stack, which stays in use; memory_ is
    // then empty and the destructor leaves that stack alone.
    AlternateStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
        memory_ = std::make_unique<char[]>(size);
        const stack_t ours{memory_.get(), 0, size};
        sigaltstack(&ours, nullptr);
    }

    ~AlternateStack() {
        // Unless the host has set one of its own since.
        stack_t current{};
        if (!memory_ || sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory_.get()) return;
        const stack_t none{nullptr, SS_DISABLE, 0};
        sigaltstack(&none, nullptr);
    }

private:
    static constexpr std::size_t size = 128 * 1024;

    std::unique_ptr<char[]> memory_;
};

void writeReport(const siginfo_t& record, const ucontext_t& context) {
    // O_EXCL leaves an existing marker as it is; the report is attempted whether or not this
    // succeeds.
    const JXFDescriptor marker(open("Crashed", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly));
    const JXFDescriptor file = JXFCrashHandler::openReport();
    if (!file) return;

    JXFReportWriter report(file.get(), localZone);
    report.text("//=====================================================\n");
    report.header();
    report.text("Thread Id: ").decimal(static_cast<unsigned>(gettid())).text("\n");
    report.fault(context, record);

    // Last, because walking a damaged stack may end the process.
    JXFCallStack stack;
    stack.capture(&context);
    report.callStack(stack);
}

void passOn(int signal, siginfo_t* record, void* context) {
    const struct sigaction& previous = previousActions[signal];
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // The signal is blocked until this handler returns, and then meets the old disposition.
        sigaction(signal, &previous, nullptr);
        raise(signal);
        return;
    }
    // The kernel resets only the handler it calls itself, which is onFatalSignal, so a one-shot
    // predecessor is reset here by hand.
    if ((static_cast<unsigned>(previous.sa_flags) & SA_RESETHAND) != 0) ::signal(signal, SIG_DFL);
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, record, context);
    } else {
        previous.sa_handler(signal);
    }
}

void onFatalSignal(int signal, siginfo_t* record, void* context) {
    const int savedErrno = errno;
    writeReport(*record, *static_cast<const ucontext_t*>(context));
    // The earlier handler sees errno as it was before the report.
    errno = savedErrno;
    passOn(signal, record, context);
}

void findReportPath() {
    constexpr char extension[] = ".RPT";
    constexpr std::size_t room = sizeof reportFile - sizeof extension;
    const ssize_t length = readlink("/proc/self/exe", reportFile, room);
    // readlink adds no terminator and cuts silently, so a length equal to room may be a cut path
    // and is refused. "/opt/server" becomes "/opt/server.RPT", and the copy brings the terminator.
    if (length > 0 && static_cast<std::size_t>(length) < room) {
        std::memcpy(reportFile + length, extension, sizeof extension);
    } else {
        reportFile[0] = '\0';
    }
}

}  // namespace

void JXFCrashHandler::install() {
    findReportPath();
    localZone = JXFReportWriter::localZone();
    // The unwinder sets itself up at its first use.
    JXFCallStack().capture(nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A signal may arrive at once, so this comes after the preparations. A second install would
    // save onFatalSignal as its own predecessor, and passOn would call it without end.
    for (const int signal : fatalSignals) sigaction(signal, &action, &previousActions[signal]);
    installed = true;
}

void JXFCrashHandler::prepareThread() {
    if (!installed.load(std::memory_order_relaxed)) return;
    // Constructed at a thread's first call after install and destroyed when that thread ends.
    thread_local const AlternateStack stack;
}

const char* JXFCrashHandler::reportPath() { return reportFile; }

JXFDescriptor JXFCrashHandler::openReport() {
    return JXFDescriptor(open(reportFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, ownerOnly));
}
