// Does what a test cannot do to its own process. The first argument says what.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "jxf/Diagnostics/JXFStack.h"
#include "jxf/Events/JXFApplication.h"
#include "jxf/IO/JXFStandardStreams.h"
#include "jxf/IO/JXFStreamDumper.h"
#include "jxf/JXFFoundationLib.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogAppender.h"
#include "jxf/Log/JXFLogLayout.h"
#include "jxf/Threads/JXFThread.h"
#include "jxf/Util/JXFUtilities.h"

namespace {

// Kept out of line so that it has a stack frame of its own, and left uninstrumented so that the
// fault arrives as a signal instead of a sanitizer's report. The volatile pointer keeps the
// compiler from seeing that it is null.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) void writeThroughNull() {
    static volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Uses up the stack by at least 512 bytes a call. The addition after the call prevents a tail
// call, and the volatile flag hides that the recursion has no end. The signature is that of a
// thread function, so runOnThread() can take it as it is.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) int recurse(void* outer) {
    static volatile bool forever = true;
    volatile char frame[512] = {};
    return forever ? recurse(const_cast<char*>(frame)) + frame[0] : outer != nullptr;
}

void runOnThread(JXFThread::Function function) {
    JXFThread thread(function, nullptr);
    JXFError error;
    thread.start(true, error);
    thread.join();
}

// Leaves three threads blocked: the first and second each in join(), the third in getchar() until
// input or its end arrives. The flush is needed because output to a pipe is buffered, and whoever
// waits for "ready" would not see it.
int waitToBeTapped(void*) {
    const JXFStackTraceHelper registration(JXFString::make("second thread"));
    // Its end must not take the first thread's entry of the same name with it.
    { const JXFStackTraceHelper first(JXFString::make("first thread")); }
    std::puts("ready");
    std::fflush(stdout);
    runOnThread([](void*) { return std::getchar(); });
    return 0;
}

void copyInputToOutput() {
    // The dumper is given its plain address, so it has to stay on this stack until run() has
    // returned, which its own processEvent() brings about.
    struct Stopper : JXFEventListener {
        void processEvent(JXFSharedPtr<JXFEvent>) override { JXFApplication::stop(); }
    } stopper;
    JXFKeyboardInput keyboard;
    // Takes one character ahead of the dumper, so the copy starts with the second.
    std::printf("[%c]", keyboard.getch());

    const auto dumper = jxfMake<JXFStreamDumper>();
    dumper->setListener(&stopper);
    JXFError error;
    dumper->setStreams(jxfMake<JXFConsoleStream>(), jxfMake<JXFConsoleStream>(), error);
    dumper->dump(error);
    JXFApplication::run();
}

// An application may end the library from an exit handler, which runs after the thread's own storage is destroyed.
void logAgainAtExit() {
    JXFLog::rootLogger()->addAppender(jxfMake<JXFLogConsoleAppender>(JXFString::make("console")));
    JXFLog::rootLogger()->setLevel(JXFLogLevel::Info);
    JXF_LOG_INFO(JXFLog::logger("child"), "before the exit");
    // Registered after the logging has been used, and ends the library itself, since std::exit()
    // never returns to the jxfDestroy() in main().
    std::atexit([] {
        JXF_LOG_INFO(JXFLog::logger("child"), "while the process exits");
        JXFFoundationLib::jxfDestroy(1);
    });
    std::exit(0);
}

// The logging keeps what it made for one line for the next.
void logThroughAnAppender() {
    const auto appender = jxfMake<JXFLogConsoleAppender>(JXFString::make("console"));
    appender->setLayout(JXFLogLayoutFactory::createLayout(typeid(JXFLogSimpleLayout)));
    JXFLog::rootLogger()->addAppender(appender);
    JXFLog::rootLogger()->setLevel(JXFLogLevel::Info);
    JXF_LOG_INFO(JXFLog::logger("child"), "through an appender");
}

// The handlers of two loops, both inside at once, each wait for the other loop: for its end or for a call.
void waitOnTwoLoopsForEachOther() {
    using Object = JXFSharedPtr<JXFObject>;
    // Returns only when the other loop has run the function, which that loop cannot do while its
    // own handler is waiting.
    const auto call = [](const char* loop) {
        JXFApplication::syncRunOnRunLoop(
            loop, [](const Object&) { return Object(); }, nullptr, nullptr);
    };
    const auto stop = [](const char* loop) { JXFApplication::stopRunLoop(loop); };
    // Ignores the name, as a shutdown concerns every loop.
    const auto shutDown = [](const char*) { JXFApplication::shutdown(); };
    const struct {
        const char* name;
        std::function<void(const char*)> first;
        std::function<void(const char*)> second;
    } cases[] = {
        {"stop", stop, stop}, {"call", call, call}, {"stop-and-call", stop, call}, {"shutdown", stop, shutDown}};
    for (const auto& [name, first, second] : cases) {
        JXFApplication::newRunLoop("first");
        JXFApplication::newRunLoop("second");
        // Neither handler starts to wait before both are running, so each request meets a loop
        // that is already busy.
        std::latch bothInside(2);
        std::latch bothReturned(2);
        const auto inside = [&](const std::function<void(const char*)>& wait, const char* other) {
            // The pointer is copied because the parameter is gone by the time the handler runs.
            // The function is held by reference and lives in the table of cases.
            return [&, other](const Object&) {
                bothInside.arrive_and_wait();
                wait(other);
                bothReturned.count_down();
            };
        };
        JXFApplication::asyncRunOnRunLoop("first", inside(first, "second"), nullptr);
        JXFApplication::asyncRunOnRunLoop("second", inside(second, "first"), nullptr);
        // Before a shutdown, which would refuse the calls.
        bothReturned.wait();
        // Comes after every case, because the next round makes loops of the same two names again.
        JXFApplication::shutdown();
        // Printed and flushed per case, so the output shows which one got stuck.
        std::printf("%s\n", name);
        std::fflush(stdout);
    }
}

// The order matters: core files off, default handlers, then the handler for "chain", and the dump
// helpers last, so that they find that handler already in place. The helper is made twice to cover
// nested use.
void fail(std::string_view how) {
    const rlimit noCoreFile{};
    setrlimit(RLIMIT_CORE, &noCoreFile);
    // A sanitizer's handlers would otherwise come next in the chain.
    for (const int signal : {SIGSEGV, SIGABRT}) std::signal(signal, SIG_DFL);
    // The exit status 42 proves that the earlier handler was reached. _exit() may be called from a
    // signal handler, unlike exit().
    if (how == "chain") std::signal(SIGSEGV, [](int) { _exit(42); });
    const JXFStackDumpHelper helper;
    const JXFStackDumpHelper again;

    if (how == "overflow") recurse(nullptr);
    if (how == "overflow-on-thread") runOnThread(recurse);
    if (how == "overflow-on-host-thread") {
        // A thread the library did not start, so nothing has prepared it for an overflow before it
        // first uses the library.
        std::thread([] {
            // Its first object of the library's.
            const JXFStringPtr entered = JXFString::make("entered");
            recurse(nullptr);
        }).join();
    }
    // No caller catches it, so it ends in std::terminate() and SIGABRT.
    if (how == "exception") throw std::runtime_error("nobody catches this");
    // Reached by "chain" and by any task not named above, including none at all.
    writeThroughNull();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view task = argc > 1 ? argv[1] : "";
    // Declared outside the branches so that in the "leak" task the string is still held when
    // jxfDestroy() runs.
    JXFStringPtr outlivesTheLibrary;
    JXFFoundationLib::jxfInit();
    if (task == "tap") {
        const JXFStackDumpHelper helper;
        const JXFStackTraceHelper registration(JXFString::make("first thread"));
        runOnThread(waitToBeTapped);
    } else if (task == "leak") {
        outlivesTheLibrary = JXFString::make("leaked");
    } else if (task == "run-loop") {
        JXFApplication::newRunLoop("named");
        JXFApplication::runForInterval(0);
        logThroughAnAppender();
    } else if (task == "console") {
        copyInputToOutput();
    } else if (task == "log-at-exit") {
        logAgainAtExit();
    } else if (task == "loops-wait-for-each-other") {
        waitOnTwoLoopsForEachOther();
    } else if (task == "join-self") {
        runOnThread([](void*) {
            // The thread waits for its own end, which cannot come while it waits.
            JXFThread::getCurrentThread()->join();
            return 0;
        });
    } else {
        fail(task);
    }
    JXFFoundationLib::jxfDestroy(1);
}
