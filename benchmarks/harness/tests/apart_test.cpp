/*
 * Checks that a measurement wrapped by `bench::apart` runs in a process of its own, and that the
 * caller gets either its figure or an exception. The tests observe this from outside: through a
 * static counter, a temporary folder, process ids and elapsed time. Several measurements hang or
 * leave a process running on purpose, so time limits bound the waits and the tests kill what could
 * remain.
 */
#include "apart.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "test_support/files.h"
#include "test_support/process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

TEST(Apart, EveryMeasurementStartsFromTheSameStateWhateverTheOnesBeforeLeft) {
    // Static, so the lambda needs no capture and increments the copy in its own process: both
    // calls return 1, while the 0 here stays.
    static int measured = 0;
    const bench::measurement count = bench::apart([] { return ++measured; });
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(measured, 0);
}

TEST(Apart, AMeasurementThatFailsEndsItsProcessOrHangsMakesTheCallThrow) {
    EXPECT_THROW(bench::apart([]() -> double { throw std::runtime_error("no server"); })(), std::runtime_error);
    // An exit status of 0 is still a failure here, since the process ended before it handed over a
    // figure.
    EXPECT_THROW(bench::apart([]() -> double { std::_Exit(0); })(), std::runtime_error);
    EXPECT_THROW(bench::apart([]() -> double { std::abort(); })(), std::runtime_error);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(bench::apart(
                     []() -> double {
                         for (;;) pause();
                     },
                     1s)(),
                 std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The transfer rows leave up to a gigabyte there.
TEST(Apart, WhatAMeasurementLeavesInTheTemporaryFolderGoesHoweverItEnds) {
    // Declared before the variable that points to it, so the folder is destroyed last.
    const test_support::temp_folder outer;
    const test_support::scoped_variable temporary("TMPDIR", outer.path());
    const auto leave_a_file = [] {
        test_support::write_file(std::filesystem::temp_directory_path() / "received/file", "bytes");
    };
    struct ending {
        const char* name;
        std::function<double()> side;
    };
    const ending endings[] = {
        {"with its figure", [&] { return leave_a_file(), 1.0; }},
        {"by throwing", [&]() -> double { leave_a_file(), throw std::runtime_error("no server"); }},
        {"by a signal", [&]() -> double { leave_a_file(), std::abort(); }},
        {"at its deadline",
         [&]() -> double {
             leave_a_file();
             for (;;) pause();
         }},
    };
    for (const ending& each : endings) {
        try {
            bench::apart(each.side, 1s)();
        } catch (const std::runtime_error&) {  // all but the first, as the test above shows
        }
        EXPECT_TRUE(std::filesystem::is_empty(outer.path())) << "a measurement that ended " << each.name;
    }
}

TEST(Apart, AProcessThatTheMeasurementLeavesRunningDoesNotHoldUpTheFigure) {
    const auto start = std::chrono::steady_clock::now();
    // The process id travels as the figure; a double holds every 32-bit integer exactly, so the
    // cast back loses nothing.
    const auto still_running = static_cast<pid_t>(bench::apart(
        [] {
            pid_t started = 0;
            char sleep[] = "sleep", minute[] = "60";
            char* arguments[] = {sleep, minute, nullptr};
            if (posix_spawnp(&started, "sleep", nullptr, nullptr, arguments, environ) != 0)
                throw std::runtime_error("no sleep");
            return static_cast<double>(started);
        },
        20s)());
    // The sleep lasts 60 s, so a call that waited for it to end would overrun these 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_GT(still_running, 0);
    EXPECT_EQ(kill(still_running, SIGKILL), 0);
}

TEST(Apart, AMeasurementEndsWithTheProgramThatTookIt) {
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(told[0]);
        try {
            bench::apart([&]() -> double {
                const pid_t measuring = getpid();
                if (write(told[1], &measuring, sizeof measuring) != sizeof measuring) std::_Exit(1);
                for (;;) pause();
            })();
        } catch (...) {  // a failure shows as no process told of, below
        }
        std::_Exit(0);
    }
    // With this write end closed, the pipe reports a hang-up if the other holders end without
    // writing; the read then returns 0 and the test fails at once.
    close(told[1]);
    pid_t measuring = 0;
    pollfd readable{told[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 20'000), 1);
    ASSERT_EQ(read(told[0], &measuring, sizeof measuring), static_cast<ssize_t>(sizeof measuring));
    close(told[0]);
    // The measurement is a grandchild, which `waitpid` cannot wait for. A pidfd becomes readable
    // when its process ends, and opening it before the kill ties it to this process even if the
    // number is reused.
    const int measurement_ended = static_cast<int>(syscall(SYS_pidfd_open, measuring, 0));
    ASSERT_GE(measurement_ended, 0);

    // As a program stopped from outside, by a signal for it alone, with no chance to end its measurement itself.
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    pollfd ended{measurement_ended, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 20'000), 1) << "the measurement outlived its program";
    // No event means that the poll timed out, so the measurement is still paused and has to be
    // ended here.
    if (ended.revents == 0) kill(measuring, SIGKILL);
    close(measurement_ended);
}

TEST(Apart, AMeasurementDoesNotStartBesideAnotherThread) {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, done = false;
    std::jthread other([&] {
        std::unique_lock held(lock);
        started = true;
        changed.notify_all();
        changed.wait(held, [&] { return done; });
    });
    {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return started; });
    }
    // Not an `ASSERT_THROW`: returning here would leave `done` false, and the destructor of
    // `other` would join a thread that waits forever.
    EXPECT_THROW(bench::apart([] { return 1.0; })(), std::logic_error);
    {
        const std::lock_guard held(lock);
        done = true;
    }
    changed.notify_all();
}

}  // namespace
