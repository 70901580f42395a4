// The sandbox against its definition worked centre by centre, and on
// shapes of known dimension: a filled square (2) and a straight line (1).

#include "mass/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "least_squares.h"
#include "mass_test_support.h"

namespace {

// Puts a box of side s around each nonzero cell, skips those that cross the edge, and averages the
// mass of the rest. It sums cell by cell, without the summed table, so that it can check sandbox()
// independently.
sandbox_row brute_sandbox(const std::vector<uint32_t>& m, int64_t w,
                          int64_t h, int64_t d, bool volume, int64_t s) {
  // An even side has no middle cell, so the box reaches one cell further after the centre than
  // before it: s = 4 gives b = 1 and covers x - 1 to x + 2.
  const int64_t b = (s - 1) / 2;
  long double total = 0;
  int64_t centres = 0;
  for (int64_t z = 0; z < d; ++z)
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        if (m[(z * h + y) * w + x] == 0)
          continue;
        // A flat picture has a single layer, so its box never extends in z and no depth check
        // applies.
        const int64_t x0 = x - b, y0 = y - b, z0 = volume ? z - b : 0;
        if (x0 < 0 || y0 < 0 || z0 < 0 || x0 + s > w || y0 + s > h ||
            (volume && z0 + s > d))
          continue;
        // Two masses of 4000000000 already exceed 32 bits.
        uint64_t sum = 0;
        for (int64_t k = z0; k < (volume ? z0 + s : 1); ++k)
          for (int64_t j = y0; j < y0 + s; ++j)
            for (int64_t i = x0; i < x0 + s; ++i)
              sum += m[(k * h + j) * w + i];
        total += sum;
        ++centres;
      }
  // With no box that fits there is no mean, and the mass is NaN rather than 0.
  return {s, centres,
          centres ? static_cast<double>(total / centres) : NAN};
}

TEST(Sandbox, MatchesCentreByCentreForAnyThreads) {
  struct shape {
    int64_t w, h, d;
    bool volume;
    uint32_t heaviest;
  };
  for (const shape sh :
       {shape{31, 17, 1, false, 9}, shape{9, 8, 7, true, 9},
        shape{2, 2, 1, false, 9}, shape{70, 9, 1, false, 4000000000u},
        shape{9, 8, 7, true, 4000000000u}}) {
    const std::vector<uint32_t> m =
        random_masses(sh.w * sh.h * sh.d, 0.6, sh.heaviest, 3);
    const summed_table t = sum_masses(m.data(), sh.w, sh.h, sh.d, sh.volume);
    // Side 40 is larger than the height of every shape above, so the case without centres is
    // always met.
    const std::vector<int64_t> sides = {1, 2, 3, 4, 7, 8, 40};
    for (const int32_t workers : {1, 5}) {
      const std::vector<sandbox_row> got = sandbox(t, sides, workers);
      for (size_t k = 0; k < sides.size(); ++k) {
        const sandbox_row want =
            brute_sandbox(m, sh.w, sh.h, sh.d, sh.volume, sides[k]);
        EXPECT_EQ(got[k].centres, want.centres) << "side " << sides[k];
        // NaN is unequal even to itself, so that case needs its own check. Elsewhere the means
        // must agree exactly, whatever the number of workers.
        if (want.centres)
          EXPECT_EQ(got[k].mass, want.mass) << "side " << sides[k];
        else
          EXPECT_TRUE(std::isnan(got[k].mass));
      }
    }
  }
}

// Fits log2 mass against log2 side over all rows, the last index included. Each row needs a
// positive mass, since NaN or a log of 0 would spoil the slope.
double slope_of(const std::vector<sandbox_row>& rows) {
  std::vector<double> x, y;
  for (const sandbox_row& r : rows) {
    x.push_back(std::log2(static_cast<double>(r.side)));
    y.push_back(std::log2(r.mass));
  }
  return fit_values(y, x, {0, static_cast<int32_t>(rows.size()) - 1}).slope;
}

TEST(Sandbox, FilledSquareIsTwoAndLineIsOne) {
  const int64_t n = 200;
  const std::vector<uint8_t> square(n * n, 1);
  std::vector<uint8_t> line(n * n, 0);
  for (int64_t x = 0; x < n; ++x)
    line[100 * n + x] = 1;
  // Side 128 still fits around the line: b is 63, so the box spans rows 37 to 164 of 200.
  const std::vector<int64_t> sides = {1, 2, 3, 5, 8, 16, 33, 64, 128};
  const summed_table sq = sum_masses(square.data(), n, n, 1, false);
  const summed_table ln = sum_masses(line.data(), n, n, 1, false);
  const std::vector<sandbox_row> a = sandbox(sq, sides, 2);
  const std::vector<sandbox_row> b = sandbox(ln, sides, 2);
  for (size_t k = 0; k < sides.size(); ++k) {
    // Each box that fits is full, so the mean is exactly s * s; the line crosses each of its boxes
    // once, giving s.
    EXPECT_EQ(a[k].mass, static_cast<double>(sides[k] * sides[k]));
    EXPECT_EQ(b[k].mass, static_cast<double>(sides[k]));
  }
  EXPECT_NEAR(slope_of(a), 2, 1e-12);
  EXPECT_NEAR(slope_of(b), 1, 1e-12);
}

TEST(Sandbox, FilledCubeIsThree) {
  const int64_t n = 24;
  const std::vector<uint8_t> cube(n * n * n, 1);
  const summed_table t = sum_masses(cube.data(), n, n, n, true);
  const std::vector<sandbox_row> rows = sandbox(t, {1, 2, 4, 8, 16}, 3);
  EXPECT_NEAR(slope_of(rows), 3, 1e-12);
}

}  // namespace
