#include "rounds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "placement.h"

namespace bench {
namespace {

/// How far the spread may reach from the median before a row counts as too noisy to judge.
constexpr double allowed_spread = 0.10;
/// At least this often the spread holds the median of all the rounds that could be run.
constexpr double confidence = 0.90;
/// Extra rounds stop at this many times the planned ones, or once they have taken as long as the planned ones.
constexpr int most_rounds_per_planned = 3;

/// The chance that a fair coin, thrown `throws` times, comes up heads at most `heads` times.
double at_most_heads(int throws, int heads) {
    double chance = 0, ways = 1;
    for (int k = 0; k <= heads; ++k) {
        chance += ways;
        ways = ways * (throws - k) / (k + 1);
    }
    return chance / std::pow(2.0, throws);
}

bool meets(target goal, double ratio) {
    return goal.kind == target::kind::at_least ? ratio >= goal.bound : ratio <= goal.bound;
}

std::vector<double> ratios_of(const std::vector<round>& rounds) {
    std::vector<double> ratios;
    ratios.reserve(rounds.size());
    for (const round& taken : rounds) ratios.push_back(taken.ours / taken.baseline);
    return ratios;
}

/// One round: ours and the baseline, back to back. Which goes first changes from round to round, so that neither
/// always finds what the other left behind.
round run_round(const measurement& ours, const measurement& baseline, std::size_t before) {
    const bool ours_first = before % 2 == 0;
    round taken{};
    taken.seconds = seconds([&] {
        const double first = ours_first ? ours() : baseline();
        const double second = ours_first ? baseline() : ours();
        taken.ours = ours_first ? first : second;
        taken.baseline = ours_first ? second : first;
    });
    return taken;
}

}  // namespace

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::pair<double, double> spread_of(std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    const int count = static_cast<int>(ratios.size());
    int k = 1;
    while (2 * (k + 1) <= count && 1 - 2 * at_most_heads(count, k) >= confidence) ++k;
    return {ratios[k - 1], ratios[count - k]};
}

bool narrow(std::pair<double, double> spread, double ratio) {
    return spread.first >= ratio * (1 - allowed_spread) && spread.second <= ratio * (1 + allowed_spread);
}

bool moved_between_runs(const std::vector<double>& runs) {
    if (runs.size() < 2) return false;
    const double middle = median(runs);
    const auto [lowest, highest] = std::minmax_element(runs.begin(), runs.end());
    return !narrow({*lowest, *highest}, middle);
}

std::pair<double, double> judged_spread(std::pair<double, double> spread, const std::vector<double>& runs) {
    if (!moved_between_runs(runs)) return spread;
    const auto [lowest, highest] = std::minmax_element(runs.begin(), runs.end());
    return {std::min(spread.first, *lowest), std::max(spread.second, *highest)};
}

std::string verdict(target goal, double ratio, std::pair<double, double> spread) {
    const bool sure = narrow(spread, ratio);
    if (goal.kind == target::kind::reported) return sure ? "reported" : "reported, too noisy";
    if (sure) return meets(goal, ratio) ? "meets" : "MISSES";
    if (meets(goal, spread.first) && meets(goal, spread.second)) return "meets, though noisy";
    if (!meets(goal, spread.first) && !meets(goal, spread.second)) return "MISSES, though noisy";
    return "too noisy to judge";
}

std::vector<round> take_rounds(const measurement& warm_ours, const measurement& warm_baseline, rounds plan, pass which,
                               const std::vector<round>& earlier,
                               const std::function<measurement(measurement)>& counted) {
    // Each pass takes its share of the planned rounds, rounded up, and the last what is left.
    const int share = (plan.at_least + which.count - 1) / which.count;
    const auto planned_by = [&](int passes) { return std::min(plan.at_least, passes * share); };
    // Rounds kept other than those that the passes before took are of another run, such as one whose rounds file was
    // not removed, or lack a pass: they would stand in for rounds not taken, or leave the row short.
    if (static_cast<int>(earlier.size()) != planned_by(which.number - 1))
        throw std::invalid_argument(
            "the rounds file holds " + std::to_string(earlier.size()) + " of the row's rounds before pass " +
            std::to_string(which.number) + " of " + std::to_string(which.count) + ", where the passes before take " +
            std::to_string(planned_by(which.number - 1)) + ": it is of another run, or lacks a pass");
    const placement placed(plan.processors);
    // The round that is not counted: the first of a program, or after another row, meets what the system or that row
    // left, such as caches, pages and sockets in their closing states.
    warm_ours();
    warm_baseline();
    const measurement ours = counted ? counted(warm_ours) : warm_ours;
    const measurement baseline = counted ? counted(warm_baseline) : warm_baseline;

    const int planned = which.last() ? plan.at_least : planned_by(which.number);
    std::vector<round> all = earlier, taken;
    const auto take = [&] {
        taken.push_back(run_round(ours, baseline, all.size()));
        all.push_back(taken.back());
        return taken.back().seconds;
    };
    while (static_cast<int>(all.size()) < planned) take();
    if (!which.last()) return taken;

    double planned_seconds = 0, extra_seconds = 0;
    for (const round& done : all) planned_seconds += done.seconds;
    while (!narrow(spread_of(ratios_of(all)), median(ratios_of(all))) &&
           static_cast<int>(all.size()) < most_rounds_per_planned * plan.at_least) {
        // The next round would likely take as long as the last one.
        if (extra_seconds + all.back().seconds > planned_seconds) break;
        extra_seconds += take();
    }
    return taken;
}

row summarize(const std::string& name, const std::string& unit, target goal, const std::vector<round>& all,
              const std::vector<double>& earlier_runs) {
    std::vector<double> ours, baseline;
    for (const round& taken : all) {
        ours.push_back(taken.ours);
        baseline.push_back(taken.baseline);
    }
    const std::vector<double> ratios = ratios_of(all);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    const std::size_t kept = std::min(earlier_runs.size(), runs_weighed - 1);
    std::vector<double> runs(earlier_runs.end() - static_cast<std::ptrdiff_t>(kept), earlier_runs.end());
    runs.push_back(ratio);
    return {name,
            unit,
            median(ours),
            median(baseline),
            ratio,
            judged_spread(spread_of(ratios), runs),
            {*lowest, *highest},
            static_cast<int>(ratios.size()),
            goal,
            runs};
}

row measure(const std::string& name, const std::string& unit, const measurement& ours, const measurement& baseline,
            target goal, rounds plan, const std::function<measurement(measurement)>& counted) {
    return summarize(name, unit, goal, take_rounds(ours, baseline, plan, {}, {}, counted));
}

}  // namespace bench
