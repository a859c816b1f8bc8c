#pragma once

#include <chrono>
#include <functional>

namespace bench {

using measurement = std::function<double()>;

/// What a row's ratio, ours / baseline, should be.
struct target {
    enum class kind { at_least, at_most, reported };
    kind kind;
    double bound;
};
constexpr target at_least(double bound) { return {target::kind::at_least, bound}; }
constexpr target at_most(double bound) { return {target::kind::at_most, bound}; }
constexpr target reported{target::kind::reported, 0};

struct rounds {
    /// Counted rounds before the spread is first looked at; more follow while it is wider than ±10 %.
    int at_least = 5;
    /// The processors of the row's threads, both sides alike (see placement.h); 0 leaves them to the system.
    int processors = 0;
};

/// One row of the table. After a round that is not counted, each round measures ours and the baseline back to back,
/// in turns as to which goes first, and the row's ratio is the median of the rounds' ratios. Every counted measurement
/// runs in a process of its own (see apart.h), forked after the round that is not counted, so each starts from the
/// state that that round left, and none keeps anything for the next.
///
///     const bench::figure post_rate("machine_post_rate", "events/s", our_post_rate, asio_post_rate,
///                                   bench::at_least(1.0), {.processors = 2});
struct figure {
    figure(const char* name, const char* unit, measurement ours, measurement baseline, target goal, rounds plan = {});
};

/// The wall-clock seconds that `work` takes.
template <class Work>
double seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
