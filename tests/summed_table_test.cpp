// The summed-area and summed-volume tables against sums made pixel by
// pixel, boxes cut to the picture included.

#include "mass/summed_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "mass_test_support.h"

namespace {

// Adds the box's pixels one at a time, skipping those outside the picture, so a box may start at a
// negative coordinate or run past an edge. Without volume, z is ignored and only plane 0 is read.
uint64_t brute_box(const std::vector<uint32_t>& m, int64_t w, int64_t h,
                   int64_t d, int64_t x, int64_t y, int64_t z, int64_t s,
                   bool volume) {
  uint64_t sum = 0;
  // A volume box with z = -2 and s = 3 visits planes -2, -1 and 0, and only plane 0 adds to the
  // sum.
  for (int64_t k = volume ? z : 0; k < (volume ? z + s : 1); ++k)
    for (int64_t j = y; j < y + s; ++j)
      for (int64_t i = x; i < x + s; ++i)
        if (i >= 0 && i < w && j >= 0 && j < h && k >= 0 && k < d)
          sum += m[(k * h + j) * w + i];
  return sum;
}

TEST(SummedTable, BoxesMatchPixelSumsInPicturesAndVolumes) {
  struct shape {
    int64_t w, h, d;
    bool volume;
    uint32_t heaviest;
  };
  // Totals below 2^32 take 32-bit sums, the heavy ones 64-bit.
  for (const shape sh :
       {shape{1, 1, 1, false, 1000}, shape{7, 5, 1, false, 1000},
        shape{13, 1, 1, false, 1000}, shape{5, 4, 3, true, 1000},
        shape{3, 3, 1, true, 1000}, shape{7, 5, 1, false, 4000000000u},
        shape{5, 4, 3, true, 4000000000u}}) {
    const std::vector<uint32_t> m =
        random_masses(sh.w * sh.h * sh.d, 0.4, sh.heaviest, 7);
    const summed_table t = sum_masses(m.data(), sh.w, sh.h, sh.d, sh.volume);
    // At most 60 pixels of mass up to 1000 total 60,000, well within 32 bits. One mass of
    // 4,000,000,000 would still fit, so the heavy shapes need several nonzero masses, which the
    // fixed seed settles.
    EXPECT_EQ(t.narrow, sh.heaviest == 1000);
    uint64_t total = 0, heaviest = 0;
    for (uint32_t v : m) {
      total += v;
      heaviest = std::max<uint64_t>(heaviest, v);
    }
    EXPECT_EQ(t.total, total);
    EXPECT_EQ(t.heaviest, heaviest);
    // Starts run from -2 to the extent itself, so side 1 also meets boxes wholly outside, which
    // must sum to 0, while side 4 at -2 overhangs both edges of a picture one pixel wide.
    for (int64_t s = 1; s <= 4; ++s)
      for (int64_t z = sh.volume ? -2 : 0; z <= (sh.volume ? sh.d : 0); ++z)
        for (int64_t y = -2; y <= sh.h; ++y)
          for (int64_t x = -2; x <= sh.w; ++x)
            ASSERT_EQ(t.box(x, y, z, s),
                      brute_box(m, sh.w, sh.h, sh.d, x, y, z, s, sh.volume))
                << sh.w << "x" << sh.h << "x" << sh.d << " at " << x << ","
                << y << "," << z << " side " << s;
  }
}

TEST(SummedTable, BandsOfThreadsGiveTheSameTable) {
  // A band is worth a thread from 2^18 pixels: 2^21 make eight.
  for (const int64_t h : {1, 7, 2048}) {
    // Heights 1 and 7 stay far below 2^18 pixels; 1024 x 2048 is 2^21, so 64 workers outnumber its
    // eight bands.
    const int64_t w = 1024;
    const std::vector<uint32_t> m = random_masses(w * h, 0.3, 70000, 9);
    const summed_table one = sum_masses(m.data(), w, h, 1, false, 1);
    for (const int32_t workers : {2, 5, 64}) {
      const summed_table many = sum_masses(m.data(), w, h, 1, false, workers);
      EXPECT_EQ(many.total, one.total);
      EXPECT_EQ(many.heaviest, one.heaviest);
      // Both bounds are inclusive: the table has one more row and column than the picture.
      for (int64_t y = 0; y <= h; ++y)
        for (int64_t x = 0; x <= w; ++x)
          ASSERT_EQ(many.at(x, y, 0), one.at(x, y, 0)) << x << "," << y;
    }
  }
}

TEST(SummedTable, EverySampleWidthSumsAlike) {
  const std::vector<uint8_t> bytes = {0, 1, 255, 7, 0, 9};
  const std::vector<uint16_t> words = {0, 1, 255, 7, 0, 9};
  const summed_table a = sum_masses(bytes.data(), 3, 2, 1, false);
  const summed_table b = sum_masses(words.data(), 3, 2, 1, false);
  for (int64_t y = 0; y <= 2; ++y)
    for (int64_t x = 0; x <= 3; ++x)
      EXPECT_EQ(a.at(x, y, 0), b.at(x, y, 0));
  // 272 is past the 255 a byte holds, so sums kept in the sample's own type would wrap to 16.
  EXPECT_EQ(a.total, 272u);
}

TEST(SummedTable, RefusesAShapeWithoutPixels) {
  std::vector<uint32_t> one = {0xffffffffu};
  // A single pixel of 2^32 - 1 is accepted, and the same data with width 0 is refused, so the
  // shape alone causes the throw.
  EXPECT_NO_THROW(sum_masses(one.data(), 1, 1, 1, false));
  EXPECT_THROW(sum_masses(one.data(), 0, 1, 1, false), std::bad_alloc);
}

}  // namespace
