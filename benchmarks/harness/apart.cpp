#include "apart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "test_support/files.h"
#include "test_support/waiting.h"

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

/// Measures in the child and hands the figure to the parent; returns to no caller.
[[noreturn]] void measure_here(const measurement& side, int figure_out) {
    int status = 0;
    try {
        const double figure = side();
        if (write(figure_out, &figure, sizeof figure) != sizeof figure) status = 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "the measurement failed: %s\n", failure.what());
        status = 1;
    } catch (...) {
        std::fputs("the measurement failed\n", stderr);
        status = 1;
    }
    // What the measurement printed, and nothing of the parent's: its buffers were empty at the fork. The program's own
    // ending (static destructors, the benchmark library's exit handlers) belongs to the parent.
    std::fflush(nullptr);
    _exit(status);
}

/// Reads the figure, none if the child ended without it, or fails once the deadline has passed.
std::optional<double> receive(pid_t child, int figure_in, std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    double figure = 0;
    std::size_t received = 0;
    while (received < sizeof figure) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd readable{figure_in, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            kill(child, SIGKILL);
            throw std::runtime_error("a measurement took longer than " + std::to_string(deadline.count()) +
                                     " s, and was stopped");
        }
        const ssize_t got = read(figure_in, reinterpret_cast<char*>(&figure) + received, sizeof figure - received);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the child ended without its figure; its status says how
        received += static_cast<std::size_t>(got);
    }
    if (received < sizeof figure) return std::nullopt;
    return figure;
}

}  // namespace

measurement apart(measurement side, std::chrono::seconds deadline) {
    return [side = std::move(side), deadline] {
        // Gives the threads of a measurement that has just ended here, which some libraries end after their last call
        // has returned, a few seconds to go: a fork takes only the calling thread, and would leave behind a lock that
        // another one held.
        if (!test_support::eventually([] { return test_support::running_threads() == 1; }, std::chrono::seconds(5)))
            throw std::logic_error("a measurement is to start in a process with other threads");
        // What the measurement and the programs that it starts put in the temporary folder goes with this one, which
        // the parent removes once the child has ended, also when it was stopped at its deadline or ended by a signal,
        // where the child's own cleanup never ran.
        const test_support::temp_folder scratch;
        int ends[2];
        // Closed on exec, so that a process that the measurement starts and leaves running does not hold it open.
        if (pipe2(ends, O_CLOEXEC) != 0) fail("no pipe for a measurement");
        std::fflush(nullptr);
        const pid_t program = getpid();
        const pid_t child = fork();
        if (child < 0) fail("no process for a measurement");
        if (child == 0) {
            // A program stopped by a signal that its measurement does not share, or one that crashed, leaves none
            // running: the measurement would go on taking its processors, and the processes that it starts with it.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != program) _exit(1);
            if (setenv("TMPDIR", scratch.path().c_str(), 1) != 0) _exit(1);
            close(ends[0]);
            measure_here(side, ends[1]);
        }
        close(ends[1]);
        std::optional<double> figure;
        std::exception_ptr failure;
        try {
            figure = receive(child, ends[0], deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        close(ends[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (failure) std::rethrow_exception(failure);
        if (!figure || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error(WIFSIGNALED(status)
                                         ? "a measurement's process ended by signal " + std::to_string(WTERMSIG(status))
                                         : std::string("a measurement's process ended without its figure"));
        }
        return *figure;
    };
}

}  // namespace bench
