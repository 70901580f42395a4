// The foreground's bits filled a row at a time, against pack_foreground
// of the mask they came from: sizes on either side of a word and of the
// turn over the diagonal, masks of every density, rows put in any order.

#include "grid/foreground_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// A byte mask (0 foreground, 255 background) of the given density.
std::vector<uint8_t> random_mask(int64_t width, int64_t height, int density,
                                 uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> mask(static_cast<size_t>(width * height));
  for (uint8_t& m : mask)
    m = static_cast<int>(random() % 8) < density ? 0 : 255;
  return mask;
}

// Row y of the mask as a bit row, bit by bit.
std::vector<uint64_t> row_of(const std::vector<uint8_t>& mask, int64_t width,
                             int64_t y) {
  std::vector<uint64_t> row(static_cast<size_t>((width + 63) / 64));
  for (int64_t x = 0; x < width; ++x)
    if (mask[y * width + x] == 0)
      row[x / 64] |= uint64_t{1} << (x % 64);
  return row;
}

struct size_case {
  int64_t width, height;
};

// Wide, square, tall and turned (a word or a few wide), small and past a
// word in each direction.
const size_case sizes[] = {{1, 1},   {1, 200},  {5, 3},     {40, 400}, {47, 4000},
                           {48, 400}, {64, 64}, {65, 1000}, {70, 300},
                           {130, 9000}, {143, 9000}, {200, 70}, {1000, 2}};

TEST(ForegroundRows, AsPacked) {
  uint32_t seed = 1;
  for (const size_case& c : sizes)
    for (int density : {0, 1, 4, 8}) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                   ", density " + std::to_string(density));
      const std::vector<uint8_t> mask = random_mask(c.width, c.height, density, ++seed);
      const foreground_bits packed = pack_foreground(mask.data(), c.width, c.height);
      // Bottom to top, so that no row relies on the one before.
      foreground_bits put = clear_foreground(c.width, c.height);
      for (int64_t y = c.height - 1; y >= 0; --y)
        put_foreground_row(&put, y, row_of(mask, c.width, y).data());
      EXPECT_EQ(put.turned, packed.turned);
      EXPECT_EQ(put.width, packed.width);
      EXPECT_EQ(put.height, packed.height);
      EXPECT_EQ(put.words, packed.words);
      ASSERT_EQ(put.bits.size(), packed.bits.size());
      EXPECT_TRUE(std::equal(put.bits.data(), put.bits.data() + put.bits.size(),
                             packed.bits.data()));
    }
}

// The turn happens where the sizes say, so that both layouts are above.
TEST(ForegroundRows, BothLayoutsTaken) {
  EXPECT_TRUE(clear_foreground(40, 400).turned);
  EXPECT_FALSE(clear_foreground(48, 400).turned);
  EXPECT_TRUE(clear_foreground(130, 9000).turned);
  EXPECT_FALSE(clear_foreground(200, 70).turned);
  EXPECT_FALSE(clear_foreground(64, 64).turned);
}

// One pixel anywhere, in the first word, at either side of a stretch of
// words that the search ORs at once, or in the last word: there is
// foreground; none: there is none.
TEST(ForegroundRows, AnyForegroundFindsOnePixel) {
  const int64_t w = 640, h = 1000;  // 10 words a row, 10000 in all
  EXPECT_FALSE(any_foreground(clear_foreground(w, h)));
  for (int64_t word : {0, 4095, 4096, 8191, 8192, 9999}) {
    foreground_bits bits = clear_foreground(w, h);
    ASSERT_FALSE(bits.turned);
    bits.bits[static_cast<size_t>(word)] = uint64_t{1} << 63;
    EXPECT_TRUE(any_foreground(bits)) << word;
  }
}

}  // namespace
