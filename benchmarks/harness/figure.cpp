#include "figure.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr auto heading = "name\tours\tbaseline\tunit\tratio";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints each figure and keeps it, with the rows of earlier runs, in a file of tab-separated values.
class table : public benchmark::BenchmarkReporter {
public:
    explicit table(std::string path) : path_(std::move(path)) {
        std::ifstream file(path_);
        for (std::string row; std::getline(file, row);)
            if (row != heading) rows_[row.substr(0, row.find('\t'))] = row;
    }

    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            add(run.run_name.function_name, run.counters.at("ours"), run.counters.at("baseline"), run.report_label);
    }

    void Finalize() override {
        std::ofstream file(path_);
        file << heading << '\n';
        for (const auto& [name, row] : rows_) file << row << '\n';
    }

private:
    void add(const std::string& name, double ours, double baseline, const std::string& unit) {
        std::printf("%-28s ours %12.5g   baseline %12.5g   %-12s ratio %6.2f\n", name.c_str(), ours, baseline,
                    unit.c_str(), ours / baseline);
        std::ostringstream row;
        row << name << '\t' << ours << '\t' << baseline << '\t' << unit << '\t' << ours / baseline;
        rows_[name] = row.str();
    }

    std::string path_;
    std::map<std::string, std::string> rows_;
};

}  // namespace

figure::figure(const char* name, const char* unit, measurement ours, measurement baseline, int rounds) {
    auto measure = [unit, ours = std::move(ours), baseline = std::move(baseline)](benchmark::State& state) {
        std::vector<double> our_values, baseline_values;
        while (state.KeepRunning()) {
            our_values.push_back(ours());
            baseline_values.push_back(baseline());
        }
        state.counters["ours"] = median(our_values);
        state.counters["baseline"] = median(baseline_values);
        state.SetLabel(unit);
    };
    benchmark::RegisterBenchmark(name, measure)->Iterations(rounds);
}

}  // namespace bench

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLE.tsv FILTER\n", argv[0]);
        return 2;
    }
    bench::table table(argv[1]);
    std::ostringstream no_match_notice;  // most programs hold no figure that a narrow filter matches
    table.SetErrorStream(&no_match_notice);
    benchmark::RunSpecifiedBenchmarks(&table, argv[2]);
}
