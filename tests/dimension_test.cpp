// The fitted dimension: the regression slope, the estimate over a range
// of levels and which ranges fit.
#include "levels/dimension.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "levels/pyramid.h"
#include "test_support.h"

namespace {

std::string printed(double d) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

// A list made by hand, one record per count, level 0 first. Masks are left
// out: the estimate reads only levels and counts.
scale_ptr list_with_counts(const std::vector<int64_t>& counts) {
  scale_ptr head;
  scale_ptr* tail = &head;
  int32_t level = 0;
  for (int64_t c : counts) {
    *tail = std::make_unique<scale>();
    (*tail)->level = level++;
    (*tail)->count = c;
    tail = &(*tail)->next;
  }
  return head;
}

// Estimates over the radii last given to radii(), gridmere's defaults
// until then.
class DimensionTest : public testing::Test {
 protected:
  void radii(int32_t start, int32_t end) {
    start_ = start;
    end_ = end;
  }
  double estimate_dimension(const scale* list) {
    return ::estimate_dimension(list, start_, end_);
  }

 private:
  int32_t start_ = default_start_radius;
  int32_t end_ = default_end_radius;
};

// ---- regression_slope and estimate_dimension

TEST(RegressionSlope, ExactLines) {
  const double falling[] = {8, 6, 4};
  const double rising[] = {1, 2, 3, 4};
  const double flat[] = {5, 5};
  EXPECT_EQ(regression_slope(falling, 3), -2.0);
  EXPECT_EQ(regression_slope(rising, 4), 1.0);
  EXPECT_EQ(regression_slope(flat, 2), 0.0);
}

TEST(RegressionSlope, WorkedExample) {
  const double y[] = {std::log2(100.0), std::log2(30.0), std::log2(9.0)};
  EXPECT_EQ(printed(regression_slope(y, 3)), "-1.73697");
}

TEST_F(DimensionTest, WorkedExamplePrints173697) {
  radii(1, 3);
  scale_ptr list = list_with_counts({400, 100, 30, 9});
  EXPECT_EQ(printed(estimate_dimension(list.get())), "1.73697");
}

TEST_F(DimensionTest, FullSquareIsTwo) {
  radii(1, 3);
  EXPECT_EQ(estimate_dimension(counted_scales(full_mask(16, 16).get()).get()),
            2.0);
}

TEST_F(DimensionTest, SinglePixelIsZero) {
  radii(1, 3);
  const double d =
      estimate_dimension(counted_scales(mask_with(16, 16, {{3, 9}}).get()).get());
  EXPECT_EQ(printed(d), "0");
}

TEST_F(DimensionTest, HorizontalLineIsOne) {
  radii(1, 3);
  image_ptr line = mask_with(16, 16, {});
  memset(line->pixels + 7 * 16, 0, 16);
  scale_ptr list = counted_scales(line.get());
  EXPECT_EQ(level_counts(list.get()), (std::vector<int64_t>{16, 8, 4, 2, 1}));
  EXPECT_EQ(estimate_dimension(list.get()), 1.0);
}

TEST_F(DimensionTest, EmptyMaskIsPositiveNan) {
  radii(1, 3);
  const double d =
      estimate_dimension(counted_scales(mask_with(16, 16, {}).get()).get());
  EXPECT_TRUE(std::isnan(d));
  EXPECT_FALSE(std::signbit(d));
  EXPECT_EQ(printed(d), "nan");
}

// On a 32 x 32 picture (levels 0 to 5) the counts are chosen so that every
// neighbouring range of levels gives another slope: only levels 0 to 4 give
// 2.4 (levels 1 to 3 give 2, 1 to 4 give 2.6).
TEST_F(DimensionTest, FitUsesExactlyTheLevelsFromStartToEnd) {
  scale_ptr list = list_with_counts({1024, 256, 64, 16, 1, 1});
  radii(0, 4);
  EXPECT_DOUBLE_EQ(estimate_dimension(list.get()), 2.4);
  EXPECT_EQ(printed(estimate_dimension(list.get())), "2.4");
  radii(1, 3);
  EXPECT_DOUBLE_EQ(estimate_dimension(list.get()), 2.0);
  radii(1, 4);
  EXPECT_DOUBLE_EQ(estimate_dimension(list.get()), 2.6);
}

TEST_F(DimensionTest, CoarsestLevelMayEndTheFit) {
  radii(3, 5);
  scale_ptr list = list_with_counts({1024, 256, 64, 16, 4, 1});
  EXPECT_EQ(estimate_dimension(list.get()), 2.0);
}

TEST_F(DimensionTest, ResultIsNeverNegative) {
  const std::vector<int64_t> lists[] = {
      {256, 64, 16, 4, 1},  // slope -2
      {1, 2, 4, 8, 16},     // slope +1, stays 1
      {5, 5, 5, 5, 5},      // slope 0
      {300, 120, 30, 10, 2},
  };
  radii(1, 3);
  for (const std::vector<int64_t>& counts : lists) {
    scale_ptr list = list_with_counts(counts);
    const double d = estimate_dimension(list.get());
    const double y[] = {std::log2(double(counts[1])), std::log2(double(counts[2])),
                        std::log2(double(counts[3]))};
    EXPECT_FALSE(std::signbit(d)) << d;
    EXPECT_EQ(d, std::fabs(regression_slope(y, 3)));
  }
}

// ---- radii_fit

struct radii_case {
  int32_t start, end, number;
  bool fits;
};

TEST(RadiiFit, AcceptsOnlyRangesInsideTheLevels) {
  const radii_case cases[] = {
      {0, 1, 2, true},
      {0, 1, 1, false},
      {1, 3, 4, true},
      {1, 3, 3, false},
      {1, 3, 5, true},
      {0, 4, 6, true},
      {0, 5, 6, true},  // the coarsest level may end the fit
      {0, 6, 6, false},
      {-1, 3, 10, false},
      {2, 2, 10, false},
      {3, 2, 10, false},
      {0, 0, 1, false},
      {INT32_MIN, INT32_MAX, INT32_MAX, false},
      {0, INT32_MAX, INT32_MAX, false},
      {0, INT32_MAX - 1, INT32_MAX, true},
      {1, INT32_MAX, 5, false},
      {INT32_MAX, INT32_MIN, 5, false},
      {INT32_MIN, INT32_MIN, 5, false},
      {INT32_MAX - 1, INT32_MAX, INT32_MAX, false},
      {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX, true},
  };
  for (const radii_case& c : cases)
    EXPECT_EQ(radii_fit(c.start, c.end, c.number), c.fits)
        << "start " << c.start << " end " << c.end << " number " << c.number;
}

// The words every front end refuses radii with, the radii as written.
TEST(RadiiRefusals, OrderAndMisfitInTheFamilysWords) {
  EXPECT_STREQ(radii_order_refusal, "start radius must be less than end radius");
  EXPECT_EQ(radii_misfit_refusal("1", "3", 3, "picture"),
            "radii 1 to 3 do not fit levels 0 to 2 of this picture");
  EXPECT_EQ(radii_misfit_refusal("-1000000000000000000000000000000",
                                 "2147483648", 1, "volume"),
            "radii -1000000000000000000000000000000 to 2147483648 do not fit "
            "levels 0 to 0 of this volume");
}

}  // namespace
