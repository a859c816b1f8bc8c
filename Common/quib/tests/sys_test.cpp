/*
 * Checks the wrappers around timers, clock, events, libraries and system data. The timer tests
 * rest on one rule: a callback runs on the thread that made the timer, while that thread waits.
 * They therefore move the clock on with `advance()` and then wait for 0 ms to let due timers fire,
 * so that an hour's timer takes no real time.
 */
#include <gmock/gmock.h>

#include <limits>
#include <thread>

#include "quib/exception.h"
#include "quib/sys/clock.h"
#include "quib/sys/dll.h"
#include "quib/sys/event.h"
#include "quib/sys/system_info.h"
#include "quib/sys/timer.h"
#include "test_support/waiting.h"

namespace {

namespace sys = quib::sys;
using namespace std::chrono_literals;
using testing::ThrowsMessage;

TEST(Timer, FiresOnceAndOnlyDuringItsOwnThreadsWaits) {
    int fired = 0;
    const sys::timer timer(1h, [&] { ++fired; });
    const sys::timer disarmed(sys::infinite, [&] { ++fired; });
    sys::event().wait(0ms);
    sys::clock::advance(2h);
    // The timer is due by now, but a wait on another thread must not fire it.
    std::thread([] { sys::event().wait(0ms); }).join();
    EXPECT_EQ(fired, 0);

    sys::event().wait(0ms);
    // A second advance and wait show that the timer does not fire again. The disarmed one adds to
    // the same counter, so it would be noticed as well.
    sys::clock::advance(2h);
    sys::event().wait(0ms);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, APeriodicOneDoesNotProlongAWait) {
    int ticks = 0;
    const sys::timer timer(
        1ms, [&] { ++ticks; }, true);
    while (ticks < 3) EXPECT_FALSE(sys::event().wait(20ms));
}

TEST(Timer, MayCancelItself) {
    int ticks = 0;
    std::optional<sys::timer> timer;
    timer.emplace(
        1h,
        [&] {
            // Ends the timer from within its own callback. The second round then finds nothing to
            // fire, so `ticks` stays at 1.
            timer.reset();
            ++ticks;
        },
        true);
    for (int round = 0; round < 2; ++round) {
        sys::clock::advance(1h);
        sys::event().wait(0ms);
    }
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, APeriodicOneIsNotEnteredAgainWhileItsCallbackWaits) {
    int calls = 0, depth = 0, deepest = 0;
    const sys::timer timer(
        1h,
        [&] {
            deepest = std::max(deepest, ++depth);
            if (++calls == 1) {
                // Makes the next tick due while the first callback is still running, and the wait
                // after it offers the chance to fire. The tick must be held back until the next
                // outer wait, and the two hours passed bring one further call, not two.
                sys::clock::advance(2h);
                sys::event().wait(0ms);
            }
            --depth;
        },
        true);
    sys::clock::advance(1h);
    sys::event().wait(0ms);
    EXPECT_EQ(calls, 1);
    sys::event().wait(0ms);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(deepest, 1);
}

TEST(Timer, CancellingFromAnotherThreadWaitsForTheCallback) {
    sys::event done;
    test_support::mailbox<bool> entered;
    bool returned = false;
    auto timer = std::make_unique<sys::timer>(0ms, [&] {
        entered.put(true);
        sys::event().wait(20ms);
        returned = true;
    });
    const std::jthread canceller([&] {
        // Waits until the callback has begun, so that the reset falls into its 20 ms wait. The
        // reset may return only when the callback is done, which is why `returned` must be true
        // after it.
        entered.take();
        timer.reset();
        EXPECT_TRUE(returned);
        done.set();
    });
    done.wait();
}

TEST(Clock, GivesAPollTheMillisecondsLeftUntilADeadline) {
    const sys::clock::time_point now = sys::clock::now();
    EXPECT_EQ(sys::milliseconds_until(now - 1ms), 0);
    EXPECT_EQ(sys::milliseconds_until(now), 0);
    // The lower bound leaves ten seconds for a slow machine between reading the clock and this
    // call.
    EXPECT_THAT(sys::milliseconds_until(now + 1h), testing::AllOf(testing::Gt(3'590'000), testing::Le(3'600'000)));
    // A deadline too far off for an int is cut to the largest one instead of overflowing.
    EXPECT_EQ(sys::milliseconds_until(sys::clock::time_point::max()), std::numeric_limits<int>::max());
    sys::clock::advance(1h);
    EXPECT_EQ(sys::milliseconds_until(now + 1h), 0);
}

TEST(Event, OnlyAManualOneStaysSignalled) {
    sys::event automatic, manual(sys::event::manual_reset);
    for (sys::event* each : {&automatic, &manual}) {
        each->set();
        EXPECT_TRUE(each->wait(0ms));
        // The first wait uses up the signal of the automatic event, so the second succeeds for the
        // manual one alone.
        EXPECT_EQ(each->wait(0ms), each == &manual);
    }
}

TEST(Loader, CallsWhatItFindsAndNamesWhatItDoesNot) {
    const quib::dll_module maths("libm.so.6");
    EXPECT_EQ(quib::dll_function<double(double)>(maths, "floor")(2.5), 2.0);
    EXPECT_THAT([&] { maths.find("absent"); }, ThrowsMessage<quib::exception>("unable to find function: absent"));
    EXPECT_THAT([] { quib::dll_module("/no.so"); }, ThrowsMessage<quib::exception>("unable to load library: /no.so"));
}

TEST(SystemInfo, HasTheFormsThatGoOnTheWire) {
    EXPECT_THAT(quib::get_os_version(), testing::MatchesRegex("l-[1-9][0-9]*-[0-9]+"));
    EXPECT_THAT(sys::create_uuid(), testing::MatchesRegex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"));
    // Two 64-bit draws are equal by chance once in 2^64 runs.
    EXPECT_NE(sys::random<std::uint64_t>(), sys::random<std::uint64_t>());
}

}  // namespace
