#include "figure.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "apart.h"
#include "placement.h"
#include "rounds.h"
#include "test_support/files.h"

namespace bench {
namespace {

constexpr auto heading =
    "name\tours\tbaseline\tunit\tratio\tlow\thigh\tlowest\thighest\trounds\ttarget\truns\tbuild\tverdict";
/// The columns of the ratios of the row's last runs and of the build that they are of, counted from 0.
constexpr std::size_t runs_column = 11, build_column = 12;

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream cut(line);
    for (std::string field; std::getline(cut, field, '\t');) fields.push_back(field);
    return fields;
}

/// This program as built, with the libraries of its build, which it and the programs that it runs load: the runs of a
/// row are weighed together only while they are of one build, since a change of the code moves a ratio as much as the
/// machine does. The build links a program again for its own code but not for a shared library's, so the program's
/// time alone would stay through a change of the library that it measures. The times of the files are folded into one
/// number (FNV-1a), the same for the same files whichever rows are run.
std::string this_build() {
    namespace fs = std::filesystem;
    std::error_code failure;
    const auto written = fs::last_write_time("/proc/self/exe", failure);
    if (failure) return "";
    std::vector<std::string> files{std::to_string(written.time_since_epoch().count())};
    for (const fs::directory_entry& library : fs::directory_iterator(test_support::built_file("lib"), failure)) {
        const auto changed = fs::last_write_time(library.path(), failure);
        if (!failure)
            files.push_back(library.path().filename().string() + ' ' +
                            std::to_string(changed.time_since_epoch().count()));
    }
    std::ranges::sort(files);
    std::uint64_t folded = 14695981039346656037u;
    for (const std::string& file : files)
        for (const char each : file + '\n') folded = (folded ^ static_cast<unsigned char>(each)) * 1099511628211u;
    return std::to_string(folded);
}

/// The ratios with `separator` between them, to so many significant digits.
std::string text_of(const std::vector<double>& runs, const char* separator, int digits = 6) {
    std::ostringstream text;
    text.precision(digits);
    for (std::size_t index = 0; index < runs.size(); ++index) text << (index ? separator : "") << runs[index];
    return text.str();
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

void print(const row& measured) {
    std::printf("%-28s ours %12.5g   baseline %12.5g   %-12s ", measured.name.c_str(), measured.ours, measured.baseline,
                measured.unit.c_str());
    const auto [low, high] = measured.spread;
    if (moved_between_runs(measured.runs))
        std::printf("ratio too noisy between runs: %.3g-%.3g (this run %.3g, runs %s", low, high, measured.ratio,
                    text_of(measured.runs, " ", 3).c_str());
    else if (narrow(measured.spread, measured.ratio))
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
         << text_of(measured.goal) << '\t' << text_of(measured.runs, ",") << '\t' << this_build() << '\t'
         << verdict(measured.goal, measured.ratio, measured.spread);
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
/// Whether a row of this program failed: its line in the tables says why, and the program ends with 1.
bool any_failed = false;

constexpr auto failed_verdict = "FAILED";

/// A row that could not be measured, with the reason in place of the verdict, so that the tables name it beside the
/// rows that were measured. It keeps the ratios of the `earlier_runs` of this build, which a run that gives none leaves
/// for the next to weigh.
std::string failed_tsv(const std::string& name, const std::string& unit, target goal, const std::string& reason,
                       const std::vector<double>& earlier_runs) {
    std::string why = reason;
    for (char& each : why)
        if (each == '\t' || each == '\n') each = ' ';
    return name + "\tnan\tnan\t" + unit + "\tnan\tnan\tnan\tnan\tnan\t0\t" + text_of(goal) + '\t' +
           text_of(earlier_runs, ",") + '\t' + this_build() + '\t' + failed_verdict + ": " + why;
}

/// Whether a pass before this one failed the row, in the run's table: the passes after it measure it no more. A first
/// pass, or a program run by hand, measures every row: the table may be of an earlier run.
bool failed_before(const std::string& run_path, const std::string& name) {
    std::ifstream file(run_path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.substr(0, line.find('\t')) != name) continue;
        const auto verdict_at = line.rfind('\t');
        return verdict_at != std::string::npos && line.compare(verdict_at + 1, 6, failed_verdict) == 0;
    }
    return false;
}

/// This program's pass, and the file that keeps the rounds of the run's passes: a line for each round, its row's
/// name, ours, the baseline and the seconds that the round took. The table keeps each row from its last run.
pass this_pass;
std::string rounds_path, run_path, table_path;

/// A figure as `keep_rounds` wrote it, "inf" and "nan" as well, which a failing side may give.
double figure_of(const std::string& text) {
    std::size_t used = 0;
    const double figure = std::stod(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return figure;
}

/// The ratios of the row's last runs in the table, the last one last, where they are of this build. Ratios that cannot
/// be read begin the row's runs anew, as a table of an older harness does.
std::vector<double> earlier_runs(const std::string& name) {
    std::ifstream file(table_path);
    std::string line;
    if (!std::getline(file, line) || line != heading) return {};
    while (std::getline(file, line)) {
        const std::vector<std::string> fields = fields_of(line);
        if (fields.empty() || fields.front() != name) continue;
        if (fields.size() <= build_column || fields[build_column] != this_build()) return {};
        std::vector<double> runs;
        std::istringstream cut(fields[runs_column]);
        try {
            for (std::string ratio; std::getline(cut, ratio, ',');) runs.push_back(figure_of(ratio));
        } catch (const std::logic_error&) {
            return {};
        }
        return runs;
    }
    return {};
}

/// A line that cannot be read fails the row, rather than ending the reading there and leaving short the rows of the
/// lines after it.
std::vector<round> rounds_kept(const std::string& name) {
    std::vector<round> kept;
    std::ifstream file(rounds_path);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        std::istringstream fields(line);
        std::string row_name, ours, baseline, took, more;
        try {
            if (!(fields >> row_name >> ours >> baseline >> took) || fields >> more) throw std::invalid_argument(line);
            if (row_name == name) kept.push_back({figure_of(ours), figure_of(baseline), figure_of(took)});
        } catch (const std::logic_error&) {
            throw std::runtime_error("cannot read line " + std::to_string(number) + " of " + rounds_path + ": " + line);
        }
    }
    return kept;
}

void keep_rounds(const std::string& name, const std::vector<round>& taken) {
    std::ofstream file(rounds_path, std::ios::app);
    file.precision(17);
    for (const round& each : taken)
        file << name << '\t' << each.ours << '\t' << each.baseline << '\t' << each.seconds << '\n';
    if (!file) throw std::runtime_error("cannot keep the rounds in " + rounds_path);
}

}  // namespace

figure::figure(const char* name, const char* unit, measurement ours, measurement baseline, target goal, rounds plan) {
    auto measure_row = [=, ours = std::move(ours), baseline = std::move(baseline)] {
        std::vector<round> all = rounds_path.empty() ? std::vector<round>{} : rounds_kept(name);
        const std::vector<round> taken =
            take_rounds(ours, baseline, plan, this_pass, all, [](measurement side) { return apart(std::move(side)); });
        all.insert(all.end(), taken.begin(), taken.end());
        if (!rounds_path.empty()) keep_rounds(name, taken);
        if (!this_pass.last()) {
            std::printf("%-28s %d rounds, pass %d of %d\n", name, static_cast<int>(all.size()), this_pass.number,
                        this_pass.count);
            std::fflush(stdout);
            return;
        }
        const row measured = summarize(name, unit, goal, all, earlier_runs(name));
        print(measured);
        rows_measured.push_back(tsv_of(measured));
    };
    // A row that fails is named, and the program goes on to the next: the rows measured before and after it are kept.
    auto run = [=, measure_row = std::move(measure_row)](benchmark::State& state) {
        for (auto _ : state) {
            if (this_pass.number > 1 && failed_before(run_path, name)) {
                std::printf("%-28s failed in an earlier pass\n", name);
                continue;
            }
            try {
                measure_row();
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "%s failed: %s\n", name, failure.what());
                rows_measured.push_back(failed_tsv(name, unit, goal, failure.what(), earlier_runs(name)));
                any_failed = true;
            }
        }
    };
    benchmark::RegisterBenchmark(name, run)->Iterations(1);
}

}  // namespace bench

namespace {

/// A whole number and nothing else, such as "2" but not "2x" or " 2".
std::optional<int> whole_number(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

int main(int argc, char** argv) {
    const bool in_passes = argc == 7;
    if (argc != 4 && !in_passes) {
        std::fprintf(stderr, "usage: %s TABLE.tsv RUN.tsv FILTER [ROUNDS.tsv PASS PASSES]\n", argv[0]);
        return 2;
    }
    bench::table_path = argv[1];
    bench::run_path = argv[2];
    if (in_passes) {
        bench::rounds_path = argv[4];
        const auto number = whole_number(argv[5]), count = whole_number(argv[6]);
        if (!number || !count || *number < 1 || *number > *count) {
            std::fprintf(stderr, "%s: pass %s of %s is not one of them\n", argv[0], argv[5], argv[6]);
            return 2;
        }
        bench::this_pass = {*number, *count};
    }
    bench::note_starting_processors();
    bench::silent reporter;
    std::ostringstream no_match_notice;  // most programs hold no figure that a narrow filter matches
    reporter.SetErrorStream(&no_match_notice);
    benchmark::RunSpecifiedBenchmarks(&reporter, argv[3]);
    if (bench::rows_measured.empty()) return 0;
    bench::keep(argv[1], bench::rows_measured);
    bench::keep(argv[2], bench::rows_measured);
    return bench::any_failed ? 1 : 0;
}
