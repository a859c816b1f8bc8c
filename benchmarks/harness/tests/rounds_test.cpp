#include "rounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using testing::Pair;

TEST(Rounds, TheMedianOfAnEvenCountLiesBetweenTheMiddleTwo) { EXPECT_DOUBLE_EQ(bench::median({4, 1, 3, 2}), 2.5); }

TEST(Rounds, TheSpreadOfFewRoundsIsTheLowestAndTheHighest) {
    EXPECT_THAT(bench::spread_of({1.0, 0.7, 1.2, 0.9, 1.1}), Pair(0.7, 1.2));
}

TEST(Rounds, TheSpreadOfFifteenRoundsLeavesOutThreeAtEitherEnd) {
    std::vector<double> ratios;
    for (int round = 15; round >= 1; --round) ratios.push_back(round);
    EXPECT_THAT(bench::spread_of(ratios), Pair(4.0, 12.0));
}

TEST(Rounds, ANoisyRowIsJudgedOnlyWhenAllItsSpreadLiesOnOneSide) {
    EXPECT_EQ(bench::verdict(bench::at_least(1.0), 1.05, {0.98, 1.1}), "meets");
    EXPECT_EQ(bench::verdict(bench::at_least(1.0), 1.2, {0.9, 1.5}), "too noisy to judge");
    EXPECT_EQ(bench::verdict(bench::at_most(4.0), 5.0, {4.1, 7.0}), "MISSES, though noisy");
}

TEST(Rounds, ARowIsJudgedByTheSpreadOfItsLastRunsWhereTheyMovedBeyondItsRounds) {
    // Three runs of buddy_list_scaling, each with a narrow spread: the first moved 15 % from their median.
    const std::vector<bench::round> narrow_run{{10.25, 1, 1}, {10.0, 1, 1}, {10.5, 1, 1}};
    const bench::row moved = bench::summarize("moved", "ms", bench::at_most(12), narrow_run, {8.46, 9.92});
    EXPECT_THAT(moved.runs, testing::ElementsAre(8.46, 9.92, 10.25));
    EXPECT_TRUE(bench::moved_between_runs(moved.runs));
    EXPECT_THAT(moved.spread, Pair(8.46, 10.5));
    EXPECT_EQ(bench::verdict(moved.goal, moved.ratio, moved.spread), "meets, though noisy");
    EXPECT_EQ(bench::verdict(bench::at_most(10), moved.ratio, moved.spread), "too noisy to judge");

    // Runs within ±10 % of their median leave the rounds' spread as it is; only the last two earlier runs count.
    const bench::row steady = bench::summarize("steady", "ms", bench::at_most(12), narrow_run, {5.0, 9.55, 9.99});
    EXPECT_THAT(steady.runs, testing::ElementsAre(9.55, 9.99, 10.25));
    EXPECT_THAT(steady.spread, Pair(10.0, 10.5));
    EXPECT_EQ(bench::verdict(steady.goal, steady.ratio, steady.spread), "meets");
}

TEST(Rounds, TheRatioIsTheMedianOfTheRoundsRatios) {
    // The machine gets slower from round to round, for both sides alike, and one round of ours is disturbed. The ratio
    // of the two sides' medians would be 14 / 6.
    int our_call = 0, baseline_call = 0;
    const auto ours = [&] { return ++our_call == 3 ? 1000.0 : 2.0 * our_call; };
    const auto baseline = [&] { return 1.0 * ++baseline_call; };
    const bench::row row = bench::measure("paired", "s", ours, baseline, bench::reported, {.at_least = 9});
    EXPECT_DOUBLE_EQ(row.ratio, 2.0);
    EXPECT_THAT(row.spread, Pair(2.0, 2.0));
    EXPECT_EQ(row.rounds, 9);
}

TEST(Rounds, ARowThatStaysNoisyEndsAndSaysSo) {
    int call = 0;
    const bench::row row = bench::measure(
        "noisy", "s", [&] { return ++call % 2 ? 1.0 : 3.0; }, [] { return 1.0; }, bench::at_least(1.0),
        {.at_least = 3});
    EXPECT_LE(row.rounds, 9);
    EXPECT_EQ(bench::verdict(row.goal, row.ratio, row.spread), "meets, though noisy");
}

TEST(Rounds, OnlyTheCountedRoundsGoThroughTheirWayOfMeasuring) {
    // The round not counted warms the program itself, which the counted ones, each in a process of its own, start from.
    int taken_as_it_is = 0, counted = 0;
    const auto side = [&] { return ++taken_as_it_is, 1.0; };
    const auto count = [&](const bench::measurement& measured) {
        return [&counted, measured] { return ++counted, measured(); };
    };
    const bench::row row = bench::measure("counted", "s", side, side, bench::reported, {.at_least = 5}, count);
    EXPECT_EQ(row.rounds, 5);
    EXPECT_EQ(counted, 2 * 5);
    EXPECT_EQ(taken_as_it_is, 2 * 5 + 2);
}

TEST(Rounds, EachPassTakesItsShareOfTheRoundsAndOnlyTheLastTakesMore) {
    // Ours is noisy, so that extra rounds are wanted as soon as the spread is looked at.
    std::string order;
    int our_call = 0;
    const auto ours = [&] { return order += 'o', ++our_call % 2 ? 1.0 : 3.0; };
    const auto baseline = [&] { return order += 'b', 1.0; };
    const bench::rounds plan{.at_least = 5};
    std::vector<bench::round> all;
    for (const auto& [number, expected] : {std::pair{1, 2}, {2, 4}}) {
        const auto taken = bench::take_rounds(ours, baseline, plan, {number, 3}, all);
        all.insert(all.end(), taken.begin(), taken.end());
        EXPECT_EQ(static_cast<int>(all.size()), expected) << "pass " << number;
    }
    const auto taken = bench::take_rounds(ours, baseline, plan, {3, 3}, all);
    all.insert(all.end(), taken.begin(), taken.end());
    EXPECT_GT(all.size(), 5u);
    EXPECT_LE(all.size(), 15u);
    // Each pass begins with a round that is not counted, ours first; the counted rounds take turns across the passes.
    EXPECT_EQ(order.substr(0, 12), "ob"
                                   "ob"
                                   "bo"
                                   "ob"
                                   "ob"
                                   "bo");
}

TEST(Rounds, ThePassesShareTheRoundsUpFirstAndTheLastTakesTheRest) {
    const auto steady = [] { return 1.0; };
    struct passes {
        int at_least;
        std::vector<int> after_each;
    };
    for (const auto& [at_least, after_each] : {passes{3, {1, 2, 3}}, passes{5, {2, 4, 5}}, passes{9, {3, 6, 9}},
                                               passes{15, {5, 10, 15}}, passes{4, {2, 4, 4}}}) {
        std::vector<bench::round> all;
        for (int number = 1; number <= 3; ++number) {
            const auto taken = bench::take_rounds(steady, steady, {.at_least = at_least}, {number, 3}, all);
            all.insert(all.end(), taken.begin(), taken.end());
            EXPECT_EQ(static_cast<int>(all.size()), after_each[number - 1]) << at_least << ", pass " << number;
        }
    }
}

TEST(Rounds, RoundsKeptOtherThanThoseOfThePassesBeforeAreRefused) {
    // As when the first pass of a run finds the rounds file of a finished one, or a pass runs without the one before.
    int measured = 0;
    const auto side = [&] { return ++measured, 1.0; };
    const std::vector<bench::round> of_a_whole_run(5, bench::round{1, 1, 0.1});
    EXPECT_THROW(bench::take_rounds(side, side, {.at_least = 5}, {1, 3}, of_a_whole_run), std::invalid_argument);
    EXPECT_THROW(bench::take_rounds(side, side, {.at_least = 5}, {3, 3}, of_a_whole_run), std::invalid_argument);
    EXPECT_THROW(bench::take_rounds(side, side, {.at_least = 5}, {2, 3}, {}), std::invalid_argument);
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(
        bench::take_rounds(side, side, {.at_least = 5}, {2, 3}, {of_a_whole_run.begin(), of_a_whole_run.begin() + 2})
            .size(),
        2u);
}

TEST(Rounds, TheLastPassTakesExtraRoundsWithinTheTimeAndTheCountOfAllThePassesRounds) {
    // The passes before took long rounds, so the time allows many extra rounds: three times the planned ones, counted
    // over all the passes, still stop them.
    int our_call = 0;
    const auto ours = [&] { return ++our_call % 2 ? 1.0 : 3.0; };
    const auto baseline = [] { return 1.0; };
    const std::vector<bench::round> earlier{{1, 1, 1000}, {3, 1, 1000}};
    const auto taken = bench::take_rounds(ours, baseline, {.at_least = 3}, {3, 3}, earlier);
    EXPECT_EQ(earlier.size() + taken.size(), 9u);
}

}  // namespace
