// Counting a caller's array where it lies: against gridmere's own pyramid
// for pictures, and against boxes tried one by one for volumes.
#include "volume/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "util/image.h"
#include "levels/pyramid.h"
#include "test_support.h"

namespace {

// The counts of every level by brute force: the distinct boxes of side 2^n
// that hold a nonzero byte, n = 0 .. k for the cube of side 2^k.
std::vector<int64_t> boxes_one_by_one(const volume_bytes& v) {
  const int64_t side = roundup2(std::max({v.w, v.h, v.d}));
  std::vector<int64_t> counts;
  for (int64_t s = 1; s <= side; s *= 2)
    counts.push_back(cubes_at(v, s, 0, 0, 0));
  return counts;
}

// gridmere's counts of the picture whose foreground is the nonzero bytes.
std::vector<int64_t> pyramid_counts(const volume_bytes& v) {
  image_ptr mask = image_new(v.w, v.h, 1);
  for (int64_t i = 0; i < v.w * v.h; ++i)
    mask->pixels[i] = v.bytes[i] ? 0 : 255;
  scale_ptr list = build_scales(std::move(mask));
  count_boxes(list.get());
  return level_counts(list.get());
}

struct shape_case {
  const char* name;
  int64_t width, height, depth;
  double density;
};

void PrintTo(const shape_case& c, std::ostream* os) { *os << c.name; }

const shape_case pictures[] = {
    {"one_pixel", 1, 1, 1, 1.0},
    {"one_empty_pixel", 1, 1, 1, 0.0},
    {"row_of_five", 5, 1, 1, 0.5},
    {"column_of_seven", 1, 7, 1, 0.5},
    {"odd_picture", 37, 23, 1, 0.3},
    {"tall_picture", 5, 100, 1, 0.2},
    {"sparse_square", 64, 64, 1, 0.01},
    {"full_odd_picture", 33, 17, 1, 1.0},
    {"empty_picture", 20, 20, 1, 0.0},
    {"wide_picture", 300, 3, 1, 0.1},
};

const shape_case volumes[] = {
    {"two_planes", 9, 6, 2, 0.2},
    {"odd_cube", 13, 13, 13, 0.05},
    {"deep_stack", 3, 4, 40, 0.3},
    {"flat_slab", 31, 29, 3, 0.02},
    {"full_odd_volume", 7, 5, 9, 1.0},
    {"empty_volume", 8, 8, 8, 0.0},
    {"one_cell_column", 1, 1, 5, 0.5},
};

class VolumeCountsCase : public testing::TestWithParam<shape_case> {};

TEST_P(VolumeCountsCase, EqualsTheBoxesTriedOneByOne) {
  const shape_case& c = GetParam();
  const volume_bytes v =
      random_volume(c.width, c.height, c.depth, c.density, 7);
  EXPECT_EQ(volume_counts(v.view()), boxes_one_by_one(v));
}

INSTANTIATE_TEST_SUITE_P(Pictures, VolumeCountsCase,
                         testing::ValuesIn(pictures), case_name);
INSTANTIATE_TEST_SUITE_P(Volumes, VolumeCountsCase, testing::ValuesIn(volumes),
                         case_name);

class PictureCountsCase : public testing::TestWithParam<shape_case> {};

TEST_P(PictureCountsCase, EqualsGridmeresPyramid) {
  const shape_case& c = GetParam();
  const volume_bytes v = random_volume(c.width, c.height, 1, c.density, 11);
  EXPECT_EQ(volume_counts(v.view()), pyramid_counts(v));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureCountsCase,
                         testing::ValuesIn(pictures), case_name);

TEST(VolumeLevels, OneMoreThanTheHalvingsOfTheLargestExtent) {
  EXPECT_EQ(volume_levels(1, 1, 1), 1);
  EXPECT_EQ(volume_levels(2, 1, 1), 2);
  EXPECT_EQ(volume_levels(1, 1, 3), 3);
  EXPECT_EQ(volume_levels(300, 3, 1), 10);
  EXPECT_EQ(volume_levels(4096, 4096, 1), 13);
  EXPECT_EQ(volume_levels(81, 81, 81), 8);
}

TEST(VolumeCounts, FullCubeFallsByEightEachLevel) {
  const volume_bytes v{16, 16, 16, std::vector<uint8_t>(16 * 16 * 16, 1)};
  EXPECT_EQ(volume_counts(v.view()),
            (std::vector<int64_t>{4096, 512, 64, 8, 1}));
}

TEST(VolumeCounts, PaddingAddsNoBoxes) {
  const volume_bytes v{3, 5, 1, std::vector<uint8_t>(3 * 5, 1)};
  EXPECT_EQ(volume_counts(v.view()), (std::vector<int64_t>{15, 6, 2, 1}));
}

// A row longer than the 65535 bytes a block of the count covers.
TEST(VolumeCounts, CountsPastSixteenBits) {
  const volume_bytes v{70000, 2, 1, std::vector<uint8_t>(70000 * 2, 1)};
  const std::vector<int64_t> counts = volume_counts(v.view());
  EXPECT_EQ(counts[0], 140000);
  EXPECT_EQ(counts[1], 35000);
  EXPECT_EQ(counts.back(), 1);
}

// The array is read, never written, and every nonzero value is foreground.
TEST(VolumeCounts, LeavesTheArrayAsItWas) {
  const volume_bytes v = random_volume(11, 7, 5, 0.3, 3);
  const std::vector<uint8_t> before = v.bytes;
  volume_counts(v.view());
  EXPECT_EQ(v.bytes, before);
}

}  // namespace
