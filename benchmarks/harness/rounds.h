#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "figure.h"

namespace bench {

/// A row as measured: each side's median, the median of the rounds' ratios and the spread that it is judged by (see
/// `judged_spread`), the lowest and the highest round ratio, and the ratios of the row's last runs, this one's last.
struct row {
    std::string name, unit;
    double ours, baseline, ratio;
    std::pair<double, double> spread, extremes;
    int rounds;
    target goal;
    std::vector<double> runs;
};

/// So many of a row's runs are weighed together: this one and the two before it.
constexpr std::size_t runs_weighed = 3;

/// One round: each side's figure, and the seconds that the two took.
struct round {
    double ours, baseline, seconds;
};

/// The rounds of a run come in passes over all the rows, so that each row's rounds are spread over the run's time,
/// and a spell in which the machine favours one side falls on a share of them rather than on all: this is pass
/// `number` of `count`.
struct pass {
    int number = 1, count = 1;
    bool last() const { return number >= count; }
};

/// Runs a round that is not counted, then this pass's share of the planned rounds; the last pass takes what is left of
/// them, and more while the spread of all the row's rounds is wider than ±10 % of the ratio: at most three times the
/// planned rounds, and no more once the extra rounds would take longer than the planned ones did. `earlier` are the
/// row's rounds of the passes before. Each counted measurement is taken through `counted`, as given by `apart`
/// (apart.h), or as it is. Returns the rounds taken now.
std::vector<round> take_rounds(const measurement& ours, const measurement& baseline, rounds plan, pass which,
                               const std::vector<round>& earlier,
                               const std::function<measurement(measurement)>& counted = {});

/// The row that all its rounds make, beside the ratios of its `earlier_runs` (the last one last).
row summarize(const std::string& name, const std::string& unit, target goal, const std::vector<round>& all,
              const std::vector<double>& earlier_runs = {});

/// All the rounds of a row in one pass: `take_rounds`, then `summarize`.
row measure(const std::string& name, const std::string& unit, const measurement& ours, const measurement& baseline,
            target goal, rounds plan, const std::function<measurement(measurement)>& counted = {});

double median(std::vector<double> values);

/// The round ratios that hold the median of all the rounds that could be run nine times in ten: the `k`-th lowest and
/// the `k`-th highest, with `k` as large as that allows. Up to seven rounds they are the lowest and the highest.
std::pair<double, double> spread_of(std::vector<double> ratios);

/// Whether the spread stays within ±10 % of the ratio.
bool narrow(std::pair<double, double> spread, double ratio);

/// Whether one of the ratios of a row's runs lies further than ±10 % from their median.
bool moved_between_runs(const std::vector<double>& runs);

/// The spread of the rounds, reaching to the lowest and the highest of the ratios of the row's last runs (this one's
/// among them) where those moved between runs. The rounds of one run share what the machine did through that run, such
/// as the load that other programs put on its processors and caches, and the spread speaks only for rounds like them: a
/// row whose rounds scatter may hold its median within ±10 % in each run and still move by more from one run to the
/// next.
std::pair<double, double> judged_spread(std::pair<double, double> spread, const std::vector<double>& runs);

/// "meets" or "MISSES"; for a row whose spread is not narrow, a judgement only when all of it lies on one side of the
/// target, else "too noisy to judge".
std::string verdict(target goal, double ratio, std::pair<double, double> spread);

}  // namespace bench
