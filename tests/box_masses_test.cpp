// The corner grid's histograms against box sums made pixel by pixel, on
// pictures and volumes whose sides the boxes do not divide, for any number
// of threads.

#include "mass/box_masses.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mass_test_support.h"

namespace {

// Cuts the volume into cubes of side s from voxel (0, 0, 0) and maps each box sum to the number of
// boxes that have it. The sum is 64 bits wide, as two masses of 4000000000 in one box already pass
// 2^32.
std::map<uint64_t, int64_t> brute_histogram(const std::vector<uint32_t>& m,
                                            int64_t w, int64_t h, int64_t d,
                                            int64_t s) {
  std::map<uint64_t, int64_t> boxes;
  for (int64_t z0 = 0; z0 < d; z0 += s)
    for (int64_t y0 = 0; y0 < h; y0 += s)
      for (int64_t x0 = 0; x0 < w; x0 += s) {
        uint64_t sum = 0;
        // Boxes at the far faces are clipped: at width 37 and side 5 the last one starts at 35 and
        // covers two columns.
        for (int64_t z = z0; z < std::min(d, z0 + s); ++z)
          for (int64_t y = y0; y < std::min(h, y0 + s); ++y)
            for (int64_t x = x0; x < std::min(w, x0 + s); ++x)
              sum += m[(z * h + y) * w + x];
        // Empty boxes get no entry, so corner_masses must leave them out too for the maps to be
        // equal.
        if (sum)
          ++boxes[sum];
      }
  return boxes;
}

TEST(BoxMasses, HistogramsMatchBoxSumsForAnyThreads) {
  struct shape {
    int64_t w, h, d;
    bool volume;
    double empty;
    uint32_t heaviest;
  };
  // 4 and 64 are made from 2 and 8, the sides before them; the rest from
  // the pixels.
  const std::vector<int64_t> sides = {1, 2, 4, 3, 5, 8, 64, 12};
  for (const shape sh :
       {shape{37, 23, 1, false, 0.7, 1}, shape{40, 40, 1, false, 0.2, 65535},
        shape{17, 9, 11, true, 0.5, 3}, shape{1, 1, 1, false, 0, 1},
        shape{20, 20, 1, false, 1, 1},
        shape{19, 13, 1, false, 0.3, 4000000000u},
        shape{6, 5, 7, true, 0.3, 4000000000u}}) {
    const std::vector<uint32_t> m =
        random_masses(sh.w * sh.h * sh.d, sh.empty, sh.heaviest, 11);
    for (const int32_t workers : {1, 3, 8}) {
      const std::vector<side_masses> got = corner_masses(
          m.data(), sh.w, sh.h, sh.d, sh.volume, sides, workers);
      // Stops here on a wrong size, before got[k] could be read past its end.
      ASSERT_EQ(got.size(), sides.size());
      for (size_t k = 0; k < sides.size(); ++k) {
        // A mass listed twice would keep just its last count in this map; the check for strictly
        // rising masses below rules that out.
        std::map<uint64_t, int64_t> seen;
        for (const mass_count& c : got[k].counts)
          seen[c.mass] = c.boxes;
        // Results keep the order of the request, in which 3 comes after 4.
        EXPECT_EQ(got[k].side, sides[k]);
        EXPECT_EQ(seen, brute_histogram(m, sh.w, sh.h, sh.d, sides[k]))
            << sh.w << "x" << sh.h << "x" << sh.d << " side " << sides[k];
        for (size_t j = 1; j < got[k].counts.size(); ++j)
          EXPECT_LT(got[k].counts[j - 1].mass, got[k].counts[j].mass);
        // Each voxel lies in exactly one box at any side, so the total mass must equal that of
        // side 1.
        EXPECT_EQ(got[k].total(), got[0].total());
      }
    }
  }
}

TEST(BoxMasses, NarrowMassesGiveTheSameHistograms) {
  // Every width of sample gives the same boxes.
  const std::vector<uint32_t> wide = random_masses(33 * 21, 0.3, 255, 4);
  const std::vector<uint16_t> words(wide.begin(), wide.end());
  const std::vector<uint8_t> bytes(wide.begin(), wide.end());
  const std::vector<int64_t> sides = {1, 2, 7};
  // Flattens the histograms into pairs that can be compared with ==, keeping the order of sides
  // and masses, so a change of order fails as well.
  const auto histograms = [&](const std::vector<side_masses>& got) {
    std::vector<std::vector<std::pair<uint64_t, int64_t>>> out;
    for (const side_masses& h : got) {
      out.emplace_back();
      for (const mass_count& c : h.counts)
        out.back().push_back({c.mass, c.boxes});
    }
    return out;
  };
  const auto want =
      histograms(corner_masses(wide.data(), 33, 21, 1, false, sides, 2));
  EXPECT_EQ(histograms(corner_masses(words.data(), 33, 21, 1, false, sides, 2)),
            want);
  EXPECT_EQ(histograms(corner_masses(bytes.data(), 33, 21, 1, false, sides, 2)),
            want);
  // The same 693 samples, 33 x 21, are read again as a volume of 11 x 7 x 9.
  EXPECT_EQ(histograms(corner_masses(bytes.data(), 11, 7, 9, true, sides, 2)),
            histograms(corner_masses(wide.data(), 11, 7, 9, true, sides, 2)));
}

TEST(BoxMasses, OccupiedBoxesAreTheCornerCount) {
  // The foreground of a mask weighs 1 a pixel: the occupied boxes are the
  // boxes a count of the corner grid finds.
  const std::vector<uint8_t> m = {1, 0, 0, 0, 0,  //
                                  0, 0, 0, 0, 1,  //
                                  0, 0, 1, 0, 0};
  // The foreground is at (0, 0), (4, 1) and (2, 2). Side 2 puts them in boxes (0, 0), (2, 0) and
  // (1, 1); side 4 joins the first and last, leaving two; side 8 holds all three.
  const std::vector<side_masses> got =
      corner_masses(m.data(), 5, 3, 1, false, {1, 2, 4, 8}, 1);
  EXPECT_EQ(got[0].occupied(), 3);
  EXPECT_EQ(got[1].occupied(), 3);
  EXPECT_EQ(got[2].occupied(), 2);
  EXPECT_EQ(got[3].occupied(), 1);
  ASSERT_EQ(got[3].counts.size(), 1u);
  EXPECT_EQ(got[3].counts[0].mass, 3u);
}

}  // namespace
