/*
 * Checks what a process reports about itself when it crashes, leaks, deadlocks or is asked from
 * outside for its stacks. Except for the last test, the work happens in a child program that is
 * told by one task word what to do. The test then looks at what is left behind: the exit status,
 * the captured output and the report file beside the program. Crashes run through one
 * parameterised test. The last test calls the stack trace function directly, with a context
 * captured in the test process.
 */
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>
#include <filesystem>

#include "jxf/Diagnostics/JXFStack.h"
#include "test_support/process.h"
#include "test_support/sockets.h"

namespace fs = std::filesystem;
using test_support::read_file;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// A program ended by a signal is reported as 128 plus the signal number, so SIGSEGV (11) gives 139
// and SIGABRT (6) gives 134.
constexpr int endedBySignal = 128;

/// Runs a copy of the child program in a folder of its own, where its report then lies.
struct ChildProgram : testing::Test {
    // The copy needs `program`, which in turn is built from `folder`. Members are initialised in
    // the order of their declaration and before this body runs, so `folder` must stay declared
    // ahead of `program`.
    ChildProgram() { fs::copy_file(test_support::built_file("bin/foundationChild"), program); }

    // `env -C` makes the folder the working directory and TMPDIR points there too, so files that
    // the child drops in either place end up with the copy. The default variable is a filler that
    // keeps the argument list in one shape.
    test_support::command_line command(const std::string& task, const std::string& variable = "UNUSED=") const {
        return {"env", "-C", folder.path(), "TMPDIR=" + folder.path(), variable, program, task};
    }
    std::string report() const { return read_file(program + ".RPT"); }

    test_support::temp_folder folder;
    std::string program = folder / "child";
};

// The status is compared as a whole, so it holds either 128 plus a signal or a plain exit code
// such as the 42 of "chain".
struct Crash {
    const char* task;
    int status;
    const char* exception;
};

struct CrashReports : ChildProgram, testing::WithParamInterface<Crash> {};

// Connects to an abstract socket, whose name starts with a null byte and has no file. The length
// passed on covers exactly five name bytes, for tap 0 the null byte and "JXF0"; a longer length
// would make the trailing zeros part of the name and miss the listener. On failure the stream
// comes back closed, which the caller has to test.
test_support::tcp_stream connectToTap(int number) {
    test_support::tcp_stream tap(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{AF_UNIX, {'\0', 'J', 'X', 'F', static_cast<char>('0' + number)}};
    if (connect(tap.descriptor(), reinterpret_cast<sockaddr*>(&address), offsetof(sockaddr_un, sun_path) + 5) != 0) {
        tap.close();
    }
    return tap;
}

/// The number of the tap on which a process listens, or -1. Other processes may hold the first names.
int tapNumberOf(pid_t process) {
    const std::string sockets = read_file("/proc/net/unix");
    for (const auto& descriptor : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
        const std::string target = fs::read_symlink(descriptor);
        if (!target.starts_with("socket:[")) continue;
        // For "socket:[12345]", 14 characters long, the cut from 8 with length 5 leaves "12345".
        // The blanks around it demand the whole inode number, so that 345 is not found inside
        // 12345. The single character after "@JXF" is the tap's digit.
        const std::string entry = " " + target.substr(8, target.size() - 9) + " @JXF";
        if (const auto at = sockets.find(entry); at != std::string::npos) return sockets[at + entry.size()] - '0';
    }
    return -1;
}

}  // namespace

TEST_P(CrashReports, AreWrittenOnceBeforeTheSignalTakesItsCourse) {
    EXPECT_EQ(test_support::run_program(command(GetParam().task)).status, GetParam().status);
    EXPECT_TRUE(fs::exists(folder / "Crashed"));

    const std::string text = report();
    EXPECT_THAT(text, StartsWith("//" + std::string(53, '=') + "\nName: JXF\n"));
    // The last place where the header line occurs is also the first, so the file holds a single
    // report.
    EXPECT_EQ(text.rfind("//==="), 0U);
    EXPECT_THAT(text, ContainsRegex("Date & Time: [01][0-9]/[0-3][0-9]/2[0-9]{3}  [0-9:]{8}\nOS version: Linux .*\n"
                                    "Thread Id: [0-9]+\nException code: " +
                                    std::string(GetParam().exception) + "\nFault address:  [0-9A-F]{16} 01:"));
    EXPECT_THAT(text, ContainsRegex("\nRegisters:\nRAX:[0-9A-F]{16}\n"));
    // At least one frame must lie in the child's own executable, not just in libraries.
    EXPECT_THAT(text, ContainsRegex("Call stack:\n(.*\n)*([0-9A-F]{16}  ){2}0001:[0-9A-F]{8} " + program + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, CrashReports,
    testing::Values(Crash{"null", endedBySignal + SIGSEGV, "C0000005 ACCESS_VIOLATION"},
                    Crash{"chain", 42, "C0000005 ACCESS_VIOLATION"},
                    Crash{"overflow", endedBySignal + SIGSEGV, "C00000FD STACK_OVERFLOW"},
                    Crash{"overflow-on-thread", endedBySignal + SIGSEGV, "C00000FD STACK_OVERFLOW"},
                    Crash{"overflow-on-host-thread", endedBySignal + SIGSEGV, "C00000FD STACK_OVERFLOW"},
                    Crash{"exception", endedBySignal + SIGABRT, "C0000025 NONCONTINUABLE_EXCEPTION"}));

TEST_F(ChildProgram, TheTapListsTheRegisteredThreadsAndFollowsNoLink) {
    // The link lies where the tap writes its note. The note must replace the link, and the file it
    // points to must keep its content.
    test_support::write_file(folder / "victim", "untouched");
    fs::create_symlink(folder / "victim", folder / "tapjxf.txt");
    test_support::child_process child(command("tap"));
    ASSERT_TRUE(child.await_output("ready"));

    const test_support::tcp_stream tap = connectToTap(tapNumberOf(child.id()));
    ASSERT_TRUE(tap);
    // Reads until the other side closes the connection; the report is looked at only after that.
    tap.read_to_end();
    // The second thread says it is ready as soon as it runs, so the first may still be on its way out of `start`
    // rather than in `join`; either is one of the library's own frames, named.
    EXPECT_THAT(report(), ContainsRegex("Thread: first thread\\[" + std::to_string(child.id()) +
                                        "\\]\n\nCall stack:\n(.*\n)*.*JXFThread::(join|start)\\(.*\\)\\+[0-9A-F]+\n"
                                        "(.*\n)*Thread: second thread\\[[0-9]+\\]\n\nCall stack:\n"));
    EXPECT_EQ(read_file(folder / "tapjxf.txt"), program + ".RPT");
    EXPECT_EQ(read_file(folder / "victim"), "untouched");

    EXPECT_TRUE(child.running()) << "the sampled threads go on waiting";
    // The end of its input is what lets the child finish, so the stream must stay open until the
    // sampling has been checked.
    child.close_input();
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ChildProgram, TheLeakReportNamesALeakedObjectAndNoneOfTheLibrarysOwn) {
    // The variable switches the check on: the same leak without it, in the last line of this test,
    // prints nothing.
    EXPECT_THAT(test_support::run_program(command("leak", "JXFLeakCheck=")).output,
                ContainsRegex("Backtrace depth: 10 \\(override.*objects LeaKeD:\n.*: 0x[0-9a-f]+ - JXFString\n"));
    const auto runLoop = test_support::run_program(command("run-loop", "JXFLeakCheck=")).output;
    EXPECT_THAT(runLoop, HasSubstr("through an appender"));
    EXPECT_THAT(runLoop, HasSubstr("| no leaks.\n"));
    EXPECT_EQ(test_support::run_program(command("leak")).output, "");
}

TEST_F(ChildProgram, ALineLoggedFromAnExitHandlerStillGoesOut) {
    const auto result = test_support::run_program(command("log-at-exit"));
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.output, ContainsRegex("before the exit(.|\n)*while the process exits"));
}

TEST_F(ChildProgram, AThreadThatJoinsItselfEndsTheProcess) {
    const auto result = test_support::run_program(command("join-self"));
    EXPECT_EQ(result.status, endedBySignal + SIGABRT);
    EXPECT_THAT(result.output, HasSubstr("attempting to join a thread from within that thread.  Process exiting."));
}

// In a process of its own, since two loops that did wait for each other would keep it from ending.
TEST_F(ChildProgram, TwoRunLoopsWhoseHandlersWaitForEachOtherGiveWay) {
    test_support::child_process child(command("loops-wait-for-each-other"));
    child.close_input();
    EXPECT_EQ(child.wait(), 0);
    // Each word stands for a stage that the child got through, so a missing word shows where it
    // stuck.
    EXPECT_EQ(child.output(), "stop\ncall\nstop-and-call\nshutdown\n");
}

TEST_F(ChildProgram, TheConsoleGivesSingleKeysAndCanBeStreamed) {
    test_support::child_process child(command("console"));
    child.write_input("key and text");
    child.close_input();
    EXPECT_EQ(child.wait(), 0);
    // The first character is taken as a single key and printed in brackets; the rest of the same
    // input is then read as a stream, without losing the character that follows the key.
    EXPECT_EQ(child.output(), "[k]ey and text");
}

TEST(StackTraces, DescribeAGivenContextFromItsOwnFrameOn) {
    // The captured context is that of this very function, while the signal record is made up:
    // SIGFPE with FPE_INTDIV has to come out as C0000094.
    ucontext_t context{};
    getcontext(&context);
    siginfo_t record{};
    record.si_signo = SIGFPE;
    record.si_code = FPE_INTDIV;
    const std::string trace = JXFStack::getStackTrace(&context, &record)->c_str();

    // Holds a line break, 16 hex digits, two blanks and the closing null byte, 20 characters in
    // all.
    char address[20];
    std::snprintf(address, sizeof address, "\n%016llX  ", context.uc_mcontext.gregs[REG_RIP]);
    EXPECT_THAT(trace, HasSubstr("Exception code: C0000094 INT_DIVIDE_BY_ZERO\n"));
    // The captured instruction address must follow directly on the table heading, so the walk
    // starts at the given context and not inside the trace function.
    EXPECT_THAT(trace, HasSubstr(std::string("Module") + address));
    EXPECT_THAT(trace, HasSubstr("__libc_start_main+"));
    EXPECT_THAT(trace, Not(HasSubstr("Thread Id")));
}
