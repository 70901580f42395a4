// The checks behind a fit's warnings: the fewest boxes over the rows
// fitted, the local slopes over them as dimensions, and the warnings that
// follow, on small tables worked out by hand.

#include "fit_warning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "least_squares.h"

namespace {

fit_table levels(std::vector<int64_t> counts) {
  fit_table t;  // unnamed: the warnings do not name their table
  t.counts = std::move(counts);
  return t;
}

TEST(CheckFit, FewestBoxesAndLocalSlopesOverTheRowsFitted) {
  const fit_table t = levels({4096, 1024, 512, 256, 16, 1});
  const fit_checks c = check_fit(t, fit_levels(t.counts, {1, 3}));
  EXPECT_EQ(c.fewest_boxes, 256);
  EXPECT_EQ(c.fewest_row, 3);
  EXPECT_EQ(c.min_local_slope, 1);  // positive: the slopes as dimensions
  EXPECT_EQ(c.max_local_slope, 1);
  const fit_checks all = check_fit(t, fit_levels(t.counts, {0, 5}));
  EXPECT_EQ(all.fewest_boxes, 1);
  EXPECT_EQ(all.min_local_slope, 1);
  EXPECT_EQ(all.max_local_slope, 4);
}

TEST(CheckFit, SidesAreTheTablesOwn) {
  fit_table t;
  t.counts = {81, 9, 1};
  t.sides = {1, 3, 9};
  const fit_checks c = check_fit(t, fit_sides(t.counts, log2_sides(t), {0, 2}));
  EXPECT_EQ(c.fewest_boxes, 1);
  EXPECT_EQ(c.fewest_row, 2);
  EXPECT_DOUBLE_EQ(c.min_local_slope, 2);
  EXPECT_DOUBLE_EQ(c.max_local_slope, 2);
}

TEST(CheckFit, AnEmptyBoxCountHasNoSlopes) {
  const fit_table t = levels({0, 0, 0, 0});
  const fit_checks c = check_fit(t, fit_levels(t.counts, {1, 3}));
  EXPECT_EQ(c.fewest_boxes, 0);
  EXPECT_TRUE(std::isnan(c.min_local_slope));
  EXPECT_TRUE(std::isnan(c.max_local_slope));
}

struct warning_case {
  const char* name;
  std::vector<int64_t> counts;
  fit_range range;
  std::string warnings;  // warning_field of them
};

void PrintTo(const warning_case& c, std::ostream* os) { *os << c.name; }

class FitWarnings : public testing::TestWithParam<warning_case> {};

TEST_P(FitWarnings, SayWhatTheFitRestsOn) {
  const warning_case& c = GetParam();
  const fit_table t = levels(c.counts);
  EXPECT_EQ(warning_field(fit_warnings(t, fit_levels(t.counts, c.range))),
            c.warnings);
}

const warning_case warning_cases[] = {
    {"straight_and_many_boxes", {65536, 16384, 4096, 1024, 256}, {0, 4}, ""},
    {"exactly_32_boxes_are_enough", {512, 128, 32, 8}, {0, 2}, ""},
    {"31_boxes_are_not", {496, 124, 31, 8}, {0, 2},
     "only 31 boxes at side 4 (fewer than 32)"},
    {"few_boxes_and_straight_r2_one", {18, 9, 4, 2, 1}, {0, 2},
     "only 4 boxes at side 4 (fewer than 32)"},
    {"drift_beyond_the_half_width",
     {65536, 32768, 16384, 4096, 1024, 256}, {0, 4},
     "local slopes drift by 1 (1 to 2) beyond the interval's half-width "
     "0.486127"},
    {"both_in_order", {4096, 2048, 1024, 256, 64, 16}, {1, 5},
     "only 16 boxes at side 32 (fewer than 32); local slopes drift by 1 (1 "
     "to 2) beyond the interval's half-width 0.367477"},
    // Three points: the interval is wide (t 12.7), the drift within it.
    {"drift_within_a_wide_interval", {4096, 2048, 512, 256}, {0, 2}, ""},
    // Two points leave no interval to hold a drift against.
    {"two_points_only_count_boxes", {64, 16, 8}, {1, 2},
     "only 8 boxes at side 4 (fewer than 32)"},
    {"empty_picture", {0, 0, 0, 0}, {1, 3},
     "only 0 boxes at side 8 (fewer than 32)"},
    // 3^k: the slopes and the interval differ in their last bits only.
    {"exact_powers_of_three",
     {19683, 6561, 2187, 729, 243, 81, 27, 9, 3, 1}, {0, 5}, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, FitWarnings, testing::ValuesIn(warning_cases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A table of masses holds no boxes to be few, and its slopes rise.
TEST(CheckFit, MassesRiseAndHoldNoBoxes) {
  fit_table t;
  t.sides = {1, 2, 4, 8};
  t.masses = {1, 4, 16, 64};
  const fit_result fit = fit_values(log2_values(t), log2_sides(t), {0, 3});
  const fit_checks c = check_fit(t, fit);
  EXPECT_EQ(c.fewest_boxes, -1);
  EXPECT_EQ(c.min_local_slope, 2);
  EXPECT_EQ(c.max_local_slope, 2);
  EXPECT_TRUE(fit_warnings(t, fit).empty());
}

}  // namespace
