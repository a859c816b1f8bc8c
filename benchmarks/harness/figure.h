#pragma once

#include <chrono>
#include <functional>

namespace bench {

using measurement = std::function<double()>;

/// One row of the table: our value and its baseline, measured alternately. The medians are reported.
///
///     const bench::figure post_rate{"machine_post_rate", "events/s", our_post_rate, asio_post_rate};
struct figure {
    figure(const char* name, const char* unit, measurement ours, measurement baseline, int rounds = 5);
};

/// The wall-clock seconds that `work` takes.
template <class Work>
double seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
