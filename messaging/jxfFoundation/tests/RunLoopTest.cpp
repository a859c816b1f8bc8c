/*
 * Drives run loops, timers and notifications from the posting side and from inside handlers, and
 * checks what is delivered, in which order, on which thread, and that ending a loop leaves nobody
 * waiting. An `Emitter` posts, an `EventRecorder` records, and the function in its `onEvent` does
 * the work under test in the middle of a delivery. The `RunLoops` tests choose for themselves how
 * the main loop is driven: by `run`, by a thread of its own, or by `proxyRun` and a pump. The
 * `Timers` tests use a frozen clock unless they release it. Several tests put a call that might
 * hang on another thread and wait for it with a limit.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <future>
#include <set>
#include <thread>

#include "Events/JXFRunLoopRegistry.h"
#include "Log/RecordingAppender.h"
#include "jxf/Events/JXFNotification.h"
#include "jxf/Events/JXFTimer.h"
#include "jxf/JXFException.h"
#include "jxf/Threads/JXFThread.h"
#include "jxf_fixture/Foundation.h"

using namespace std::chrono_literals;
using jxf_fixture::EventRecorder;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Object = JXFSharedPtr<JXFObject>;

// Makes posting and sending callable from the tests. The listener is passed as a weak pointer, so
// a test has to keep its recorder alive itself for as long as events should arrive.
struct Emitter : JXFEventEmitter {
    explicit Emitter(JXFWeakPtr<JXFEventListener> receiver) { setListener(std::move(receiver)); }
    using JXFEventEmitter::postEvent;
    using JXFEventEmitter::sendEvent;
};

namespace {

// Shared arrays instead of repeated literals: notifications are matched by the address of their
// name, so a hook and its raise have to use the same array.
constexpr char ping[] = "ping";
constexpr char pong[] = "pong";

// A timeout of 0 only looks and does not wait. While the library is stopped the descriptor is -1,
// which poll ignores, so the answer is false.
bool hostSeesMessages() {
    pollfd descriptor{jxfMessageFd(), POLLIN, 0};
    return poll(&descriptor, 1, 0) == 1;
}

// A listener belongs to the run loop on whose thread it is made, so the recorder is created by a
// call that runs there and is handed back through `made`.
JXFSharedPtr<EventRecorder> recorderOn(const char* runLoop) {
    Object made;
    JXFApplication::syncRunOnRunLoop(
        runLoop, [](const Object&) { return jxfMake<EventRecorder>(); }, nullptr, &made);
    return made.dynamicCast<EventRecorder>();
}

/// The library is started, and no way of driving the main run loop is chosen.
struct RunLoops : Logging {
    JXFSharedPtr<EventRecorder> recorder = jxfMake<EventRecorder>();
    // Built from `recorder`, which therefore has to be declared first.
    JXFSharedPtr<Emitter> emitter = jxfMake<Emitter>(recorder);
};

enum class Drive { OwnThread, Run, AnnouncedRun, Proxied, NamedLoop };

struct EightPosters : RunLoops, testing::WithParamInterface<Drive> {};

}  // namespace

TEST_P(EightPosters, LoseNoEventAndKeepTheirOrder) {
    constexpr unsigned posters = 8;
    constexpr unsigned eventsEach = 2000;
    const Drive drive = GetParam();
    if (drive == Drive::OwnThread) JXFApplication::spinMainRunLoopThread();
    if (drive == Drive::AnnouncedRun) JXFApplication::beginMain();
    if (drive == Drive::Proxied) JXFApplication::proxyRun();
    if (drive == Drive::NamedLoop) {
        JXFApplication::newRunLoop("named");
        // Replaced before the posters start, because each of them builds its emitter on whatever
        // `recorder` holds then.
        recorder = recorderOn("named");
    }

    std::array<unsigned, posters> next{};
    std::set<std::int64_t> handlingThreads;
    std::atomic<bool> done = false;
    recorder->onEvent = [&](const JXFEvent& event) {
        // The parameter carries both the poster and its position: 43 is 5 * 8 + 3, the event with
        // index 5 from poster 3. It is right only if `next[3]` is 5 at that moment, so a lost,
        // doubled or overtaken event fails here.
        EXPECT_EQ(event.eventParameter() / posters, next[event.eventParameter() % posters]++);
        handlingThreads.insert(JXFThread::getCurrentThreadId());
        // The event being handled is already in `events`, so the last of the 16000 gets past this
        // line and ends the run.
        if (recorder->events.size() < posters * eventsEach) return;
        JXFApplication::stop();
        done = true;
    };
    std::vector<std::jthread> threads;
    for (unsigned poster = 0; poster < posters; ++poster) {
        threads.emplace_back([this, poster] {
            // An emitter for each thread, so that the posters share nothing but the listener and
            // its loop.
            const auto own = jxfMake<Emitter>(recorder);
            for (unsigned index = 0; index < eventsEach; ++index)
                own->postEvent(ping, nullptr, index * posters + poster);
        });
    }

    // In these two cases the test's own thread handles the events until the handler calls `stop`.
    // A proxied loop is pumped below, and the other two are served by a thread that is not this
    // one.
    if (drive == Drive::Run || drive == Drive::AnnouncedRun) JXFApplication::run();
    while (drive == Drive::Proxied && !done) jxfPumpMessages(-1);
    ASSERT_TRUE(test_support::eventually([&] { return done.load(); }));
    EXPECT_THAT(next, testing::Each(eventsEach));
    // Looked at only after `done`, which the handler sets last, so the set and the counters are no
    // longer being changed.
    ASSERT_EQ(handlingThreads.size(), 1U);
    EXPECT_EQ(handlingThreads.contains(JXFThread::getCurrentThreadId()),
              drive != Drive::OwnThread && drive != Drive::NamedLoop);
}

INSTANTIATE_TEST_SUITE_P(RunLoops, EightPosters,
                         testing::Values(Drive::OwnThread, Drive::Run, Drive::AnnouncedRun, Drive::Proxied,
                                         Drive::NamedLoop));

TEST_F(RunLoops, TheHostsPollSeesEventsPostedBeforeProxyRunAndAfterAHandlerThrew) {
    EXPECT_FALSE(hostSeesMessages());
    emitter->postEvent(ping);
    emitter->postEvent(pong);
    // Without `proxyRun` there is nothing for a pump to do, even with two events queued, and it
    // says so with -1 instead of taking them.
    EXPECT_EQ(jxfPumpMessages(0), -1);
    JXFApplication::proxyRun();
    EXPECT_TRUE(hostSeesMessages());
    // The pump is refused on a thread other than the one that called `proxyRun`. Joining at once
    // makes sure that the refusal is over before the real pump starts.
    std::jthread([] { EXPECT_EQ(jxfPumpMessages(0), -1); }).join();

    recorder->onEvent = [](const JXFEvent& event) {
        if (event.eventCode() == ping) throw JXFException();
    };
    EXPECT_THROW(jxfPumpMessages(0), JXFException);
    // The exception left the pump after `ping`, with `pong` still queued. If the descriptor were
    // not readable now, a host that sleeps in poll would not come back for it.
    EXPECT_TRUE(hostSeesMessages());
    EXPECT_EQ(jxfPumpMessages(0), 1);
    EXPECT_FALSE(hostSeesMessages());
    EXPECT_THAT(recorder->codes(), ElementsAre(ping, pong));
}

namespace {

/// A thread of the host's that proxies the main run loop and waits in its pump once told. What it shares with the test
/// is shared, so that a pump that never comes back can be left behind.
class HostThread {
public:
    HostThread() {
        // The thread gets its own copies of the shared pointers and never touches `this`, because
        // it may be detached and outlive the object.
        thread_ = std::thread([proxied = proxied_, told = told_, pumped = pumped_] {
            JXFApplication::proxyRun();
            proxied->put(true);
            told->take();
            pumped->put(jxfPumpMessages(-1));
        });
        // Once the constructor returns, the main loop is proxied, so a test can rely on that
        // without waiting again.
        proxied_->take();
    }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;
    ~HostThread() {
        // Still joinable means that no result was collected and the pump may be waiting for good.
        // Joining would hang the test, and destroying a joinable thread would end the process.
        if (thread_.joinable()) thread_.detach();
    }

    // Only lets the thread go on; it may not have entered the pump yet when this returns.
    void pump() { told_->put(true); }

    /// What the pump returned, or nothing while it still waits.
    std::optional<int> result() {
        std::optional<int> returned = pumped_->try_take(test_support::patience);
        // The result is the last thing the thread hands over, so this join cannot be held up by
        // the pump.
        if (returned) thread_.join();
        return returned;
    }

private:
    std::shared_ptr<test_support::mailbox<bool>> proxied_ = std::make_shared<test_support::mailbox<bool>>();
    std::shared_ptr<test_support::mailbox<bool>> told_ = std::make_shared<test_support::mailbox<bool>>();
    std::shared_ptr<test_support::mailbox<int>> pumped_ = std::make_shared<test_support::mailbox<int>>();
    std::thread thread_;
};

}  // namespace

TEST_F(RunLoops, AHostThreadWaitingInItsPumpComesBackAtAStopAShutdownAndTheLibrarysEnd) {
    // The end of the library comes last, since nothing in the loop starts it again.
    const std::pair<const char*, void (*)()> causes[] = {
        {"stop", JXFApplication::stop},
        {"shutdown", JXFApplication::shutdown},
        {"jxfDestroy", [] { JXFFoundationLib::jxfDestroy(1); }},
    };
    for (const auto& [name, cause] : causes) {
        SCOPED_TRACE(name);
        HostThread host;
        host.pump();
        // Only the registry knows when the host is inside; a cause that came before would find no pump to wake.
        EXPECT_TRUE(test_support::eventually([] { return JXFRunLoopRegistry::instance().pumpsInside() == 1; }))
            << "the host thread never began to pump";
        cause();
        const std::optional<int> result = host.result();
        ASSERT_TRUE(result) << "the pump still waits";
        // 0 means that the pump came back without having handled an event, unlike the -1 of a pump
        // that was refused.
        EXPECT_EQ(*result, 0);
        // After `jxfDestroy` there is no descriptor left to look at.
        if (jxfMessageFd() >= 0) {
            EXPECT_FALSE(hostSeesMessages()) << "the pump took back its wake-up";
        }
        // Resets the application, so that the next host thread can proxy the main loop afresh.
        JXFApplication::shutdown();
    }
}

TEST_F(RunLoops, APumpThatBeginsAfterTheLibrarysEndReturnsAtOnce) {
    HostThread host;
    // Falls between the host's `proxyRun` and its pump, so the pump starts on a loop that was
    // proxied properly but is gone.
    JXFFoundationLib::jxfDestroy(1);
    host.pump();
    const std::optional<int> result = host.result();
    ASSERT_TRUE(result) << "the pump waits";
    EXPECT_EQ(*result, -1);
}

TEST_F(RunLoops, TheLibrarysEndLeavesItsDescriptorToAPumpThatAHandlerKeepsInside) {
    std::promise<void> inHandler;
    std::promise<void> release;
    recorder->onEvent = [&, released = release.get_future().share()](const JXFEvent&) {
        // A promise can be set only once, so the test may post just a single event to this
        // handler.
        inHandler.set_value();
        // Such as a lock of the host's that the thread which ends the library holds.
        released.wait();
    };
    test_support::mailbox<bool> proxied;
    std::thread host([&] {
        JXFApplication::proxyRun();
        proxied.put(true);
        while (jxfPumpMessages(-1) >= 0) continue;
    });
    proxied.take();
    emitter->postEvent(ping);
    ASSERT_EQ(inHandler.get_future().wait_for(test_support::patience), std::future_status::ready);
    // Remembered now, because the library no longer tells the number once it has ended.
    const int descriptor = jxfMessageFd();

    // Shared, so that an end that never comes back can be left behind.
    const auto ended = std::make_shared<test_support::mailbox<bool>>();
    std::thread ending([ended] {
        JXFFoundationLib::jxfDestroy(1);
        ended->put(true);
    });
    const bool endCameBack = ended->try_take(test_support::patience).has_value();
    EXPECT_TRUE(endCameBack) << "the library's end waits for the handler";
    // F_GETFD changes nothing and fails only if the descriptor is not open. It has to be asked
    // before `release`, while the pump is certain to be inside.
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1) << "closed under the pump";
    release.set_value();
    host.join();
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "the last pump to leave closes it";
    if (endCameBack) {
        ending.join();
    } else {
        // The end never came back, so joining its thread would turn a reported failure into a
        // hang.
        ending.detach();
    }
}

TEST_F(RunLoops, AThousandRoundsOfSpinPostAndShutdownNeverHang) {
    for (int round = 1; round <= 1000; ++round) {
        ASSERT_TRUE(JXFApplication::spinMainRunLoopThread());
        ASSERT_TRUE(emitter->postEvent(ping));
        // The loop already has its thread, and a second one is refused.
        ASSERT_FALSE(JXFApplication::spinMainRunLoopThread());
        JXFApplication::shutdown();
        // Read without waiting: `shutdown` may not return before the event posted in this round
        // has been handled.
        ASSERT_EQ(recorder->count(ping), round);
    }
}

TEST_F(RunLoops, BeginMainCancelsTheThreadAndStopDropsPostsUntilShutdown) {
    JXFApplication::spinMainRunLoopThread();
    JXFApplication::beginMain();
    emitter->postEvent(ping);
    EXPECT_FALSE(JXFApplication::spinMainRunLoopThread());
    EXPECT_FALSE(JXFApplication::asyncRunOnRunLoop(
        "main", [](const Object&) {}, nullptr))
        << "nothing runs yet";

    JXFApplication::proxyRun();
    JXFApplication::stop();
    // Refused at once, whereas the `ping` posted before the stop was accepted. Neither is ever
    // delivered, as the list with only `pong` shows below.
    EXPECT_FALSE(emitter->postEvent(ping));
    JXFApplication::shutdown();
    EXPECT_FALSE(hostSeesMessages());

    emitter->postEvent(pong);
    JXFApplication::runForInterval(0.01);
    EXPECT_THAT(recorder->codes(), ElementsAre(pong));
    EXPECT_TRUE(JXFApplication::spinMainRunLoopThread()) << "the end of a run resets the application";
}

TEST_F(RunLoops, AHandlerMayShutDownOnEveryKindOfLoop) {
    test_support::mailbox<bool> returned;
    const auto shutDown = [&](const JXFEvent&) {
        JXFApplication::shutdown();
        // Reached only if `shutdown` returns to the handler that called it instead of waiting for
        // that handler to finish.
        returned.put(true);
    };
    const std::function<void()> drives[] = {
        [] { JXFApplication::run(); },
        [] {
            JXFApplication::proxyRun();
            jxfPumpMessages(0);
        },
        [&] {
            JXFApplication::spinMainRunLoopThread();
            // By now the loop's thread may already be in the handler or past the shutdown, so this
            // post can fall before, during or after it. In no case may it be handled.
            emitter->postEvent(pong);
        },
    };
    recorder->onEvent = shutDown;
    for (const auto& drive : drives) {
        JXFApplication::newRunLoop("bystander");
        emitter->postEvent(ping);
        emitter->postEvent(pong);
        drive();
        // The third drive handles its events on another thread, so returning from `drive` does not
        // mean that the shutdown is over.
        returned.take();
        // Only the main loop is left; the shutdown has ended the bystander as well.
        EXPECT_EQ(JXFApplication::numberOfRunloops(), 1U);
    }
    EXPECT_THAT(recorder->codes(), ElementsAre(ping, ping, ping)) << "nothing is handled after a shutdown";

    // From a named loop, while the main one waits in `run` for the others to end.
    JXFApplication::newRunLoop("named");
    const auto named = recorderOn("named");
    named->onEvent = shutDown;
    recorder->onEvent = [&](const JXFEvent&) { emitter->postEvent(named, ping); };
    emitter->postEvent(ping);
    JXFApplication::run();
    // The handler on the named loop uses `returned`, a local of this test, so the test waits for
    // it even though `run` has come back.
    returned.take();
    JXFApplication::shutdown();
}

TEST_F(RunLoops, ANamedLoopDrainsItsQueueWhenStoppedAndThenDropsPosts) {
    const auto log = RecordingAppender::on(JXFLog::logger("FNDCore"));
    const std::int64_t id = JXFApplication::newRunLoop("named");
    EXPECT_EQ(JXFApplication::newRunLoop("named"), -1);
    // Loops without a name do not clash with each other. Had both calls been refused, both would
    // give -1 and compare equal.
    EXPECT_NE(JXFApplication::newRunLoop(nullptr), JXFApplication::newRunLoop(nullptr));
    // The main loop, "named" and the two without a name.
    EXPECT_EQ(JXFApplication::numberOfRunloops(), 4U);

    const auto named = recorderOn("named");
    EXPECT_EQ(named->threadId(), id);
    // Throws for each event, so the count of 3 below also shows that an exception does not end the
    // loop or cost the events behind it.
    named->onEvent = [](const JXFEvent&) { throw JXFException(); };
    for (int index = 0; index < 3; ++index) emitter->postEvent(named, ping);
    EXPECT_TRUE(JXFApplication::stopRunLoop(id));
    EXPECT_EQ(named->count(ping), 3);
    EXPECT_EQ(JXFApplication::numberOfRunloops(), 3U);

    EXPECT_FALSE(emitter->postEvent(named, ping));
    EXPECT_FALSE(JXFApplication::stopRunLoop("named"));
    EXPECT_TRUE(JXFApplication::stopRunLoop("main")) << "returns although nothing runs it";
    JXFApplication::shutdown();
    EXPECT_THAT(log->lines, Contains("event (ping) posted to listener (jxf_fixture::EventRecorder) whose runloop (" +
                                     std::to_string(id) + ") no longerexists, dropping"));
    EXPECT_THAT(log->lines, Contains(HasSubstr("JXFWeakPtr, (null), NULL, 0)")));
}

// A source that posts again from each of its events, or another thread that keeps posting, does not hold a loop's
// end, and a post that the end overtakes is refused rather than taken and dropped.
TEST_F(RunLoops, ANamedLoopEndsUnderPostsThatNeverStopAndHandlesEveryPostThatItTook) {
    // Each `pong` posts the next, so the queue never runs dry by itself, while `pings` counts what
    // arrived from the other thread. The fields are atomic because the loop's thread and the
    // test's threads use them at once.
    struct Counter : JXFEventListener {
        void processEvent(JXFSharedPtr<JXFEvent> event) override {
            if (event->eventCode() == ping) ++pings;
            if (event->eventCode() == pong && posting) again->postEvent(pong);
        }
        std::atomic<int> pings{0};
        std::atomic<bool> posting{true};
        JXFSharedPtr<Emitter> again;
    };
    JXFApplication::newRunLoop("named");
    Object made;
    JXFApplication::syncRunOnRunLoop(
        "named", [](const Object&) { return jxfMake<Counter>(); }, nullptr, &made);
    const auto counter = made.dynamicCast<Counter>();
    counter->again = jxfMake<Emitter>(counter);
    counter->again->postEvent(pong);
    std::atomic<int> taken{0};
    std::jthread poster([&] {
        // `taken` counts only accepted posts, and the first refusal ends the thread.
        const auto own = jxfMake<Emitter>(counter);
        while (counter->posting && own->postEvent(ping)) ++taken;
    });

    test_support::mailbox<bool> stopped;
    // Runs on its own thread so that the test can give up waiting when the loop does not end.
    std::jthread stopper([&] { stopped.put(JXFApplication::stopRunLoop("named")); });
    const std::optional<bool> result = stopped.try_take(test_support::patience);
    // Once nothing posts any more, the loop can end, so that the failure does not hang.
    if (!result) counter->posting = false;
    ASSERT_TRUE(result) << "the loop waited for the posts to stop";
    // After this `taken` is final. Comparing earlier could miss a post that was accepted but not
    // yet counted.
    poster.join();
    EXPECT_EQ(counter->pings, taken);
    counter->again = nullptr;
}

// With every descriptor taken, a loop would have no set to wait on, and its thread would never stop looking.
TEST_F(RunLoops, ANamedLoopIsRefusedWhenNoDescriptorIsLeftForItsWait) {
    const auto log = RecordingAppender::on(JXFLog::logger("FNDCore"));
    // The undefined behaviour sanitizer needs descriptors of its own to check a line's first way through the log.
    JXF_LOG_ERROR(JXFLog::logger("FNDCore"), "%s", "before the descriptors run out");
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // `dup` returns the lowest free number, and the soft limit is one above the highest number
    // allowed. If 9 is free, a limit of 9 permits only 0 to 8, all of which are in use.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    const rlim_t allowed = std::exchange(limit.rlim_cur, static_cast<rlim_t>(lowestFree));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::int64_t starved = JXFApplication::newRunLoop("starved");
    // Restored before anything is checked, since the checks and their messages may need
    // descriptors themselves.
    limit.rlim_cur = allowed;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    EXPECT_EQ(starved, -1);
    EXPECT_EQ(JXFApplication::numberOfRunloops(), 1U);
    EXPECT_THAT(log->lines, Contains(HasSubstr("No descriptors for runloop 'starved'")));
    EXPECT_NE(JXFApplication::newRunLoop("starved"), -1) << "nothing of the refused loop is left behind";
}

TEST_F(RunLoops, AListenerTakesOverTheRunLoopOfOneAssignedToIt) {
    JXFApplication::newRunLoop("named");
    *recorder = *recorderOn("named");
    // Nothing drives the main loop in this test, so the event can be recorded only if the
    // assignment moved the recorder to "named". Stopping that loop drains it, which makes the
    // count final.
    emitter->postEvent(ping);
    JXFApplication::stopRunLoop("named");
    EXPECT_EQ(recorder->count(ping), 1);
}

TEST_F(RunLoops, ASynchronousCallNeverLeavesItsCallerWaiting) {
    JXFApplication::newRunLoop("named");
    const auto identity = [](Object argument) { return argument; };
    // Runs on "named" and calls "named" again. If the inner call were merely queued, it would wait
    // for the very handler that made it.
    const auto viaOwnLoop = [&](const Object& argument) {
        Object inner;
        EXPECT_TRUE(JXFApplication::syncRunOnRunLoop("named", identity, argument, &inner));
        return inner;
    };
    Object result;
    EXPECT_TRUE(JXFApplication::syncRunOnRunLoop("named", viaOwnLoop, recorder, &result));
    EXPECT_EQ(result, recorder);
    EXPECT_FALSE(JXFApplication::syncRunOnRunLoop("unknown", identity, nullptr, nullptr));
    const auto thrower = [](const Object&) -> Object { throw JXFAbortException(); };
    // The exception is thrown on the loop's thread and has to arrive in the calling one.
    EXPECT_THROW(JXFApplication::syncRunOnRunLoop("named", thrower, nullptr, nullptr), JXFAbortException);

    const std::jthread caller([&] { EXPECT_FALSE(JXFApplication::syncRunOnRunLoop("main", identity, {}, nullptr)); });
    // Nobody runs the main loop, so the call stays in its queue. Without this wait the shutdown
    // could come before the call and there would be nothing to answer.
    ASSERT_TRUE(test_support::eventually(hostSeesMessages));
    JXFApplication::shutdown();
}

// The handler of "first" is refused by "second", which is handling the last of what it took; then the last handler of
// "second" calls "first", which no longer waits for anything.
TEST_F(RunLoops, AHandlerRefusedByALoopAtItsEndIsNotTakenToWaitForIt) {
    JXFApplication::newRunLoop("first");
    JXFApplication::newRunLoop("second");
    const auto identity = [](const Object& argument) { return argument; };
    test_support::mailbox<bool> secondHandlesItsLast;
    test_support::mailbox<bool> firstAnswered;
    test_support::mailbox<bool> secondAnswered;
    const auto last = [&](const Object&) {
        secondHandlesItsLast.put(true);
        firstAnswered.take();
        // "first" is free to answer once its own handler has returned. If its refused call were
        // still remembered as waiting for "second", the two loops would seem to wait for each
        // other and this call would fail.
        secondAnswered.put(JXFApplication::syncRunOnRunLoop("first", identity, nullptr, nullptr));
    };
    // Stopped from its own handler, a loop makes one more pass, and then handles what was posted during that pass.
    JXFApplication::asyncRunOnRunLoop(
        "second",
        [&](const Object&) {
            JXFApplication::stopRunLoop("second");
            JXFApplication::asyncRunOnRunLoop(
                "second", [&](const Object&) { JXFApplication::asyncRunOnRunLoop("second", last, nullptr); }, nullptr);
        },
        nullptr);
    JXFApplication::asyncRunOnRunLoop(
        "first",
        [&](const Object&) {
            // Waits until "second" is in its last handler, so that the call below is refused and
            // not queued.
            secondHandlesItsLast.take();
            EXPECT_FALSE(JXFApplication::syncRunOnRunLoop("second", identity, nullptr, nullptr));
            firstAnswered.put(true);
        },
        nullptr);
    EXPECT_TRUE(secondAnswered.take());
}

TEST_F(RunLoops, StoppingTheLibraryAnswersAHandlerThatWaitsForTheMainLoopWhichNoThreadRuns) {
    JXFApplication::newRunLoop("named");
    test_support::mailbox<bool> answered;
    JXFApplication::asyncRunOnRunLoop(
        "named",
        [&](const Object&) {
            answered.put(JXFApplication::syncRunOnRunLoop(
                "main", [](const Object& argument) { return argument; }, recorder, nullptr));
        },
        nullptr);
    ASSERT_TRUE(test_support::eventually(hostSeesMessages)) << "the call waits in the main loop's queue";

    JXFFoundationLib::jxfDestroy(1);
    // The answer has to be there when `jxfDestroy` returns. The optional tells an answer of false
    // from no answer at all.
    EXPECT_EQ(answered.try_take(), std::optional(false));
    EXPECT_EQ(JXFApplication::numberOfRunloops(), 0U);
}

TEST_F(RunLoops, AnEventGoesToWhoeverListensWhenItIsDelivered) {
    JXFApplication::proxyRun();
    const auto log = RecordingAppender::on(JXFLog::logger("FNDCore"));
    auto successor = jxfMake<EventRecorder>();
    emitter->postEvent(ping);
    // The event is already queued for the old listener's benefit, yet it has to reach the new one,
    // because the listener is looked up at delivery.
    emitter->setListener(successor);
    jxf_fixture::pump();
    EXPECT_EQ(successor->count(ping), 1);

    successor->setIsListening(false);
    // Dropped, because the successor is not listening; the `ping` in the list below is the one
    // posted earlier. A sent event needs no pump and is handled before the call returns.
    emitter->sendEvent(ping);
    successor->setIsListening(true);
    // Created without a source; the text below shows that the emitter enters itself when it sends
    // the event.
    emitter->sendEvent(jxfMake<JXFEvent>(nullptr, pong, JXFString::make("data"), 7));
    ASSERT_THAT(successor->codes(), ElementsAre(ping, pong));
    EXPECT_THAT(successor->events[1]->toString(1),
                testing::MatchesRegex("JXFEvent@.*\n\teventCode: pong\n\teventParameter: 7\n\teventData: JXFString@.*: "
                                      "data\n\teventSource: Emitter@.*"));

    EXPECT_TRUE(emitter->postEvent(ping));
    successor.reset();
    emitter.reset();
    jxf_fixture::pump();
    EXPECT_THAT(log->lines, Contains("Dropping event ping posted by Emitter (no listener)"));
    EXPECT_THAT(recorder->events, IsEmpty());
}

TEST_F(RunLoops, APumpInAHandlerTakesWhatWasPostedMeanwhileAndTheOuterPumpStillEndsWhereItsShareDid) {
    static constexpr char third[] = "third";
    static constexpr char fourth[] = "fourth";
    JXFApplication::proxyRun();
    recorder->onEvent = [&](const JXFEvent& event) {
        if (event.eventCode() == ping) {
            // The outer pump's share was fixed as `ping`, `pong` and `third` when it began. The
            // inner pump takes `pong` and throws, so the outer one goes on with `third`, counts 2
            // of its own, and leaves `fourth` to the next pump.
            emitter->postEvent(fourth);
            EXPECT_THROW(jxfPumpMessages(0), JXFException);
        } else if (event.eventCode() == pong) {
            throw JXFException();
        }
    };
    for (const char* code : {ping, pong, third}) emitter->postEvent(code);
    // The inner pump's share runs up to `fourth`, but it ends at `pong`; the outer one's share ends with `third`.
    EXPECT_EQ(jxfPumpMessages(0), 2);
    EXPECT_THAT(recorder->codes(), ElementsAre(ping, pong, third));
    EXPECT_EQ(jxfPumpMessages(0), 1);
    EXPECT_THAT(recorder->codes(), ElementsAre(ping, pong, third, fourth));
}

TEST_F(RunLoops, ThePumpStopsGivingEventsToAListenerAtOnceWhenAnotherThreadReplacesItOrAHandlerLetsItGo) {
    JXFApplication::proxyRun();
    const auto log = RecordingAppender::on(JXFLog::logger("FNDCore"));
    auto successor = jxfMake<EventRecorder>();
    const JXFWeakPtr<EventRecorder> successorSeen = successor;
    std::vector<std::string> successorGot;
    // Joined inside the handler, so the listener has been replaced from another thread before the
    // pump turns to the second event.
    recorder->onEvent = [&](const JXFEvent&) { std::jthread([&] { emitter->setListener(successor); }).join(); };
    successor->onEvent = [&](const JXFEvent& event) {
        // Kept outside the successor, whose own record is gone by the time it is checked.
        successorGot.emplace_back(event.eventCode());
        // Drops the last pointer of the test while the successor is still handling its event. The
        // third event then finds no listener, and nothing may hold the successor once the pump has
        // returned.
        successor.reset();
    };
    for (const char* code : {ping, pong, ping}) emitter->postEvent(code);
    jxfPumpMessages(0);
    EXPECT_THAT(recorder->codes(), ElementsAre(ping));
    EXPECT_THAT(successorGot, ElementsAre(pong));
    EXPECT_TRUE(successorSeen.expired());
    EXPECT_THAT(log->lines, Contains("Dropping event ping posted by Emitter (no listener)"));
}

TEST_F(RunLoops, ThePumpNamesAnEmitterThatEndedBeforeItsDeliveryByItsClass) {
    // Its text is its own, and goes with it.
    struct Described : Emitter {
        using Emitter::Emitter;
        const char* toString(int) const override {
            setStringRepresentation("an emitter of its own description");
            return stringRepresentation();
        }
    };
    JXFApplication::proxyRun();
    const auto log = RecordingAppender::on(JXFLog::logger("FNDCore"));
    // The emitter ends with this statement, before the pump runs, so its `toString` can no longer
    // be asked and the log has to make do with the class name.
    Described(recorder).postEvent(ping);
    jxf_fixture::pump();
    EXPECT_EQ(recorder->count(ping), 0);
    EXPECT_THAT(log->lines, Contains(HasSubstr("Described (no listener)")));
}

TEST_F(RunLoops, APumpLetsGoOfAnEmitterOrListenerThatNoPointerOwnsWhenItsDeliveryEnds) {
    // The members are never adopted, and they end with their owner, whose own post is the owner's last owner.
    struct Owner : Emitter {
        explicit Owner(const JXFSharedPtr<EventRecorder>& receiver) : Emitter(receiver), member(receiver) {}
        Emitter member;
        EventRecorder memberListener;
    };
    JXFApplication::proxyRun();
    const auto toMember = jxfMake<Emitter>(nullptr);
    for (const bool memberEmits : {true, false}) {
        SCOPED_TRACE(memberEmits ? "a member posts" : "a member listens");
        recorder->events.clear();
        auto owner = jxfMake<Owner>(recorder);
        // A bare pointer to a member: nothing owns it separately, and it goes when its owner does.
        toMember->setListener(&owner->memberListener);
        owner->postEvent(ping);
        // Enough that the pump lets go of the owner's post while the events for or from a member are still coming.
        for (int n = 0; n < 100; ++n) memberEmits ? owner->member.postEvent(pong) : toMember->postEvent(pong);
        const JXFWeakPtr<Owner> ownerSeen = owner;
        // From here the queued `ping` alone keeps the owner alive. Delivering it ends the owner,
        // and with it the member that the remaining events come from or go to.
        owner.reset();
        jxf_fixture::pump();
        EXPECT_TRUE(ownerSeen.expired());
        EXPECT_THAT(recorder->codes(), Contains(ping));
        if (memberEmits) {
            EXPECT_LT(recorder->count(pong), 100) << "the member's later posts find it gone";
        }
    }
}

TEST_F(RunLoops, AnEmitterOrListenerThatNoPointerOwnsMayEndDuringItsOwnDelivery) {
    struct Owner : JXFObject {
        explicit Owner(const JXFSharedPtr<EventRecorder>& receiver) : member(receiver) {}
        Emitter member;
        EventRecorder memberListener;
    };
    JXFApplication::proxyRun();
    JXFApplication::newRunLoop("named");
    const auto remote = recorderOn("named");
    const auto toMember = jxfMake<Emitter>(nullptr);
    JXFSharedPtr<Owner> owner;
    // Destroys the member that is emitting or listening while the pump is still busy with its
    // event, so the pump has to finish without relying on it.
    const auto endOwner = [&](const JXFEvent&) { owner.reset(); };

    SCOPED_TRACE("a member posts, and the handler ends its owner");
    owner = jxfMake<Owner>(recorder);
    recorder->onEvent = endOwner;
    owner->member.postEvent(ping);
    jxf_fixture::pump();
    EXPECT_EQ(recorder->count(ping), 1);

    SCOPED_TRACE("a member listens, and its own handler ends its owner");
    owner = jxfMake<Owner>(recorder);
    // The function is stored in the listener that it destroys, the narrowest case of the three.
    owner->memberListener.onEvent = endOwner;
    toMember->setListener(&owner->memberListener);
    toMember->postEvent(ping);
    jxf_fixture::pump();
    EXPECT_FALSE(owner);

    SCOPED_TRACE("a member posts to another thread's loop, and its owner ends meanwhile");
    std::promise<void> delivering;
    std::promise<void> ended;
    remote->onEvent = [&, ownerGone = ended.get_future().share()](const JXFEvent&) {
        delivering.set_value();
        ownerGone.wait();
    };
    owner = jxfMake<Owner>(remote);
    owner->member.postEvent(pong);
    delivering.get_future().wait();
    // The handler is held until `ended` is set, which happens only after this line. A destructor
    // that waited for the delivery to finish would therefore hang here.
    owner.reset();
    ended.set_value();
    // Drains the loop, so the handler no longer uses the promises above when they go out of scope,
    // and the count can be read.
    JXFApplication::stopRunLoop("named");
    EXPECT_EQ(remote->count(pong), 1);
}

TEST_F(RunLoops, EmittersMayPostFromTheStackAndFromTheirDestructors) {
    struct Farewell : Emitter {
        using Emitter::Emitter;
        ~Farewell() override { postEvent(pong); }
    };
    JXFApplication::proxyRun();
    Emitter(recorder).postEvent(ping);
    jxfMake<Farewell>(recorder);
    jxf_fixture::pump();
    // The `ping` is dropped because its emitter ended before the pump ran, whereas the `pong` that
    // an owned emitter posts while dying still arrives.
    EXPECT_THAT(recorder->codes(), ElementsAre(pong));
}

namespace {

// `foundation` is built before the clock and the recorder and destroyed after them. The clock sits
// in an optional so that a test can release it and go by real time.
struct Timers : testing::Test {
    JXFSharedPtr<JXFTimer> start(const char* code, double seconds, bool repeats = false) {
        auto timer = jxfMake<JXFTimer>(recorder, code, repeats);
        timer->setIntervalSeconds(seconds);
        timer->start();
        return timer;
    }

    jxf_fixture::Foundation foundation;
    std::optional<jxf_fixture::FrozenClock> frozen{std::in_place};
    JXFSharedPtr<EventRecorder> recorder = jxfMake<EventRecorder>();
};

}  // namespace

TEST_F(Timers, FireOnceOrRepeatedlyAndRestart) {
    const auto repeating = start(ping, 1, true);
    const auto once = start(pong, 2.3);
    // Up to 2299 ms the repeating timer fires at 1 s and 2 s, and the single one is 1 ms short of
    // its 2.3 s.
    jxf_fixture::advance(2299ms);
    EXPECT_THAT(recorder->codes(), ElementsAre(ping, ping));
    EXPECT_EQ(recorder->events[0]->eventSource().lock(), repeating);
    repeating->stop();
    jxf_fixture::advance(1ms);
    EXPECT_EQ(recorder->count(pong), 1);

    once->start();
    jxf_fixture::advance(2s);
    // Started again at 4.3 s, the timer is now due at 6.6 s and no longer at 4.6 s. The next 2 s
    // reach only 6.3 s, and in the hour after that it fires once, not twice.
    once->start();
    jxf_fixture::advance(2s);
    EXPECT_EQ(recorder->count(pong), 1);
    jxf_fixture::advance(1h);
    EXPECT_THAT(recorder->codes(), ElementsAre(ping, ping, pong, pong));
}

TEST_F(Timers, StopDoesNotWithdrawAPostedEvent) {
    const auto timer = start(ping, 1);
    // Moves the clock without pumping, so the event is posted but not yet delivered when the timer
    // is stopped.
    JXFClock::advance(1s);
    timer->stop();
    jxf_fixture::pump();
    EXPECT_EQ(recorder->count(ping), 1);
}

TEST_F(Timers, ANewTimerAtTheAddressOfADestroyedOneFires) {
    std::optional<JXFTimer> slot;
    for (const char* code : {ping, pong}) {
        // The second timer takes the storage of the first, which was started and then destroyed.
        // Only the new one may fire, and nothing left over from the old one may suppress it.
        slot.emplace(recorder, code, false).setIntervalSeconds(1);
        slot->start();
    }
    jxf_fixture::advance(1s);
    EXPECT_THAT(recorder->codes(), ElementsAre(pong));
}

TEST_F(Timers, FollowRealTimeAndAnEarlierOneWakesTheThread) {
    frozen.reset();
    const auto distant = start(ping, 3600);
    const auto begin = std::chrono::steady_clock::now();
    // Started while the next timer due is an hour away, so the waiting thread has to be woken for
    // this one.
    const auto soon = start(pong, 0.02, true);
    ASSERT_TRUE(recorder->await(pong, 2));
    // Two intervals of 20 ms make 40 ms; the bound leaves 1 ms for rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 39ms);
    EXPECT_EQ(recorder->count(ping), 0);
}

TEST_F(Timers, AfterTheNextOneIsStoppedTheThreadWaitsForTheOneBehindIt) {
    frozen.reset();
    const auto begin = std::chrono::steady_clock::now();
    const auto soon = start(ping, 0.02);
    const auto later = start(pong, 0.05);
    // The thread may already be waiting for the 20 ms timer. It must neither fire that one nor
    // forget the one due at 50 ms.
    soon->stop();
    ASSERT_TRUE(recorder->await(pong));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 49ms);
    EXPECT_EQ(recorder->count(ping), 0);
}

namespace {

struct Subscriber : JXFNotificationListener {
    void handleNotification(JXFSharedPtr<JXFNotification> notification) override {
        ++calls;
        if (onCall) onCall(*notification);
    }
    int calls = 0;
    std::function<void(const JXFNotification&)> onCall;
};

using Notifications = JXFNotificationManager;

}  // namespace

TEST(Notifications, MatchByNamePointerAndSource) {
    const auto anySource = jxfMake<Subscriber>();
    const auto oneSource = jxfMake<Subscriber>();
    std::optional<JXFObject> source(std::in_place);
    Notifications::hookNotification(anySource, ping);
    Notifications::hookNotification(oneSource, ping, &*source);

    Notifications::raiseNotification(&*source, ping);
    Notifications::raiseNotification(nullptr, ping);
    // The same text at another address, which matches neither hook. So of the four raises
    // `anySource` gets three, and `oneSource` only the first.
    Notifications::raiseNotification(&*source, std::string(ping).c_str());
    Notifications::raiseNotification(&source.emplace(), ping);
    EXPECT_EQ(anySource->calls, 3);
    EXPECT_EQ(oneSource->calls, 1) << "a new object at the same address is another source";

    Notifications::shutdown();
    // A hook made while the manager is shut down does not count, and the hooks from before are
    // gone too, so the raise after `startup` reaches nobody.
    Notifications::hookNotification(anySource, ping);
    Notifications::startup();
    Notifications::raiseNotification(nullptr, ping);
    EXPECT_EQ(anySource->calls, 3);
}

TEST(Notifications, HandlersMayRaiseHookUnhookAndDestroy) {
    const auto first = jxfMake<Subscriber>();
    auto destroyed = jxfMake<Subscriber>();
    const auto late = jxfMake<Subscriber>();
    int payload = 0;
    first->onCall = [&](const JXFNotification& notification) {
        EXPECT_EQ(notification.data(), &payload);
        // Has to come before the nested raise, which would otherwise call this handler again,
        // without end and with no payload.
        Notifications::unhookNotification(first, ping);
        // Still hooked and next in line in the raise under way, but it may not be called once it
        // is gone.
        destroyed.reset();
        // Hooked before the nested raise, so that raise calls it first; the outer one, which has
        // not finished its list, then reaches it as well.
        Notifications::hookNotification(late, ping);
        Notifications::raiseNotification(nullptr, ping);
    };
    destroyed->onCall = [](const JXFNotification&) { ADD_FAILURE(); };
    Notifications::hookNotification(first, ping);
    Notifications::hookNotification(destroyed, ping);

    Notifications::raiseNotification(nullptr, ping, &payload);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(late->calls, 2) << "by the nested raise and by the one that was under way";
}
