/*
 * Posts events to a state machine that runs inside a service, then checks the trace of state
 * entries and exits, the log and the answers that requests get. The states write to the trace of
 * the `host` that the service owns. With `sys::no_thread` the test's own thread handles the queue
 * while it pumps or waits; otherwise a worker does. What a handler leaves in a test's variables is
 * therefore read after a pump, a `run()` or a wait has returned.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <array>

#include "quib/sf/event_timer.h"
#include "quib/sf/service.h"
#include "test_support/log_capture.h"
#include "test_support/waiting.h"

namespace {

namespace sf = quib::sf;
namespace smx = quib::smx;
namespace sys = quib::sys;
using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr quib::log_writer test_log{"test", "machine"};

template <int Id, smx::literal Name>
using event = smx::named_event<test_log, Id, Name>;

struct go : event<2, "go"> {};
struct explode : event<3, "explode"> {};
struct stop : event<4, "stop"> {};
// `idle` neither handles this nor leaves on it, so its completion shows what becomes of a request
// that nobody takes.
struct unheard : event<5, "unheard"> {
    sf::completion completion;
};
struct work : event<6, "work"> {
    std::function<void()> action = [] {};
    sf::completion completion;
};
// Too large for the blocks that a queue recycles.
struct bulky : event<7, "bulky"> {
    std::function<void()> action;
    // The filler alone fills a recycled block, so with the action beside it the event cannot fit
    // in one.
    std::array<char, smx::detail::recycled_block_size> filler{};
};

struct host : sf::system {
    using sf::system::system_base;
    test_support::mailbox<std::string> trace;
};

// The constructor and destructor write the trace, so it shows the real lifetimes of the states:
// "+idle" when one is built, "-idle" when it is destroyed.
class traced_state : public smx::state {
public:
    using handles = smx::list<work, bulky>;

    traced_state(host& owner, const char* name) : state(test_log, name, owner), owner_(owner) {
        owner.trace.put(std::string("+") + name);
    }
    ~traced_state() override { owner_.trace.put(std::string("-") + name()); }

    void on_event(host&, const work& request) {
        // The guard exists before the action runs. If the action throws, `succeed()` is skipped
        // and the waiting side gets false.
        sf::completion_guard guard(request.completion);
        request.action();
        guard.succeed();
    }
    void on_event(host&, const bulky& request) { request.action(); }

private:
    host& owner_;
};

struct broken : traced_state {
    // The base is complete when this throws, so its destructor still runs and the trace gets
    // "+broken" and then "-broken".
    broken(host& owner, const smx::event&) : traced_state(owner, "broken") { throw std::runtime_error("no entry"); }
};

// Entry sets `finished()`, which ends a wait for the system. The `on_event` here hides the
// inherited ones, so even `work` would reach the catch-all, and its action would not run.
struct ended : traced_state {
    using handles = smx::list<smx::any_event>;

    ended(host& owner, const smx::event&) : traced_state(owner, "ended") { owner.finished().set(); }
    void on_event(host& owner, const smx::event& other, int id) { owner.trace.put(other.name() + std::to_string(id)); }
};

// `go` stands both among the transitions and among the handled events, to show which of them wins.
// The `using` for `on_event` is needed because the overload for `go` would otherwise hide those
// for `work` and `bulky`.
struct idle : traced_state {
    using transitions =
        smx::list<smx::transition<go, idle>, smx::transition<explode, broken>, smx::transition<stop, ended>>;
    using handles = smx::list<traced_state::handles, go>;
    using traced_state::on_event;

    explicit idle(host& owner) : traced_state(owner, "idle") {}
    // A transition enters through this constructor, the start of the machine through the one
    // without an event.
    idle(host& owner, const smx::event&) : idle(owner) {}
    void on_event(host& owner, const go&) { owner.trace.put("handled go"); }
};

template <class Initial = idle>
struct test_service : sf::service {
    explicit test_service(int thread, int required_version = 1)
        : service(thread, required_version, test_log), machine(*this, system, smx::initial<Initial>()) {
        // By now `system` and `machine` are built, so the worker cannot meet a half-made member.
        start_worker();
    }

    // True when the action ran to its end; false when it threw or when no state took the event.
    bool run(std::function<void()> action = [] {}) { return request(work{.action = std::move(action)}); }

    // Must stay declared before `machine`, which is built from it. Members are destroyed in
    // reverse, so the trace is still there for a state that ends with the machine.
    host system{get_queue(), test_log};
    smx::state_machine_th machine;
};

void count_call(int, void*, void* counter) { ++*static_cast<int*>(counter); }

TEST(Machine, ATransitionBeatsAHandlerAndTheCatchAllComesLast) {
    const test_support::log_capture log;
    test_service service(sys::no_thread);

    service.post(go{});
    service.post(unheard{});
    service.post(stop{});
    service.post(go{});
    EXPECT_TRUE(service.pump_messages());

    // The first `go` replaces `idle` by a new `idle` without a "handled go". `unheard` leaves no
    // trace, only a log line with its id 5. After `stop` the second `go` meets the catch-all,
    // which writes the name and the id: "go2".
    EXPECT_THAT(service.system.trace.drain(), ElementsAre("+idle", "-idle", "+idle", "-idle", "+ended", "go2"));
    EXPECT_TRUE(log.contains("test machine: firing event: go"));
    EXPECT_TRUE(log.contains("QUIB SM: unexpected event: 5"));
    EXPECT_EQ(log.count("exited [state::idle]"), 2);
}

TEST(Machine, FrontPostsOvertakeEvenEventsThatTheMachineHasInHand) {
    test_service service(sys::no_thread);
    std::string order;
    const auto note = [&](char name) { return work{.action = [&order, name] { order += name; }}; };

    // This action runs while a and b already wait. Posting x to the front gives x, a, b; posting y
    // there gives y, x, a, b; c joins at the back.
    service.post(work{.action = [&] {
        service.post(note('x'), sf::priority::front);
        service.post(note('y'), sf::priority::front);
        service.post(note('c'));
    }});
    service.post(note('a'));
    service.post(note('b'));
    service.pump_messages();

    EXPECT_EQ(order, "yxabc");
}

TEST(Machine, EightPostersLoseNothingAndKeepTheirOrder) {
    constexpr int posts = 2000;
    test_service service(sys::normal);
    std::array<int, 8> next{};
    {
        std::vector<std::jthread> posters;
        posters.reserve(next.size());
        for (int& expected : next) {
            posters.emplace_back([&] {
                // The counter moves on only when `n` is the number due next. A lost or overtaken
                // event leaves it stuck, so that it ends below `posts`.
                for (int n = 0; n < posts; ++n)
                    service.post(work{.action = [&expected, n] { expected += expected == n; }});
            });
        }
    }
    // The posters were joined at the end of the block, so this request is queued behind all their
    // events. Its return means that those have been handled and `next` can be read.
    service.run();
    EXPECT_THAT(next, testing::Each(posts));
}

TEST(Machine, EventsOfEverySizeKeepTheirOrderWhileTheirMemoryIsReused) {
    test_service service(sys::no_thread);
    // Each queued event holds a copy of this pointer through its action, which makes the use count
    // a count of events still alive.
    const auto token = std::make_shared<int>();
    for (int round = 0; round < 3; ++round) {
        std::vector<int> order;
        for (int n = 0; n < 100; ++n) {
            auto note = [&order, n, token] { order.push_back(n); };
            // Of 100 events 34 are bulky (0, 3, up to 99) and 66 are small, so both kinds of
            // memory are in use in the same queue. The later rounds can reuse what the first one
            // gave back.
            n % 3 == 0 ? service.post(bulky{.action = note}) : service.post(work{.action = note});
        }
        service.pump_messages();
        EXPECT_EQ(order.size(), 100U);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        EXPECT_EQ(token.use_count(), 1) << "every handled event is destroyed";
    }
}

TEST(Machine, AWorkerThatKeepsFallingAsleepMissesNoPost) {
    test_service service(sys::normal);
    int handled = 0;
    // Each `run()` waits for its answer before the next post, so the queue runs empty again and
    // again and the worker may fall asleep just as a post arrives. A missed wake-up would leave
    // the test hanging here.
    for (int n = 0; n < 20'000; ++n) ASSERT_TRUE(service.run([&] { ++handled; }));
    EXPECT_EQ(handled, 20'000);
}

TEST(Machine, PostsThatRaceAStopAreAllDestroyedAtOnce) {
    test_service service(sys::normal);
    std::vector<std::shared_ptr<sf::complete_event>> answers(4 * 2'000);
    std::atomic<int> posted = 0;
    {
        std::vector<std::jthread> posters;
        for (std::size_t first = 0; first < answers.size(); first += 2'000) {
            posters.emplace_back([&, first] {
                for (std::size_t n = first; n < first + 2'000; ++n) {
                    unheard request;
                    // Taken before the event is moved away. Each poster writes to its own 2,000
                    // slots, so the vector needs no lock.
                    answers[n] = request.completion.waiting_side();
                    service.post(std::move(request));
                    ++posted;
                }
            });
        }
        // The stop comes while the posters are in full flow.
        while (posted < 1'000) std::this_thread::yield();
        service.get_queue().stop();
    }
    // No handler completes `unheard`, so an answer comes from the end of the event itself, whether
    // it was handled, dropped by the stop or posted after it. The limit turns a forgotten event
    // into a failure instead of a hang.
    for (const auto& answer : answers) ASSERT_TRUE(answer->wait(service, 10s));
}

TEST(Machine, APumpingOwnerSeesAHandlersException) {
    test_service service(sys::no_thread);
    service.post(work{.action = [] { throw std::runtime_error("bad"); }});
    // Without a worker the exception reaches the caller of the pump. The `run()` after it shows
    // that the machine still takes events.
    EXPECT_THROW(service.pump_messages(), std::runtime_error);
    EXPECT_TRUE(service.run());
}

// With a worker thread and without one.
struct Service : testing::TestWithParam<int> {
    test_service<> service{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Threading, Service, testing::Values(sys::no_thread, sys::normal, sys::time_critical));

TEST_P(Service, AThrowingHandlerFailsItsRequestAndStallsNothing) {
    const test_support::log_capture log;
    const auto fail = [] { throw std::runtime_error("bad handler"); };

    // Posting from inside a handler queues both events before either is handled. The wait below
    // can succeed only if `stop` is still handled after the failure ahead of it.
    service.run([&] {
        service.post(work{.action = fail});
        service.post(stop{});
    });

    EXPECT_TRUE(service.wait(&service.system));
    EXPECT_TRUE(log.contains("]: bad handler"));
    // A new service is needed because the first has left `idle`, where `work` is handled.
    EXPECT_FALSE(test_service(GetParam()).run(fail));
}

TEST_P(Service, AFailedEntryActionStillLetsTheOwnerLeave) {
    int calls = 0;
    const auto cookie = service.register_callback(test_log, count_call, &calls);
    service.post(explode{});

    // The failed entry leaves no state that would run `work`, so the request is answered with
    // false instead of blocking.
    EXPECT_FALSE(service.run());
    service.unregister_callback(test_log, cookie);
    service.system.fire_callbacks(0);
    EXPECT_EQ(calls, 0);
    service.post(stop{});
    EXPECT_TRUE(service.wait(&service.system));
}

TEST_P(Service, RequestsThatNobodyHandlesReturnFalse) {
    EXPECT_FALSE(service.request(unheard{}));

    work behind_the_stop;
    const auto answer = behind_the_stop.completion.waiting_side();
    // Both steps happen within one handler, so the work is still in the queue when the stop comes
    // and is dropped without running.
    service.run([&] {
        service.post(std::move(behind_the_stop));
        service.get_queue().stop();
    });
    answer->wait(service);
    EXPECT_FALSE(answer->result());
    EXPECT_FALSE(service.run());
}

TEST_P(Service, WaitsTimeOutAndASecondStopReturns) {
    EXPECT_FALSE(service.wait(&service.system, 10ms));
    EXPECT_TRUE(service.wait(nullptr));
    // The second `stop` finds the machine in `ended`, whose catch-all merely traces it, and the
    // wait has to succeed all the same.
    for (int round = 0; round < 2; ++round) {
        service.post(stop{});
        EXPECT_TRUE(service.wait(&service.system));
    }
}

TEST_P(Service, NeverWaitsForItself) {
    int calls = 0;
    const auto cookie = service.register_callback(test_log, count_call, &calls);

    // Inside the handler a wait for this service could not end, since the thread that waits is the
    // one that would do the work. Both calls must return false at once, and the callback must be
    // removable from here too: the later firing leaves `calls` at 1.
    service.run([&] {
        service.system.fire_callbacks(0);
        EXPECT_FALSE(service.run());
        EXPECT_FALSE(service.wait(&service.system));
        service.unregister_callback(test_log, cookie);
    });
    service.run([&] { service.system.fire_callbacks(0); });

    EXPECT_EQ(calls, 1);
}

TEST_P(Service, IsNotDestroyedOnItsOwnThread) {
    const test_support::log_capture log;
    auto* const created = sf::create_service<test_service<>>(test_log, GetParam());
    // The refusal must leave the service intact, so it still answers a `run()` and can then be
    // destroyed from outside.
    created->run([&] { EXPECT_FALSE(sf::destroy_service(test_log, created)); });
    EXPECT_TRUE(log.contains("a service cannot be destroyed on its own thread"));
    EXPECT_TRUE(created->run());
    EXPECT_TRUE(sf::destroy_service(test_log, created));
}

TEST_P(Service, ATimerPostsItsEventAndSaysSoWhenItFires) {
    const test_support::log_capture log;
    std::optional<sf::event_timer<stop>> timer;
    // Armed inside a handler because a timer fires during the waits of the thread that made it,
    // here the one that handles the queue. The optional lives outside so that the timer outlasts
    // the handler.
    service.run([&] { timer.emplace(service.get_queue(), 1h); });
    EXPECT_FALSE(log.contains("firing event: stop"));
    sys::clock::advance(1h);
    EXPECT_TRUE(service.wait(&service.system));
    EXPECT_TRUE(log.contains("test machine: firing event: stop"));
}

TEST(ServiceTimers, FireOnTheArmingThreadWhileItWaitsForAnotherService) {
    test_service waiting(sys::normal), slow(sys::normal);
    test_support::mailbox<std::thread::id> fired_on;

    waiting.run([&] {
        const auto arming_thread = std::this_thread::get_id();
        const sys::timer timer(1ms, [&] { fired_on.put(std::this_thread::get_id()); });
        // The handler in `slow` blocks until the timer has fired, and the arming thread blocks
        // until that handler is done. This ends only if the timer fires during the wait for the
        // other service.
        slow.run([&] { EXPECT_EQ(fired_on.take(), arming_thread); });
    });
}

TEST(ServiceCreation, RefusesANewerInterface) {
    const test_support::log_capture log;
    // Asks for version 2, while the other tests get by with the default of 1.
    EXPECT_EQ(sf::create_service<test_service<>>(test_log, 0, 2), nullptr);
    EXPECT_TRUE(log.contains("Common/quib/source/service("));
    EXPECT_TRUE(log.contains("the required service version is not supported"));
    EXPECT_TRUE(log.contains("service create failed"));
}

TEST(CallbackList, RefusesChangesFromInsideAFiringAndRecovers) {
    using list = quib::callback_list<void (*)(void*)>;
    list callbacks;
    // The plus sign turns the lambda into the plain function pointer that the list stores. The
    // list passes itself as the argument, so the callback changes the list that is firing.
    const auto meddle = +[](void* self) { static_cast<list*>(self)->add(nullptr, nullptr); };
    callbacks.add(meddle, &callbacks);

    EXPECT_THAT([&] { callbacks.fire(); }, testing::ThrowsMessage<quib::exception>("add() side effect"));
    callbacks.remove(meddle, &callbacks);
    EXPECT_NO_THROW(callbacks.fire());
}

// Twenty states in a ring, which also keeps an eye on how long a large machine takes to compile.
template <int Place>
struct ring_state : traced_state {
    using transitions = smx::list<smx::transition<go, ring_state<(Place + 1) % 20>>, idle::transitions>;

    // Only place 0 is called "first", so the trace shows when the ring has closed.
    explicit ring_state(host& owner) : traced_state(owner, Place == 0 ? "first" : "other") {}
    ring_state(host& owner, const smx::event&) : ring_state(owner) {}
};

TEST(Machine, TheFirstTransitionOfANestedListWins) {
    test_service<ring_state<0>> service(sys::no_thread);
    // Both the state's own list and the nested one of `idle` have a transition for `go`. If the
    // nested one won, the first step would lead to `idle`. Twenty steps pass places 1 to 19, hence
    // 19 times "+other", and come back to place 0.
    for (int step = 0; step < 20; ++step) service.post(go{});
    service.pump_messages();

    const auto trace = service.system.trace.drain();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "+other"), 19);
    EXPECT_EQ(trace.back(), "+first");
}

}  // namespace
