#include "figure.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "placement.h"

namespace bench {
namespace {

constexpr auto heading = "name\tours\tbaseline\tunit\tratio\tlow\thigh\tlowest\thighest\trounds\ttarget\tverdict";

/// How far the spread may reach from the median before a row counts as too noisy to judge.
constexpr double allowed_spread = 0.10;
/// At least this often the spread holds the median of all the rounds that could be run.
constexpr double confidence = 0.90;
/// Extra rounds stop at this many times the planned ones, or once they have taken as long as the planned ones.
constexpr int most_rounds_per_planned = 3;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// The chance that a fair coin, thrown `throws` times, comes up heads at most `heads` times.
double at_most_heads(int throws, int heads) {
    double chance = 0, ways = 1;
    for (int k = 0; k <= heads; ++k) {
        chance += ways;
        ways = ways * (throws - k) / (k + 1);
    }
    return chance / std::pow(2.0, throws);
}

/// The round ratios that bound the median with the chosen confidence: the `k`-th lowest and `k`-th highest, with `k`
/// as large as that allows. For up to seven rounds they are the lowest and the highest.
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

std::string text_of(target goal) {
    char text[32];
    switch (goal.kind) {
        case target::kind::at_least: std::snprintf(text, sizeof text, ">= %g", goal.bound); break;
        case target::kind::at_most: std::snprintf(text, sizeof text, "<= %g", goal.bound); break;
        case target::kind::reported: return "reported";
    }
    return text;
}

bool meets(target goal, double ratio) {
    return goal.kind == target::kind::at_least ? ratio >= goal.bound : ratio <= goal.bound;
}

/// What a reader should take from the row. A noisy row is judged only when its whole spread lies on one side.
std::string verdict(target goal, double ratio, std::pair<double, double> spread) {
    const bool sure = narrow(spread, ratio);
    if (goal.kind == target::kind::reported) return sure ? "reported" : "reported, too noisy";
    if (sure) return meets(goal, ratio) ? "meets" : "MISSES";
    if (meets(goal, spread.first) && meets(goal, spread.second)) return "meets, though noisy";
    if (!meets(goal, spread.first) && !meets(goal, spread.second)) return "MISSES, though noisy";
    return "too noisy to judge";
}

struct row {
    std::string name, unit;
    double ours, baseline, ratio;
    std::pair<double, double> spread, extremes;
    int rounds;
    target goal;
};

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

row measure(const std::string& name, const std::string& unit, const measurement& ours, const measurement& baseline,
            target goal, rounds plan) {
    const placement placed(plan.processors);
    // The round that is not counted: the first of a program, or after another row, meets what the system or that row
    // left, such as caches, pages and sockets in their closing states.
    ours();
    baseline();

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

void print(const row& measured) {
    std::printf("%-28s ours %12.5g   baseline %12.5g   %-12s ", measured.name.c_str(), measured.ours, measured.baseline,
                measured.unit.c_str());
    const auto [low, high] = measured.spread;
    if (narrow(measured.spread, measured.ratio))
        std::printf("ratio %6.3g (%.3g-%.3g", measured.ratio, low, high);
    else
        std::printf("ratio too noisy: %.3g-%.3g (median %.3g", low, high, measured.ratio);
    std::printf(", %d rounds)   target %s   %s\n", measured.rounds, text_of(measured.goal).c_str(),
                verdict(measured.goal, measured.ratio, measured.spread).c_str());
    std::fflush(stdout);
}

std::string tsv_of(const row& measured) {
    std::ostringstream line;
    line << measured.name << '\t' << measured.ours << '\t' << measured.baseline << '\t' << measured.unit << '\t'
         << measured.ratio << '\t' << measured.spread.first << '\t' << measured.spread.second << '\t'
         << measured.extremes.first << '\t' << measured.extremes.second << '\t' << measured.rounds << '\t'
         << text_of(measured.goal) << '\t' << verdict(measured.goal, measured.ratio, measured.spread);
    return line.str();
}

/// Keeps the rows of a table of tab-separated values by their names, with those of earlier runs, and writes it back
/// with the new rows in their places. A table of another heading is of an older harness, and starts anew.
void keep(const std::string& path, const std::vector<std::string>& lines) {
    std::map<std::string, std::string> rows;
    std::ifstream file(path);
    std::string line;
    if (std::getline(file, line) && line == heading)
        while (std::getline(file, line)) rows[line.substr(0, line.find('\t'))] = line;
    file.close();
    for (const std::string& added : lines) rows[added.substr(0, added.find('\t'))] = added;
    std::ofstream out(path);
    out << heading << '\n';
    for (const auto& [name, kept] : rows) out << kept << '\n';
}

/// Google Benchmark chooses the rows by the filter; the rows print themselves as each ends.
class silent : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

std::vector<std::string> rows_measured;

}  // namespace

figure::figure(const char* name, const char* unit, measurement ours, measurement baseline, target goal, rounds plan) {
    auto run = [=, ours = std::move(ours), baseline = std::move(baseline)](benchmark::State& state) {
        for (auto _ : state) {
            const row measured = measure(name, unit, ours, baseline, goal, plan);
            print(measured);
            rows_measured.push_back(tsv_of(measured));
        }
    };
    benchmark::RegisterBenchmark(name, run)->Iterations(1);
}

}  // namespace bench

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TABLE.tsv RUN.tsv FILTER\n", argv[0]);
        return 2;
    }
    bench::note_starting_processors();
    bench::silent reporter;
    std::ostringstream no_match_notice;  // most programs hold no figure that a narrow filter matches
    reporter.SetErrorStream(&no_match_notice);
    benchmark::RunSpecifiedBenchmarks(&reporter, argv[3]);
    bench::keep(argv[1], bench::rows_measured);
    bench::keep(argv[2], bench::rows_measured);
}
