#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "figure.h"

namespace bench {

/// A row as measured: each side's median, the median of the rounds' ratios and its spread, and the lowest and the
/// highest round ratio.
struct row {
    std::string name, unit;
    double ours, baseline, ratio;
    std::pair<double, double> spread, extremes;
    int rounds;
    target goal;
};

/// Runs a round that is not counted, then the planned rounds, and more while the spread is wider than ±10 % of the
/// ratio: at most three times the planned rounds, and no more once the extra rounds would take longer than the
/// planned ones did. Each counted measurement is taken through `counted`, as given by `apart` (apart.h), or as it is.
row measure(const std::string& name, const std::string& unit, const measurement& ours, const measurement& baseline,
            target goal, rounds plan, const std::function<measurement(measurement)>& counted = {});

double median(std::vector<double> values);

/// The round ratios that hold the median of all the rounds that could be run nine times in ten: the `k`-th lowest and
/// the `k`-th highest, with `k` as large as that allows. Up to seven rounds they are the lowest and the highest.
std::pair<double, double> spread_of(std::vector<double> ratios);

/// Whether the spread stays within ±10 % of the ratio.
bool narrow(std::pair<double, double> spread, double ratio);

/// "meets" or "MISSES"; for a row whose spread is not narrow, a judgement only when all of it lies on one side of the
/// target, else "too noisy to judge".
std::string verdict(target goal, double ratio, std::pair<double, double> spread);

}  // namespace bench
