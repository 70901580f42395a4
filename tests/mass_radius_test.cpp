// Mass-radius against boxes summed pixel by pixel, the centre of mass
// against its definition, and the dimensions of a filled square (2) and a
// straight line (1).

#include "mass/mass_radius.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "least_squares.h"
#include "mass_test_support.h"

namespace {

TEST(MassRadius, CentreOfMassIsRoundedHalvesUp) {
  struct cas {
    std::vector<uint8_t> m;
    int64_t w, h;
    int64_t x, y;
  };
  // Each expected centre is the mass-weighted mean of the column and row numbers. For {3, 0, 0, 1}
  // the mean x is (3*0 + 1*3) / 4 = 0.75, which gives 1. With zero total mass there is no mean,
  // and the origin is expected.
  const std::vector<cas> cases = {
      {{1, 0, 0, 1}, 4, 1, 2, 0},     // 1.5 rounds up
      {{1, 1, 0, 0}, 4, 1, 1, 0},     // 0.5 rounds up
      {{3, 0, 0, 1}, 4, 1, 1, 0},     // 0.75
      {{0, 0, 0, 0, 2, 0}, 2, 3, 0, 2},
      {{0, 0, 0, 0}, 2, 2, 0, 0},     // no mass
  };
  for (const cas& c : cases) {
    const summed_table t = sum_masses(c.m.data(), c.w, c.h, 1, false);
    const mass_point p = centre_of_mass(t);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.z, 0);
  }
  // Voxels run x fastest, then y, then z, so (x, y, z) sits at (z * 3 + y) * 3 + x. The mean z is
  // (3 + 1) / 2 = 2, a plane that holds no mass itself.
  std::vector<uint8_t> v(3 * 3 * 4, 0);
  v[(3 * 3 + 1) * 3 + 2] = 1;  // (2, 1, 3)
  v[(1 * 3 + 1) * 3 + 2] = 1;  // (2, 1, 1)
  const mass_point p = centre_of_mass(sum_masses(v.data(), 3, 3, 4, true));
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 1);
  EXPECT_EQ(p.z, 2);
}

TEST(MassRadius, MatchesBoxSumsAboutAnyPoint) {
  const int64_t w = 23, h = 14;
  const std::vector<uint32_t> m = random_masses(w * h, 0.5, 100, 5);
  const summed_table t = sum_masses(m.data(), w, h, 1, false);
  // Sides 30 and 64 exceed both picture dimensions, so boxes that overhang the edges are covered
  // too.
  const std::vector<int64_t> sides = {1, 2, 3, 4, 9, 30, 64};
  for (const mass_point c : {mass_point{0, 0, 0}, mass_point{22, 13, 0},
                             mass_point{11, 6, 0}}) {
    const std::vector<radius_row> got = mass_radius(t, c, sides);
    for (size_t k = 0; k < sides.size(); ++k) {
      // An even side has no middle cell, so the extra one goes to the high side: s = 4 gives b = 1
      // and spans c - 1 to c + 2.
      const int64_t s = sides[k], b = (s - 1) / 2;
      uint64_t want = 0;
      for (int64_t y = c.y - b; y < c.y - b + s; ++y)
        for (int64_t x = c.x - b; x < c.x - b + s; ++x)
          if (x >= 0 && x < w && y >= 0 && y < h)
            want += m[y * w + x];
      EXPECT_EQ(got[k].mass, want) << "side " << s;
    }
  }
}

TEST(MassRadius, FilledSquareIsTwoAndLineIsOne) {
  // An odd side puts the centre exactly at 128. The largest box, 256, then spans 1 to 256 and is
  // not clipped, which would bend the fit.
  const int64_t n = 257;
  const std::vector<uint8_t> square(n * n, 1);
  std::vector<uint8_t> line(n * n, 0);
  for (int64_t x = 0; x < n; ++x)
    line[128 * n + x] = 1;
  const std::vector<int64_t> sides = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  using shape = std::pair<const std::vector<uint8_t>*, double>;
  for (const auto& [m, d] : {shape{&square, 2.0}, shape{&line, 1.0}}) {
    const summed_table t = sum_masses(m->data(), n, n, 1, false);
    const mass_point c = centre_of_mass(t);
    EXPECT_EQ(c.x, 128);
    EXPECT_EQ(c.y, 128);
    std::vector<double> x, y;
    for (const radius_row& r : mass_radius(t, c, sides)) {
      x.push_back(std::log2(static_cast<double>(r.side)));
      y.push_back(std::log2(static_cast<double>(r.mass)));
    }
    // A box of side s holds s * s cells of the square but s of the line, so the logs lie exactly
    // on a straight line: side 8 gives (3, 6) or (3, 3).
    EXPECT_NEAR(fit_values(y, x, {0, 8}).slope, d, 1e-12);
  }
}

}  // namespace
