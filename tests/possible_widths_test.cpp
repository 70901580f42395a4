// possible_widths against every run fitted from scratch: a width it rules
// out holds no run within the limit, and a width whose best run is well
// within the limit, or well beyond it, is told as such.
#include "possible_widths.h"
#include "least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The least largest residual of the runs of width w, all rows usable and
// finite; NaN when there is none.
double best_of_width(const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<char>& usable, int32_t first,
                     int32_t last, int32_t w) {
  double best = NAN;
  for (int32_t s = first; s + w - 1 <= last; ++s) {
    bool all = true;
    for (int32_t k = s; k < s + w; ++k)
      all = all && usable[k];
    if (!all)
      continue;
    const double r = largest_residual(x.data() + s, y.data() + s, w);
    if (!std::isnan(r) && (std::isnan(best) || r < best))
      best = r;
  }
  return best;
}

void expect_widths_told(const std::vector<double>& x,
                        const std::vector<double>& y,
                        const std::vector<char>& usable, int32_t first,
                        int32_t last, double limit, const std::string& what) {
  const int32_t max_width = last - first + 1;
  const std::vector<char> possible =
      possible_widths(x, y, usable, first, last, max_width, limit);
  ASSERT_EQ(possible.size(), static_cast<size_t>(max_width + 1));
  for (int32_t w = 0; w < 4 && w <= max_width; ++w)
    EXPECT_EQ(possible[w], 0) << what << " width " << w;
  for (int32_t w = 4; w <= max_width; ++w) {
    const double best = best_of_width(x, y, usable, first, last, w);
    if (!std::isnan(best) && best <= limit) {
      EXPECT_EQ(possible[w], 1) << what << " width " << w << " best " << best;
    }
    // Beyond the limit by far more than rounding: ruled out.
    if (std::isnan(best) || best > limit * 1.001) {
      EXPECT_EQ(possible[w], 0) << what << " width " << w << " best " << best;
    }
  }
}

TEST(PossibleWidths, AgreeWithEveryRunFittedFromScratch) {
  std::mt19937 bits(7);
  for (int round = 0; round < 300; ++round) {
    const int32_t n = 4 + static_cast<int32_t>(bits() % 60);
    std::vector<double> x(n), y(n);
    std::normal_distribution<double> normal(0, 0.002 + (round % 9) * 0.01);
    double at = bits() % 5;
    for (int32_t k = 0; k < n; ++k) {
      at += round % 3 ? 1 : 0.01 + (bits() % 100) / 200.0;
      x[k] = at;
      y[k] = 30 - 1.4 * at + normal(bits);
    }
    if (round % 4 == 0)
      y[bits() % n] += 1;  // one row far off
    if (round % 7 == 0)
      y[bits() % n] = -INFINITY;  // a count of 0
    std::vector<char> usable(n, 1);
    if (round % 5 == 0)
      for (int32_t k = 0; k < n; ++k)
        usable[k] = bits() % 6 != 0;
    const int32_t first = static_cast<int32_t>(bits() % 3) % n;
    const int32_t last = n - 1 - static_cast<int32_t>(bits() % 3);
    if (last - first < 1)
      continue;
    expect_widths_told(x, y, usable, first, last, 0.05,
                       "round " + std::to_string(round));
  }
}

// A width cut short leaves the wider ones out of the pass.
TEST(PossibleWidths, NoWiderThanAsked) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> y = {7, 6, 5, 4, 3, 2, 1, 0};
  const std::vector<char> usable(8, 1);
  EXPECT_EQ(possible_widths(x, y, usable, 0, 7, 5, 0.05),
            (std::vector<char>{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(possible_widths(x, y, usable, 0, 7, 3, 0.05),
            (std::vector<char>{0, 0, 0, 0}));
}

// Sides so large that two rows' log2 are the same double: nothing can be
// ruled out on such rows, and every width is left to be checked.
TEST(PossibleWidths, RowsNotAscendingRuleNothingOut) {
  const std::vector<double> x = {60, 61, 61, 62, 63};
  const std::vector<double> y = {9, 1, 8, 2, 7};
  const std::vector<char> usable(5, 1);
  EXPECT_EQ(possible_widths(x, y, usable, 0, 4, 5, 0.05),
            (std::vector<char>{0, 0, 0, 0, 1, 1}));
}

}  // namespace
