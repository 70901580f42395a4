// The box-mass histograms of tiles: random tilings of random masses merged
// against the whole picture's histograms, and the spectrum from them.
#include "tiles/tile_masses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mass/multifractal.h"
#include "mass/mass_text.h"

namespace {

std::vector<int64_t> random_cuts(int64_t extent, int cuts, std::mt19937& bits) {
  std::vector<int64_t> at = {0, extent};
  // The cuts stay strictly inside the extent, and an extent of 1 is skipped because the modulus
  // would be zero.
  for (int k = 0; k < cuts && extent > 1; ++k)
    at.push_back(1 + static_cast<int64_t>(bits() % (extent - 1)));
  std::sort(at.begin(), at.end());
  // Removing repeats keeps every tile at least one pixel wide and high.
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

void expect_same(const std::vector<side_masses>& got,
                 const std::vector<side_masses>& want) {
  // The sizes are asserted before anything is indexed. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].side, want[k].side);
    ASSERT_EQ(got[k].counts.size(), want[k].counts.size()) << want[k].side;
    for (size_t i = 0; i < want[k].counts.size(); ++i) {
      EXPECT_EQ(got[k].counts[i].mass, want[k].counts[i].mass);
      EXPECT_EQ(got[k].counts[i].boxes, want[k].counts[i].boxes);
    }
  }
}

TEST(TileMasses, RandomTilingsMergeIntoTheWholeHistograms) {
  std::mt19937 bits(11);
  const std::vector<int64_t> sides = {1, 2, 3, 4, 8, 13, 32, 100};
  for (int round = 0; round < 12; ++round) {
    const int64_t w = 1 + bits() % 90, h = 1 + bits() % 90;
    std::vector<uint8_t> masses(static_cast<size_t>(w * h));
    // About two thirds of the samples are zero, so small boxes are often empty.
    for (uint8_t& m : masses)
      m = bits() % 3 == 0 ? static_cast<uint8_t>(bits() % 256) : 0;
    const std::vector<side_masses> want =
        corner_masses(masses.data(), w, h, 1, false, sides, 1);
    const std::vector<int64_t> xs = random_cuts(w, 3, bits);
    const std::vector<int64_t> ys = random_cuts(h, 2, bits);
    std::vector<side_masses> got;
    for (size_t j = 0; j + 1 < ys.size(); ++j)
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const tile_geometry g{w, h, xs[i], ys[j], xs[i + 1] - xs[i],
                              ys[j + 1] - ys[j]};
        // The halo of 99 is the largest side, 100, less one, and has to change with the list of
        // sides.
        const int64_t rw = region_width(g, 99), rh = region_height(g, 99);
        std::vector<uint8_t> region(static_cast<size_t>(rw * rh));
        for (int64_t y = 0; y < rh; ++y)
          std::copy_n(masses.data() + (g.y + y) * w + g.x, rw,
                      region.data() + y * rw);
        const std::vector<side_masses> part =
            tile_masses(region.data(), g, sides, 1 + round % 3);
        // The first tile's histograms become the running total and later tiles are merged into it.
        // The result must not depend on where the cuts fell or on the one to three workers.
        if (got.empty())
          got = part;
        else
          merge_masses(&got, part);
      }
    expect_same(got, want);
    uint64_t total = 0;
    for (const uint8_t m : masses)
      total += m;
    // A small picture can be all zeros, which leaves no total mass to fit a spectrum against, so
    // only its histograms are compared.
    if (total > 0) {
      const fit_range rows{1, 4};
      EXPECT_EQ(spectrum_table_text(fit_spectrum(got, total, default_qs(), rows)),
                spectrum_table_text(fit_spectrum(want, total, default_qs(), rows)));
    }
  }
}

}  // namespace
