#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
        test_support::command_line command{test_support::built_file("bin/benchmark_harness_two_rows"), table(),
                                           run_table(), filter};
        if (!passes.empty()) command.push_back(folder / "rounds.tsv");
        command.insert(command.end(), passes.begin(), passes.end());
        return test_support::run_program(command);
    }
    std::string table() const { return folder / "bench.tsv"; }
    std::string run_table() const { return folder / "run.tsv"; }

    test_support::temp_folder folder;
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

TEST_F(Program, APassThatIsNotAWholeNumberIsRefused) {
    for (const test_support::command_line& passes :
         {test_support::command_line{"2x", "3"}, {"1", "3 "}, {"", "3"}, {"0", "3"}, {"4", "3"}, {"1", "-3"}}) {
        const auto [status, output] = run(".", passes);
        EXPECT_EQ(status, 2) << passes[0] << " of " << passes[1];
        EXPECT_THAT(output, HasSubstr("is not one of them")) << passes[0] << " of " << passes[1];
    }
    EXPECT_FALSE(std::ifstream(run_table())) << "a refused pass measured something";
}

}  // namespace
