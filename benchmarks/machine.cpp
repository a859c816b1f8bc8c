/*
 * Measures a state machine on a worker thread against an asio thread, by the rate of posted events
 * and by the time of a round trip between two threads. Work travels as a function inside an event,
 * which the machine's one state runs on arrival.
 */
#include "asio_thread.h"
#include "quib/sf/service.h"

namespace {

namespace sf = quib::sf;
namespace smx = quib::smx;

constexpr quib::log_writer bench_log{"bench", "machine"};

struct work : smx::named_event<bench_log, 2, "work"> {
    std::function<void()> action;
};

struct working : smx::state {
    using handles = smx::list<work>;

    explicit working(sf::light_system& host) : state(bench_log, "working", host) {}
    void on_event(sf::light_system&, const work& event) { event.action(); }
};

class machine_thread : sf::service {
public:
    // The worker starts in the constructor's body, when host_ and machine_ are already built to
    // receive events.
    machine_thread() : service(quib::sys::normal) { start_worker(); }
    void post(std::function<void()> action) { service::post(work{.action = std::move(action)}); }

private:
    sf::light_system host_{get_queue(), bench_log};
    smx::state_machine_th machine_{*this, host_, smx::initial<working>()};
};

// Microseconds for an event to go from one thread to another and back.
template <class Thread>
double round_trip() {
    constexpr int trips = 20'000;
    std::promise<void> done;
    int left = trips;
    std::function<void()> serve;
    // Declared after done, left and serve, so both threads are destroyed before what their work
    // refers to.
    Thread near, far;
    bench::warm_up(near);
    bench::warm_up(far);
    serve = [&] {
        // The call after the last trip finds 0 and ends the wait, so serve runs 20,001 times for
        // 20,000 trips.
        if (left-- == 0) return done.set_value();
        far.post([&] { near.post([&] { serve(); }); });
    };
    // A total of 0.1 seconds gives 5 microseconds a trip.
    return 1e6 / trips * bench::seconds([&] {
               near.post(serve);
               done.get_future().wait();
           });
}

const bench::figure post_rate("machine_post_rate", "events/s", bench::post_rate<machine_thread>,
                              bench::post_rate<bench::asio_thread>, bench::at_least(1.0),
                              {.at_least = 9, .processors = 2});
const bench::figure trip("machine_round_trip", "us", round_trip<machine_thread>, round_trip<bench::asio_thread>,
                         bench::at_most(1.25), {.at_least = 15, .processors = 2});

}  // namespace
