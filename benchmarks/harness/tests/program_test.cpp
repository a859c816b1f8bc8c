#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/files.h"
#include "test_support/process.h"

namespace {

using testing::HasSubstr;
using testing::Not;

/// Runs the program of two rows, one of which fails, with the tables in a folder of the test's own.
class Program : public testing::Test {
protected:
    test_support::process_result run(const std::string& filter, const test_support::command_line& passes = {}) {
        test_support::command_line command{program, table(), run_table(), filter};
        if (!passes.empty()) command.push_back(folder / "rounds.tsv");
        command.insert(command.end(), passes.begin(), passes.end());
        return test_support::run_program(command);
    }
    /// The measured row alone, at the ratio that MEASURED_RATIO gives.
    test_support::process_result run_at(const char* ratio) {
        const test_support::scoped_variable set("MEASURED_RATIO", ratio);
        return run("measured_row");
    }
    std::string table() const { return folder / "bench.tsv"; }
    std::string run_table() const { return folder / "run.tsv"; }

    test_support::temp_folder folder;
    std::string program = test_support::built_file("bin/benchmark_harness_two_rows");
};

TEST_F(Program, AFailingRowIsNamedWithItsReasonAndTheOtherRowsAreKept) {
    const auto [status, output] = run(".");
    EXPECT_EQ(status, 1);
    EXPECT_THAT(output, HasSubstr("failing_row failed: the server did not start"));
    for (const std::string& kept : {table(), run_table()}) {
        const std::string rows = test_support::read_file(kept);
        EXPECT_THAT(rows, HasSubstr("measured_row\t2\t1\tthings/s\t2\t")) << kept;
        EXPECT_THAT(rows, HasSubstr("\tmeets\n")) << kept;
        EXPECT_THAT(rows, HasSubstr("failing_row\tnan\tnan\tthings/s\t")) << kept;
        EXPECT_THAT(rows, HasSubstr("\tFAILED: the server did not start\n")) << kept;
    }
}

TEST_F(Program, ARowThatFailedInOnePassIsNotMeasuredInTheNext) {
    EXPECT_EQ(run(".", {"1", "2"}).status, 1);
    const auto [status, output] = run(".", {"2", "2"});
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, HasSubstr("failing_row                  failed in an earlier pass"));
    EXPECT_THAT(output, Not(HasSubstr("rounds file holds")));
    EXPECT_THAT(test_support::read_file(run_table()), HasSubstr("\tmeets\n"));
}

TEST_F(Program, ARowThatFailedInAnEarlierRunIsMeasuredAgain) {
    // By hand, then as the first of passes, each with the run's table of the run before.
    for (const test_support::command_line& passes : {test_support::command_line{}, {"1", "2"}}) {
        EXPECT_EQ(run(".").status, 1);
        const auto [status, output] = run(".", passes);
        EXPECT_EQ(status, 1) << passes.size();
        EXPECT_THAT(output, HasSubstr("failing_row failed: the server did not start")) << passes.size();
    }
}

TEST_F(Program, APassThatIsNotAWholeNumberIsRefused) {
    for (const test_support::command_line& passes :
         {test_support::command_line{"2x", "3"}, {"1", "3 "}, {"", "3"}, {"0", "3"}, {"4", "3"}, {"1", "-3"}}) {
        const auto [status, output] = run(".", passes);
        EXPECT_EQ(status, 2) << passes[0] << " of " << passes[1];
        EXPECT_THAT(output, HasSubstr("is not one of them")) << passes[0] << " of " << passes[1];
    }
    EXPECT_FALSE(std::ifstream(run_table())) << "a refused pass measured something";
}

TEST_F(Program, ARowThatMovesBetweenRunsOfOneBuildIsNoisyThoughEachRunIsSteady) {
    // Each run's rounds agree to the last digit; from one run to the next the row moves as buddy_list_scaling did.
    // A copy of the program with a library of its build beside it, so that the test can make either another build.
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "lib");
    const std::filesystem::path copy = folder / "bin/two_rows", library = folder / "lib/libmeasured.so";
    std::filesystem::copy_file(program, copy);
    std::ofstream(library) << "code";
    program = copy;
    for (const char* steady : {"9.55", "9.99", "10.3"}) EXPECT_THAT(run_at(steady).output, HasSubstr("   meets\n"));
    EXPECT_THAT(test_support::read_file(table()), HasSubstr("\t9.55,9.99,10.3\t"));

    for (const char* moving : {"8.46", "9.92"}) EXPECT_EQ(run_at(moving).status, 0);
    const auto [status, output] = run_at("10.25");
    EXPECT_EQ(status, 0);
    EXPECT_THAT(output,
                HasSubstr("ratio too noisy between runs: 8.46-10.2 (this run 10.2, runs 8.46 9.92 10.2, 5 rounds)"));
    EXPECT_THAT(output, HasSubstr("meets, though noisy\n"));
    for (const std::string& kept : {table(), run_table()})
        EXPECT_THAT(test_support::read_file(kept), HasSubstr("\t8.46\t10.25\t10.25\t10.25\t"));

    // Another build's runs are not weighed with this one's: a change of the code moves a ratio as much as the machine.
    // The build links the program again for its own code, but not for a library's that it loads.
    for (const std::filesystem::path& rebuilt : {copy, library}) {
        EXPECT_EQ(run_at("10.25").status, 0);
        std::filesystem::last_write_time(rebuilt, std::filesystem::last_write_time(rebuilt) + std::chrono::seconds(1));
        EXPECT_THAT(run_at("8.46").output, HasSubstr("   meets\n")) << rebuilt;
        EXPECT_THAT(test_support::read_file(table()), HasSubstr("\t>= 1\t8.46\t")) << rebuilt;
    }
}

TEST_F(Program, ARunWhoseRowFailsKeepsTheRatiosOfTheRunsBeforeForTheNext) {
    for (const char* steady : {"9.55", "9.99"}) EXPECT_EQ(run_at(steady).status, 0);
    EXPECT_EQ(run_at("fail").status, 1);
    EXPECT_THAT(test_support::read_file(table()), HasSubstr("\t9.55,9.99\t"));
    EXPECT_THAT(test_support::read_file(table()), HasSubstr("\tFAILED: the measurement was killed\n"));
    EXPECT_THAT(run_at("12").output, HasSubstr("too noisy between runs: 9.55-12 (this run 12, runs 9.55 9.99 12,"));
}

}  // namespace
