#include "placement.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace bench {
namespace {

cpu_set_t& starting_processors() {
    static cpu_set_t processors = [] {
        cpu_set_t all;
        sched_getaffinity(0, sizeof all, &all);
        return all;
    }();
    return processors;
}

/// The processors of the threads that start while a row is pinned; none while it is not.
cpu_set_t started_processors;
std::atomic<bool> placing = false;

/// The processors are those of the row in which the thread was created, taken then rather than when it starts, since
/// the next row may already be choosing its own.
struct placed_start {
    void* (*routine)(void*);
    void* argument;
    cpu_set_t processors;
};

void* start_placed(void* raw) {
    const placed_start start = *static_cast<placed_start*>(raw);
    std::free(raw);  // not `delete`: a row may count the allocations of operator new
    pthread_setaffinity_np(pthread_self(), sizeof start.processors, &start.processors);
    return start.routine(start.argument);
}

}  // namespace

placement::placement(int processors) : pinned_(processors > 0) {
    if (!pinned_) return;
    // The last ones, away from the first, which the system tends to keep busiest.
    cpu_set_t measuring;
    CPU_ZERO(&measuring);
    CPU_ZERO(&started_processors);
    for (int cpu = CPU_SETSIZE - 1, taken = 0; cpu >= 0 && taken < processors; --cpu) {
        if (!CPU_ISSET(cpu, &starting_processors())) continue;
        if (taken == 0) CPU_SET(cpu, &measuring);
        if (taken > 0 || processors == 1) CPU_SET(cpu, &started_processors);
        ++taken;
    }
    // With fewer processors than the row asks for, as under a narrow `taskset`, all its threads share the one.
    if (CPU_COUNT(&started_processors) == 0) started_processors = measuring;
    pthread_setaffinity_np(pthread_self(), sizeof measuring, &measuring);
    placing = true;
}

placement::~placement() {
    if (!pinned_) return;
    placing = false;
    pthread_setaffinity_np(pthread_self(), sizeof starting_processors(), &starting_processors());
}

void note_starting_processors() { starting_processors(); }

}  // namespace bench

/// Every thread of the program starts here, the libraries' as well, since the program's own definition comes first.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attributes,
                                                                     void* (*routine)(void*), void* argument) {
    using create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto system_create = reinterpret_cast<create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!bench::placing) return system_create(thread, attributes, routine, argument);
    auto* start = static_cast<bench::placed_start*>(std::malloc(sizeof(bench::placed_start)));
    if (!start) return EAGAIN;
    *start = {routine, argument, bench::started_processors};
    const int failure = system_create(thread, attributes, &bench::start_placed, start);
    if (failure) std::free(start);
    return failure;
}
