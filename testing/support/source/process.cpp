/*
 * Runs programs as children, each in a process group of its own, with a socket as its input and a
 * file in a temporary folder as its output. The constructor forks, and the child sets itself up
 * before it executes the command. The exit status can be collected from the kernel only once, so
 * running() stores it; wait() polls that, and the destructor reaps the child only if nothing was
 * stored.
 */
#include "test_support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "test_support/waiting.h"

namespace test_support {
namespace {

constexpr int signal_status_base = 128;
constexpr int exec_failed = 127;

// Runs between fork and exec, where only async-signal-safe calls are allowed.
[[noreturn]] void become(char* const* arguments, const char* sbin_path, int input, const char* output_path) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test leaves no server behind
    sigset_t none;
    // A signal mask survives exec, so signals that the test blocks would stay blocked in the
    // program.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int output = open(output_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close_range(STDERR_FILENO + 1, ~0u, 0);
    // An exec call returns only on failure, so each line here is the fallback of the one before
    // it.
    execvp(arguments[0], arguments);
    execv(sbin_path, arguments);
    _exit(exec_failed);
}

void set_variable(const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); }

}  // namespace

child_process::child_process(const command_line& command) {
    std::vector<char*> arguments;
    // Built before the fork, because the child may not allocate memory.
    for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    const std::string sbin_path = "/usr/sbin/" + command.front();
    const std::string output_path = folder_ / "output";

    int input[2];  // sockets rather than a pipe, so that writing to an ended child raises no signal
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || (id_ = fork()) < 0)
        throw std::system_error(errno, std::generic_category(), "starting " + command.front());
    if (id_ == 0) become(arguments.data(), sbin_path.c_str(), input[0], output_path.c_str());
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(id_, id_);
    close(input[0]);
    input_ = input[1];
}

child_process::~child_process() {
    // The negative id addresses the whole group, which reaches what the program itself started.
    kill(-id_, SIGKILL);
    if (!status_) waitpid(id_, nullptr, 0);
    close(input_);
}

void child_process::write_input(std::string_view text) { send(input_, text.data(), text.size(), MSG_NOSIGNAL); }

void child_process::close_input() { shutdown(input_, SHUT_WR); }

std::string child_process::output() const { return read_file(folder_ / "output"); }

bool child_process::await_output(std::string_view text) const {
    return eventually([&] { return output().find(text) != std::string::npos; });
}

bool child_process::running() {
    // waitpid gives 0 while the child still runs. An end by SIGKILL, signal 9, is stored as 128 +
    // 9 = 137.
    if (int status = 0; !status_ && waitpid(id_, &status, WNOHANG) == id_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : signal_status_base + WTERMSIG(status);
    return !status_;
}

int child_process::wait() {
    if (!eventually([this] { return !running(); })) throw std::runtime_error("the program did not end: " + output());
    return *status_;
}

process_result run_program(const command_line& command) {
    child_process child(command);
    child.close_input();
    return {child.wait(), child.output()};
}

scoped_variable::scoped_variable(const char* name, const char* value) : name_(name) {
    // Copied, because changing the variable may invalidate the string that getenv returned.
    if (const char* previous = getenv(name)) previous_ = previous;
    set_variable(name, value);
}

scoped_variable::~scoped_variable() { set_variable(name_, previous_ ? previous_->c_str() : nullptr); }

}  // namespace test_support
