// The fit and its statistics, over levels and over sides, against
// gridmere's own estimate.
#include "least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "auto_range.h"
#include "count_table.h"
#include "fit_support.h"
#include "levels/dimension.h"
#include "levels/pyramid.h"
#include "util/number_text.h"

namespace {

fit_result fit_of(const std::vector<int64_t>& counts, int32_t start,
                  int32_t end) {
  return fit_levels(counts, {start, end});
}

// ---------------------------------------------------- the dimension itself

// The dimension gridmere itself computes from the same counts.
double gridmere_dimension(const std::vector<int64_t>& counts, int32_t start,
                          int32_t end) {
  scale_ptr head;
  for (size_t k = counts.size(); k-- > 0;) {
    scale_ptr s = std::make_unique<scale>();
    s->level = static_cast<int32_t>(k);
    s->count = counts[k];
    s->next = std::move(head);
    head = std::move(s);
  }
  return estimate_dimension(head.get(), start, end);
}

TEST(FitLevels, DimensionIsEstimateDimensionBitForBit) {
  const std::vector<std::vector<int64_t>> tables = {
      {100, 30, 9, 3, 1},
      {5081, 1796, 611, 208, 71, 25, 9, 4, 1},
      {262140, 65536, 16380, 4095, 1030, 257, 64, 16, 4, 1},
      {3844, 1914, 803, 344, 158, 63, 29, 9, 3, 2, 1},
      {7, 7, 7, 7},
      {0, 0, 0, 0},
  };
  for (const auto& counts : tables) {
    const int32_t n = static_cast<int32_t>(counts.size());
    for (int32_t start = 0; start < n; ++start)
      for (int32_t end = start + 1; end < n; ++end) {
        const double expected = gridmere_dimension(counts, start, end);
        const double got = fit_of(counts, start, end).dimension;
        if (std::isnan(expected))
          EXPECT_TRUE(std::isnan(got));
        else
          EXPECT_EQ(got, expected) << counts[0] << ": " << start << ".." << end;
      }
  }
}

TEST(FitLevels, WorkedExamplePrintsAsGridmereDoes) {
  EXPECT_EQ(format_number(fit_of({500, 100, 30, 9, 2}, 1, 3).dimension),
            "1.73697");
}

// ------------------------------------------------------------- statistics

TEST(FitLevels, StatisticsOfAnUnevenFit) {
  // log2 counts 4, 2, 1, 0: slope -1.3, intercept 3.7, residuals 0.3, -0.4,
  // -0.1, 0.2, so SSres 0.3 against SStot 8.75, and SE sqrt(0.3 / 2 / 5).
  const fit_result f = fit_of({16, 4, 2, 1}, 0, 3);
  EXPECT_EQ(f.points, 4);
  EXPECT_DOUBLE_EQ(f.slope, -1.3);
  EXPECT_DOUBLE_EQ(f.dimension, 1.3);
  EXPECT_DOUBLE_EQ(f.intercept, 3.7);
  EXPECT_DOUBLE_EQ(f.r_squared, 1 - 0.3 / 8.75);
  ASSERT_TRUE(f.has_interval);
  EXPECT_DOUBLE_EQ(f.standard_error, std::sqrt(0.03));
  EXPECT_EQ(format_number(f.t), "4.30265");
  EXPECT_DOUBLE_EQ(f.low, 1.3 - f.t * std::sqrt(0.03));
  EXPECT_DOUBLE_EQ(f.high, 1.3 + f.t * std::sqrt(0.03));
}

TEST(FitLevels, InterceptIsAtLevelZeroWhateverTheStart) {
  // log2 counts 9 - level: the line meets level 0 at 9 from any range.
  const std::vector<int64_t> counts = geometric(2, 10);
  EXPECT_EQ(fit_of(counts, 4, 7).intercept, 9);
  EXPECT_EQ(fit_of(counts, 0, 1).intercept, 9);
}

TEST(FitLevels, EqualCountsGiveRSquaredOneAndNoWidth) {
  // SStot is 0: the flat line goes through every point.
  const fit_result f = fit_of({1, 1, 1, 1, 1}, 1, 3);
  EXPECT_EQ(format_number(f.dimension), "0");
  EXPECT_EQ(f.r_squared, 1);
  EXPECT_EQ(f.standard_error, 0);
  EXPECT_EQ(format_number(f.low), "0");
  EXPECT_EQ(format_number(f.high), "0");
}

TEST(FitLevels, EmptyPictureIsNanThroughout) {
  const fit_result f = fit_of({0, 0, 0, 0, 0}, 1, 3);
  for (double v : {f.dimension, f.intercept, f.r_squared, f.standard_error,
                   f.low, f.high})
    EXPECT_EQ(format_number(v), "nan");
}

TEST(FitLevels, ZeroCountInTheRangeIsNan) {
  EXPECT_EQ(format_number(fit_of({9, 3, 0, 0}, 0, 2).r_squared), "nan");
  EXPECT_EQ(format_number(fit_of({9, 3, 0, 0}, 0, 1).dimension), "1.58496");
}

TEST(FitLevels, TwoPointsHaveNoInterval) {
  const fit_result f = fit_of({16, 4, 1}, 0, 1);
  EXPECT_EQ(f.dimension, 2);
  EXPECT_EQ(f.r_squared, 1);
  EXPECT_FALSE(f.has_interval);
}

// ------------------------------------------ gridmere-count's tables of sides

// Powers of two as sides are levels: every statistic the same, bit for bit.
TEST(FitSides, PowersOfTwoAreTheLevels) {
  const std::vector<int64_t> counts = {50000, 20000, 6561, 2187, 729, 243, 81};
  fit_table t = sides_table({1, 2, 4, 8, 16, 32, 64}, counts);
  const std::vector<double> x = log2_sides(t);
  for (auto [a, b] : {std::pair{0, 6}, {1, 3}, {2, 5}, {4, 5}}) {
    const fit_result l = fit_levels(counts, {a, b});
    const fit_result s = fit_sides(counts, x, {a, b});
    EXPECT_EQ(s.slope, l.slope);
    EXPECT_EQ(s.dimension, l.dimension);
    EXPECT_EQ(s.intercept, l.intercept);
    EXPECT_EQ(s.r_squared, l.r_squared);
    EXPECT_EQ(s.has_interval, l.has_interval);
    if (l.has_interval) {
      EXPECT_EQ(s.standard_error, l.standard_error);
      EXPECT_EQ(s.low, l.low);
      EXPECT_EQ(s.high, l.high);
    }
  }
  EXPECT_EQ(choose_range(counts, x, 0, 6).start_radius,
            choose_range(counts).start_radius);
}

// Boxes of a third hold a quarter as many: the slope is log3 4 over sides
// 1 to 27, and the intercept log2 of the count at side 1.
TEST(FitSides, SidesOfThirdsGiveTheirDimension) {
  const fit_table t = sides_table({1, 3, 9, 27}, {64, 16, 4, 1});
  const fit_result f = fit_sides(t.counts, log2_sides(t), {0, 3});
  EXPECT_EQ(format_number(f.dimension), "1.26186");
  EXPECT_DOUBLE_EQ(f.dimension, std::log(4.0) / std::log(3.0));
  EXPECT_NEAR(f.intercept, 6, 1e-12);
  EXPECT_EQ(f.r_squared, 1);
  EXPECT_EQ(local_slopes(log2_counts(t.counts), log2_sides(t))[1],
            -2 / std::log2(3.0));
}

}  // namespace
