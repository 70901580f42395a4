// The range --auto chooses: the widest straight run of levels or of
// sides, case by case; and against the rule as first written: every width
// from the widest down, every run of it fitted from scratch. The choice
// must be the same run on every table, the examples' tables of both
// programs and random ones, exact ties and residuals a hair either side of
// the limit included.
#include "auto_range.h"
#include "count_table.h"
#include "least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fit_support.h"
#include "levels/dimension.h"
#include "test_support.h"
#include "util/number_text.h"

namespace {

struct range_case {
  const char* name;
  std::vector<int64_t> counts;
  int32_t start;
  int32_t end;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const range_case& c, std::ostream* os) { *os << c.name; }

class ChooseRange : public testing::TestWithParam<range_case> {};

TEST_P(ChooseRange, PicksTheWidestStraightRun) {
  const fit_range r = choose_range(GetParam().counts);
  EXPECT_EQ(r.start_radius, GetParam().start);
  EXPECT_EQ(r.end_radius, GetParam().end);
}

const range_case range_cases[] = {
    // Exact shapes: every level down to the last with 32 boxes.
    {"sierpinski", geometric(3, 10), 0, 5},
    {"square", geometric(4, 10), 0, 6},
    {"line", geometric(2, 10), 0, 4},
    // Level 1 is 0.023 off the slope of levels 2 to 6, close enough; level
    // 0 and level 7 are not.
    {"bent_ends", {50000, 20000, 6561, 2187, 729, 243, 81, 40, 20, 10}, 1, 6},
    // Two runs of four nearly straight levels: the straighter one wins.
    {"closer_to_its_line",
     {186271, 46336, 11584, 2896, 1024, 512, 256, 128, 25},
     4,
     7},
    {"ties_go_to_the_finest", {16384, 4096, 1024, 512, 128, 32}, 0, 2},
    // No straight run: the three levels whose two slopes agree best.
    {"fallback", {100000, 30000, 6000, 1300, 200, 100}, 1, 3},
    // A shape spanning the picture fills the coarse grids: slope 2 there.
    {"full_coarse_grids", {23716, 10404, 4900, 1764, 784, 256, 100, 36, 16,
                           4, 1},
     0,
     2},
    // A small shape: one box from level 6 on, a flat run left out.
    {"flat_tail_of_a_small_shape",
     {1000, 250, 64, 20, 6, 2, 1, 1, 1, 1, 1},
     0,
     2},
    // Fewer than three levels of 32 boxes: every level takes part.
    {"small_picture", {81, 25, 9, 4, 1}, 0, 2},
    {"zeros_at_the_end", {27, 9, 3, 1, 0}, 0, 3},
    {"two_levels", {4, 1}, 0, 1},
    {"empty", {0, 0, 0, 0}, 0, 2},
};
INSTANTIATE_TEST_SUITE_P(Tables, ChooseRange, testing::ValuesIn(range_cases),
                         case_name);

TEST(ChooseRange, SierpinskiAndSquareGiveTheirExactDimensions) {
  for (auto [ratio, dimension] : {std::pair{3, "1.58496"}, {4, "2"}}) {
    const std::vector<int64_t> counts = geometric(ratio, 10);
    const fit_result f =
        fit_levels(counts, choose_range(counts));
    EXPECT_EQ(format_number(f.dimension), dimension);
  }
}

// --auto within limits: rows outside take no part, as if the table ended.
TEST(FitSides, AutoStaysWithinTheRowsAllowed) {
  const std::vector<int64_t> counts = geometric(3, 10);
  std::vector<double> levels(10);
  for (int k = 0; k < 10; ++k)
    levels[k] = k;
  EXPECT_EQ(choose_range(counts, levels, 0, 9).end_radius, 5);
  const fit_range within = choose_range(counts, levels, 2, 4);
  EXPECT_EQ(within.start_radius, 2);
  EXPECT_EQ(within.end_radius, 4);
  const fit_range two = choose_range(counts, levels, 7, 8);
  EXPECT_EQ(two.start_radius, 7);
  EXPECT_EQ(two.end_radius, 8);
}

// The rule as first written, kept as the reference: O(n^3).
bool reference_straighter(double r, double best) {
  if (std::isnan(r))
    return false;
  return std::isnan(best) || r < best;
}

fit_range reference_run(const std::vector<double>& x,
                        const std::vector<double>& y,
                        const std::vector<char>& usable, int32_t width,
                        double* residual) {
  const int32_t number = static_cast<int32_t>(usable.size());
  fit_range best{-1, -1};
  double best_residual = NAN;
  int32_t run = 0;
  for (int32_t end = 0; end < number; ++end) {
    run = usable[end] ? run + 1 : 0;
    if (run < width)
      continue;
    const int32_t start = end - width + 1;
    const double r =
        largest_residual(x.data() + start, y.data() + start, width);
    if (best.start_radius < 0 || reference_straighter(r, best_residual)) {
      best = {start, end};
      best_residual = r;
    }
  }
  if (residual)
    *residual = best_residual;
  return best;
}

fit_range reference_choice(const std::vector<int64_t>& counts,
                           const std::vector<double>& x, int32_t first,
                           int32_t last) {
  const int32_t number = static_cast<int32_t>(counts.size());
  if (last - first == 1)
    return {first, last};
  const std::vector<double> y = log2_counts(counts);
  std::vector<char> usable(number, 0);
  for (int32_t k = first; k <= last; ++k)
    usable[k] = counts[k] >= auto_min_count;
  if (reference_run(x, y, usable, 3, nullptr).start_radius < 0)
    for (int32_t k = first; k <= last; ++k)
      usable[k] = 1;
  for (int32_t width = last - first + 1;; --width) {
    double residual = NAN;
    const fit_range r = reference_run(x, y, usable, width, &residual);
    if (width == 3 || (r.start_radius >= 0 && residual <= auto_residual_limit))
      return r;
  }
}

std::vector<double> levels_of(size_t n) {
  std::vector<double> x(n);
  for (size_t k = 0; k < n; ++k)
    x[k] = static_cast<double>(k);
  return x;
}

// Both rules on the table and on the rows [first, last]; the failure
// names the table.
void expect_same_choice(const std::vector<int64_t>& counts,
                        const std::vector<double>& x, int32_t first,
                        int32_t last, const std::string& what) {
  const fit_range want = reference_choice(counts, x, first, last);
  const fit_range got = choose_range(counts, x, first, last);
  EXPECT_EQ(got.start_radius, want.start_radius)
      << what << " rows " << first << " to " << last;
  EXPECT_EQ(got.end_radius, want.end_radius)
      << what << " rows " << first << " to " << last;
}

void expect_same_choice(const std::vector<int64_t>& counts,
                        const std::vector<double>& x,
                        const std::string& what) {
  expect_same_choice(counts, x, 0, static_cast<int32_t>(counts.size()) - 1,
                     what);
}

fit_table table_from(const std::string& text) {
  fit_table table;
  table_error error;
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_TRUE(in != nullptr);
  EXPECT_TRUE(read_table(in, &table, &error)) << error.cause;
  fclose(in);
  return table;
}

// Counts 2^(y[k]) rounded, y from a line of slope -dimension through
// log2 count 40 at x[0] plus noise of the given size: counts large enough
// that a residual can be set to about 1e-12.
std::vector<int64_t> noisy_counts(const std::vector<double>& x,
                                  double dimension, double noise,
                                  std::mt19937& bits) {
  std::normal_distribution<double> normal(0, noise);
  std::vector<int64_t> counts(x.size());
  for (size_t k = 0; k < x.size(); ++k)
    counts[k] = static_cast<int64_t>(
        std::llround(std::exp2(40 - dimension * (x[k] - x[0]) + normal(bits))));
  return counts;
}

const char* const example_names[] = {
    "cantor-dust",       "filled-square", "koch-curve",     "sierpinski-carpet",
    "sierpinski-triangle", "straight-line", "vicsek-fractal",
};

// The tables gridmere and gridmere-count make of the examples, outlines
// and fine sides included, over the whole table and every range of rows
// from every start.
TEST(ChooseRangeAsBefore, OnTheExamplesTables) {
  const std::string dir = std::string(GRIDMERE_SOURCE_DIR) + "/examples/";
  for (const char* name : example_names) {
    const std::string png = dir + name + ".png";
    const std::vector<std::vector<std::string>> runs = {
        {"gridmere", "-v", "-i", png},
        {"gridmere", "-v", "-e", "-i", png},
        {"count", "-i", png},
        {"count", "-g", "corner", "-s", "geometric:1.02", "-i", png},
        {"count", "-e", "-g", "corner", "-s", "geometric:1.05", "-i", png},
    };
    for (const auto& run : runs) {
      const std::vector<std::string> words(run.begin() + 1, run.end());
      const run_result r =
          run[0] == "gridmere"
              ? run_as(GRIDMERE_PROGRAM, "gridmere", words)
              : run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count", words);
      ASSERT_EQ(r.status, 0) << r.err;
      const fit_table t = table_from(r.out);
      const std::vector<double> x = log2_sides(t);
      const int32_t n = static_cast<int32_t>(t.counts.size());
      std::string what = name;
      for (const std::string& w : words)
        what += " " + w;
      expect_same_choice(t.counts, x, what);
      for (int32_t first = 0; first + 1 < n; first += n > 40 ? 7 : 1)
        for (int32_t last = first + 1; last < n; last += n > 40 ? 5 : 1)
          expect_same_choice(t.counts, x, first, last, what);
    }
  }
}

// Random tables of levels and of sides, from nearly straight to noisy,
// some with counts below auto_min_count and zeros in them.
TEST(ChooseRangeAsBefore, OnRandomTables) {
  std::mt19937 bits(2024);
  const double noises[] = {0, 1e-3, 0.01, 0.02, 0.04, 0.1, 0.5};
  for (int round = 0; round < 400; ++round) {
    const int32_t n = 4 + static_cast<int32_t>(bits() % 120);
    std::vector<double> x = levels_of(n);
    if (round % 2) {
      // Sides of a geometric series, rounded to whole sides.
      const double ratio = 1 + (1 + bits() % 40) / 100.0;
      std::vector<int64_t> sides;
      double s = 1;
      while (static_cast<int32_t>(sides.size()) < n) {
        const int64_t side = std::llround(s);
        if (sides.empty() || side > sides.back())
          sides.push_back(side);
        s *= ratio;
      }
      for (int32_t k = 0; k < n; ++k)
        x[k] = std::log2(static_cast<double>(sides[k]));
    }
    const double noise = noises[round % 7];
    std::vector<int64_t> counts =
        noisy_counts(x, 1 + (bits() % 100) / 100.0, noise, bits);
    if (round % 5 == 0)
      for (int32_t k = 0; k < n; ++k)
        if (bits() % 4 == 0)
          counts[k] = bits() % 40;  // some below 32, some 0
    if (round % 11 == 0)
      for (int64_t& c : counts)
        c = c % 50;  // hardly any row usable
    const std::string what = "round " + std::to_string(round);
    expect_same_choice(counts, x, what);
    const int32_t first = static_cast<int32_t>(bits() % (n - 1));
    const int32_t last =
        first + 1 + static_cast<int32_t>(bits() % (n - 1 - first));
    expect_same_choice(counts, x, first, last, what);
  }
}

// Runs whose largest residual is the limit itself, give or take a few
// units of 1e-13 (counts near 2^55 resolve log2 to 1e-16): twelve rows +d, +d, +d, -d (six times), +d, +d, +d about
// a line have the largest residual d, and the rows around them are far
// off, so that width 12 is the one decided at the limit. Both rules must
// stop at the same width and run.
TEST(ChooseRangeAsBefore, ResidualsAHairFromTheLimit) {
  std::mt19937 bits(12);
  for (int step = -40; step <= 40; ++step) {
    const double d = auto_residual_limit + step * 2.5e-13;
    for (int32_t n : {14, 60, 150}) {
      std::vector<int64_t> counts(n);
      const int32_t at = n / 4;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t i = k - at;
        const double off = i < 0 || i >= 12
                               ? (bits() % 2 ? 0.7 : -0.7)
                               : (i < 3 || i >= 9 ? d : -d);
        counts[k] = std::llround(std::exp2(60 - 0.1 * k + off));
      }
      expect_same_choice(counts, levels_of(n),
                         "step " + std::to_string(step) + " of " +
                             std::to_string(n) + " rows");
    }
  }
}

// Exact ties: a periodic table whose runs of one width have the same
// residual wherever they start, and an exactly straight one; the finest
// wins in both rules.
TEST(ChooseRangeAsBefore, TiesGoToTheFinestAlike) {
  std::vector<int64_t> periodic(60), straight(60);
  const int64_t pattern[] = {0, 3, 1, 2, 5};
  for (int32_t k = 0; k < 60; ++k) {
    periodic[k] = (int64_t{1} << 50) / (int64_t{1} << (k / 2)) +
                  pattern[k % 5] * (int64_t{1} << 40) / (int64_t{1} << (k / 2));
    straight[k] = int64_t{3} << (60 - k);
  }
  expect_same_choice(periodic, levels_of(60), "periodic");
  expect_same_choice(straight, levels_of(60), "straight");
  for (int32_t first = 0; first < 50; first += 3)
    expect_same_choice(periodic, levels_of(60), first, 59, "periodic");
}

// A straight table with one row far off: every wide run holds it, and its
// root mean square residual alone does not rule them out.
TEST(ChooseRangeAsBefore, OneRowFarOff) {
  for (int32_t n : {20, 200}) {
    for (int32_t at : {0, n / 3, n - 1}) {
      std::vector<int64_t> counts(n);
      std::vector<double> x(n);
      for (int32_t k = 0; k < n; ++k) {
        x[k] = std::log2(10.0 + k);
        counts[k] = std::llround(std::exp2(40 - 1.3 * x[k]));
      }
      counts[at] *= 2;
      expect_same_choice(counts, x, "row " + std::to_string(at) + " of " +
                                        std::to_string(n));
    }
  }
}

}  // namespace
