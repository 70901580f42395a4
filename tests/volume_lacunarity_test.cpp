// Gliding-box lacunarity of volumes, against every cube summed one by one
// and against values worked out by hand.
#include "volume/volume_lacunarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support.h"

namespace {

double cubes_one_by_one(const volume_bytes& v, int64_t s) {
  long double n = 0, sum = 0, squares = 0;
  for (int64_t z = 0; z + s <= v.d; ++z)
    for (int64_t y = 0; y + s <= v.h; ++y)
      for (int64_t x = 0; x + s <= v.w; ++x) {
        int64_t m = 0;
        for (int64_t c = z; c < z + s; ++c)
          for (int64_t b = y; b < y + s; ++b)
            for (int64_t a = x; a < x + s; ++a)
              m += v.bytes[(c * v.h + b) * v.w + a] != 0;
        n += 1;
        sum += m;
        squares += static_cast<long double>(m) * m;
      }
  if (n == 0 || sum == 0)
    return std::nan("");
  return static_cast<double>(n * squares / (sum * sum));
}

TEST(VolumeLacunarity, EqualsEveryCubeSummedOneByOne) {
  for (const volume_bytes& v :
       {random_volume(9, 7, 8, 0.2, 1), random_volume(5, 12, 6, 0.5, 2),
        random_volume(10, 10, 10, 0.02, 3)}) {
    const std::vector<int64_t> sides = {1, 2, 3, 4, 5};
    const std::vector<double> got = volume_lacunarity(v.view(), sides);
    for (size_t k = 0; k < sides.size(); ++k) {
      const double e = cubes_one_by_one(v, sides[k]);
      if (std::isnan(e))
        EXPECT_TRUE(std::isnan(got[k])) << "side " << sides[k];
      else
        EXPECT_NEAR(got[k], e, 1e-12 * e) << "side " << sides[k];
    }
  }
}

TEST(VolumeLacunarity, FullCubeIsOne) {
  const volume_bytes v{6, 6, 6, std::vector<uint8_t>(216, 1)};
  for (double l : volume_lacunarity(v.view(), {1, 2, 3, 6}))
    EXPECT_DOUBLE_EQ(l, 1.0);
}

// One voxel of 4^3: at side 1, 63 boxes hold 0 and one holds 1, so
// mean(M^2) = mean(M) = 1/64 and Lambda = 64; at side 4 the one box.
TEST(VolumeLacunarity, SingleVoxelByHand) {
  volume_bytes v{4, 4, 4, std::vector<uint8_t>(64, 0)};
  v.bytes[1 * 16 + 2 * 4 + 3] = 1;
  const std::vector<double> l = volume_lacunarity(v.view(), {1, 4});
  EXPECT_DOUBLE_EQ(l[0], 64.0);
  EXPECT_DOUBLE_EQ(l[1], 1.0);
}

// A 3-D checkerboard: every cube of side 2 holds 4 voxels (Lambda 1); of
// side 1, half the boxes hold 1 (Lambda 2).
TEST(VolumeLacunarity, CheckerboardByHand) {
  volume_bytes v{6, 6, 6, std::vector<uint8_t>(216)};
  for (int64_t z = 0; z < 6; ++z)
    for (int64_t y = 0; y < 6; ++y)
      for (int64_t x = 0; x < 6; ++x)
        v.bytes[(z * 6 + y) * 6 + x] = (x + y + z) % 2;
  const std::vector<double> l = volume_lacunarity(v.view(), {1, 2});
  EXPECT_DOUBLE_EQ(l[0], 2.0);
  EXPECT_DOUBLE_EQ(l[1], 1.0);
}

TEST(VolumeLacunarity, NanPastAnExtentAndWithoutForeground) {
  const volume_bytes v = random_volume(8, 8, 3, 0.5, 4);
  EXPECT_TRUE(std::isnan(volume_lacunarity(v.view(), {4})[0]));
  const volume_bytes empty{5, 5, 5, std::vector<uint8_t>(125, 0)};
  EXPECT_TRUE(std::isnan(volume_lacunarity(empty.view(), {2})[0]));
}

}  // namespace
