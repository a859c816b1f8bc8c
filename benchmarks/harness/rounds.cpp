#include "rounds.h"

#include <algorithm>
#include <cmath>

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

/// The rounds' figures, each side's and their ratios, in the order measured.
struct series {
    /// One round: ours and the baseline, back to back. Which goes first changes from round to round, so that neither
    /// always finds what the other left behind.
    void run_round(const measurement& our_side, const measurement& baseline_side) {
        const bool ours_first = ratios.size() % 2 == 0;
        const double first = ours_first ? our_side() : baseline_side();
        const double second = ours_first ? baseline_side() : our_side();
        ours.push_back(ours_first ? first : second);
        baseline.push_back(ours_first ? second : first);
        ratios.push_back(ours.back() / baseline.back());
    }

    std::vector<double> ours, baseline, ratios;
};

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

std::string verdict(target goal, double ratio, std::pair<double, double> spread) {
    const bool sure = narrow(spread, ratio);
    if (goal.kind == target::kind::reported) return sure ? "reported" : "reported, too noisy";
    if (sure) return meets(goal, ratio) ? "meets" : "MISSES";
    if (meets(goal, spread.first) && meets(goal, spread.second)) return "meets, though noisy";
    if (!meets(goal, spread.first) && !meets(goal, spread.second)) return "MISSES, though noisy";
    return "too noisy to judge";
}

row measure(const std::string& name, const std::string& unit, const measurement& warm_ours,
            const measurement& warm_baseline, target goal, rounds plan,
            const std::function<measurement(measurement)>& counted) {
    const placement placed(plan.processors);
    // The round that is not counted: the first of a program, or after another row, meets what the system or that row
    // left, such as caches, pages and sockets in their closing states.
    warm_ours();
    warm_baseline();
    const measurement ours = counted ? counted(warm_ours) : warm_ours;
    const measurement baseline = counted ? counted(warm_baseline) : warm_baseline;

    series seen;
    double planned_seconds = 0, extra_seconds = 0;
    for (int done = 1;; ++done) {
        const double took = seconds([&] { seen.run_round(ours, baseline); });
        if (done <= plan.at_least) {
            planned_seconds += took;
            if (done < plan.at_least) continue;
        } else {
            extra_seconds += took;
        }
        if (narrow(spread_of(seen.ratios), median(seen.ratios))) break;
        if (done >= most_rounds_per_planned * plan.at_least || extra_seconds + took > planned_seconds) break;
    }
    const auto [lowest, highest] = std::minmax_element(seen.ratios.begin(), seen.ratios.end());
    return {name,
            unit,
            median(seen.ours),
            median(seen.baseline),
            median(seen.ratios),
            spread_of(seen.ratios),
            {*lowest, *highest},
            static_cast<int>(seen.ratios.size()),
            goal};
}

}  // namespace bench
