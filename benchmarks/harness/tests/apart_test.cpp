#include "apart.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

TEST(Apart, EveryMeasurementStartsFromTheSameStateWhateverTheOnesBeforeLeft) {
    static int measured = 0;
    const bench::measurement count = bench::apart([] { return ++measured; });
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(measured, 0);
}

TEST(Apart, AMeasurementThatFailsEndsItsProcessOrHangsMakesTheCallThrow) {
    EXPECT_THROW(bench::apart([]() -> double { throw std::runtime_error("no server"); })(), std::runtime_error);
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

TEST(Apart, AProcessThatTheMeasurementLeavesRunningDoesNotHoldUpTheFigure) {
    const auto start = std::chrono::steady_clock::now();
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_GT(still_running, 0);
    EXPECT_EQ(kill(still_running, SIGKILL), 0);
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
    EXPECT_THROW(bench::apart([] { return 1.0; })(), std::logic_error);
    {
        const std::lock_guard held(lock);
        done = true;
    }
    changed.notify_all();
}

}  // namespace
