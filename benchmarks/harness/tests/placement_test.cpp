/*
 * Checks on which processors a benchmark's threads may run while a bench::placement is alive and
 * after it is gone. Each test first calls note_starting_processors and saves the whole set, then
 * looks at the affinity masks read in the current thread and in one freshly started.
 */
#include "placement.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "apart.h"

namespace {

cpu_set_t processors_of_this_thread() {
    cpu_set_t processors;
    pthread_getaffinity_np(pthread_self(), sizeof processors, &processors);
    return processors;
}

/// The processors that a thread started now runs on.
cpu_set_t processors_of_a_new_thread() {
    cpu_set_t processors;
    // The join comes before the return, so the new thread has written the mask before it is copied
    // out.
    std::thread([&] { processors = processors_of_this_thread(); }).join();
    return processors;
}

// Gives -1 for an empty set.
int highest(const cpu_set_t& processors) {
    int found = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &processors)) found = cpu;
    return found;
}

TEST(Placement, ThreadsStartedDuringARowRunBesideTheMeasuringOneAndThoseAfterItAnywhere) {
    bench::note_starting_processors();
    const cpu_set_t all = processors_of_this_thread();
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two processors";
    const int last = highest(all);
    {
        const bench::placement placed(2);
        const cpu_set_t measuring = processors_of_this_thread();
        EXPECT_EQ(CPU_COUNT(&measuring), 1);
        EXPECT_TRUE(CPU_ISSET(last, &measuring));
        const cpu_set_t started = processors_of_a_new_thread();
        EXPECT_EQ(CPU_COUNT(&started), 1);
        // Of processors 0 to 3, the measuring thread gets 3 and a new thread must get 2, the
        // highest one left.
        cpu_set_t others = all;
        CPU_CLR(last, &others);
        EXPECT_EQ(highest(started), highest(others));
    }
    const cpu_set_t measuring_after = processors_of_this_thread();
    const cpu_set_t started_after = processors_of_a_new_thread();
    EXPECT_TRUE(CPU_EQUAL(&measuring_after, &all));
    EXPECT_TRUE(CPU_EQUAL(&started_after, &all));
}

/// Where the measuring thread runs and where a thread that it starts may, in one figure.
double placing_of_this_thread() {
    const cpu_set_t measuring = processors_of_this_thread(), started = processors_of_a_new_thread();
    // Measuring on 3 alone, with new threads on 1 and 2, gives 3001002002, so a change in one of
    // the four parts shows in the sum.
    return 1e9 * highest(measuring) + 1e6 * CPU_COUNT(&measuring) + 1e3 * highest(started) + CPU_COUNT(&started);
}

TEST(Placement, AMeasurementInAProcessOfItsOwnPlacesItsThreadsAsTheRowDoes) {
    bench::note_starting_processors();
    const cpu_set_t all = processors_of_this_thread();
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs three processors";
    const bench::placement placed(3);
    EXPECT_EQ(bench::apart(placing_of_this_thread)(), placing_of_this_thread());
    const cpu_set_t started = processors_of_a_new_thread();
    EXPECT_EQ(CPU_COUNT(&started), 2);
}

}  // namespace
