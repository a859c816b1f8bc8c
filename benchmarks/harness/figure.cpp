#include "figure.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apart.h"
#include "placement.h"
#include "rounds.h"

namespace bench {
namespace {

constexpr auto heading = "name\tours\tbaseline\tunit\tratio\tlow\thigh\tlowest\thighest\trounds\ttarget\tverdict";

std::string text_of(target goal) {
    char text[32];
    switch (goal.kind) {
        case target::kind::at_least: std::snprintf(text, sizeof text, ">= %g", goal.bound); break;
        case target::kind::at_most: std::snprintf(text, sizeof text, "<= %g", goal.bound); break;
        case target::kind::reported: return "reported";
    }
    return text;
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
            const row measured = measure(name, unit, ours, baseline, goal, plan,
                                         [](measurement side) { return apart(std::move(side)); });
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
    if (bench::rows_measured.empty()) return 0;
    bench::keep(argv[1], bench::rows_measured);
    bench::keep(argv[2], bench::rows_measured);
}
