// The pyramid of bit rows against build_scales and count_boxes on the same
// masks: odd sides, sides on and around a word and a power of two, long
// thin masks, and every density.

#include "levels/row_pyramid.h"

#include <gtest/gtest.h>

#include <vector>

#include "grid/foreground_bits.h"
#include "levels/pyramid.h"
#include "test_support.h"

namespace {

std::vector<int64_t> byte_counts(const image* mask) {
  scale_ptr head = build_scales(copy_of(mask));
  count_boxes(head.get());
  return level_counts(head.get());
}

// Each row packed alone, by gridmere-count's own stage: a row is never
// turned over the diagonal.
std::vector<int64_t> row_counts(const image* mask) {
  row_pyramid pyramid(mask->width, mask->height);
  for (int64_t y = 0; y < mask->height; ++y) {
    const foreground_bits bits =
        pack_foreground(mask->pixels + y * mask->width, mask->width, 1);
    EXPECT_FALSE(bits.turned);
    pyramid.add_row(bits.row(0));
  }
  return pyramid.counts();
}

struct size_case {
  int64_t width;
  int64_t height;
};

const size_case sizes[] = {
    {1, 1},    {1, 2},    {2, 1},     {3, 5},     {5, 3},     {7, 7},
    {16, 16},  {17, 17},  {31, 33},   {63, 1},    {64, 64},   {65, 65},
    {127, 3},  {128, 129}, {129, 128}, {200, 77}, {1, 300},   {300, 1},
    {1000, 2}, {2, 1000}, {257, 255},
};

TEST(RowPyramid, CountsAreThoseOfBuildScales) {
  uint32_t seed = 1;
  for (const size_case& c : sizes) {
    for (double density : {0.0, 0.001, 0.05, 0.5, 0.95, 1.0}) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                   ", density " + std::to_string(density));
      const image_ptr mask = random_mask(c.width, c.height, density, ++seed);
      EXPECT_EQ(row_counts(mask.get()), byte_counts(mask.get()));
    }
  }
}

// One foreground pixel anywhere is one box at every level, and the levels
// run to the box of the whole padded square.
TEST(RowPyramid, SinglePixelIsOneBoxAtEveryLevel) {
  for (const size_case& c : sizes) {
    for (int64_t at : {int64_t{0}, c.width * c.height - 1, c.width * c.height / 2}) {
      image_ptr mask = random_mask(c.width, c.height, 0.0, 1);
      mask->pixels[at] = 0;
      const std::vector<int64_t> counts = row_counts(mask.get());
      int64_t levels = 1;
      while ((int64_t{1} << (levels - 1)) < std::max(c.width, c.height))
        ++levels;
      EXPECT_EQ(counts, std::vector<int64_t>(levels, 1))
          << c.width << " x " << c.height << ", pixel " << at;
    }
  }
}

TEST(RowPyramid, RefusesAnEmptyMask) {
  EXPECT_THROW(row_pyramid(0, 5), std::bad_alloc);
  EXPECT_THROW(row_pyramid(5, 0), std::bad_alloc);
}

}  // namespace
