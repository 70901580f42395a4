// The default and the geometric series of box sides.
#include "grid/side_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using sides = std::vector<int64_t>;

TEST(SideSeries, PowersOfTwoReachTheRoundedUpExtent) {
  EXPECT_EQ(power_of_two_sides(1), sides({1}));
  EXPECT_EQ(power_of_two_sides(2), sides({1, 2}));
  EXPECT_EQ(power_of_two_sides(5), sides({1, 2, 4, 8}));
  EXPECT_EQ(power_of_two_sides(1024), sides({1, 2, 4, 8, 16, 32, 64, 128,
                                             256, 512, 1024}));
  EXPECT_EQ(power_of_two_sides(1025).back(), 2048);
}

struct geometric_case {
  double factor;
  int64_t extent;
  sides want;
};

TEST(SideSeries, GeometricRoundsToDistinctIntegersUpToTheExtent) {
  const geometric_case cases[] = {
      // 1, 1.5, 2.25, 3.375, 5.0625, 7.59, 11.39, 17.09: halves round up.
      {1.5, 17, {1, 2, 3, 5, 8, 11}},
      {1.5, 18, {1, 2, 3, 5, 8, 11, 17}},
      {2, 1000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}},
      {2, 1024, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}},
      {3, 2, {1}},
      {1e300, 1000, {1}},
      // Powers of 1.1 from 1: 1.1, 1.21, 1.33, 1.46 round to 1; 1.61 to 2.
      {1.1, 3, {1, 2, 3}},
  };
  for (const geometric_case& c : cases)
    EXPECT_EQ(geometric_sides(c.factor, c.extent), c.want)
        << c.factor << " to " << c.extent;
}

// A factor a hair above 1 gives every integer, without stepping through
// the millions of powers that round to each.
TEST(SideSeries, FactorNearOneGivesEveryInteger) {
  const sides got = geometric_sides(1.000000001, 300);
  ASSERT_EQ(got.size(), 300u);
  for (int64_t k = 0; k < 300; ++k)
    EXPECT_EQ(got[k], k + 1);
}

}  // namespace
