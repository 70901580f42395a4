// Counting a caller's array where it lies: against gridmere's own pyramid
// for pictures, and against boxes tried one by one for volumes.
#include "volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "image.h"
#include "pyramid.h"

namespace {

// The counts of every level by brute force: the distinct boxes of side 2^n
// that hold a nonzero byte, n = 0 .. k for the cube of side 2^k.
std::vector<int64_t> boxes_one_by_one(const std::vector<uint8_t>& bytes,
                                      int64_t w, int64_t h, int64_t d) {
  const int64_t side = roundup2(std::max({w, h, d}));
  std::vector<int64_t> counts;
  for (int64_t n = 0; (int64_t{1} << n) <= side; ++n) {
    std::set<std::tuple<int64_t, int64_t, int64_t>> boxes;
    for (int64_t z = 0; z < d; ++z)
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
          if (bytes[(z * h + y) * w + x])
            boxes.insert({x >> n, y >> n, z >> n});
    counts.push_back(static_cast<int64_t>(boxes.size()));
  }
  return counts;
}

// gridmere's counts of the picture whose foreground is the nonzero bytes.
std::vector<int64_t> pyramid_counts(const std::vector<uint8_t>& bytes,
                                    int64_t w, int64_t h) {
  image_ptr mask = image_new(w, h, 1);
  for (int64_t i = 0; i < w * h; ++i)
    mask->pixels[i] = bytes[i] ? 0 : 255;
  scale_ptr list = build_scales(std::move(mask));
  count_boxes(list.get());
  return level_counts(list.get());
}

std::vector<int64_t> counts_of(const std::vector<uint8_t>& bytes, int64_t w,
                               int64_t h, int64_t d) {
  return volume_counts({bytes.data(), w, h, d});
}

// Random bytes, a share of them nonzero with values other than 1 too,
// since any nonzero byte is foreground.
std::vector<uint8_t> random_bytes(int64_t cells, double density,
                                  unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution foreground(density);
  std::uniform_int_distribution<int> value(1, 255);
  std::vector<uint8_t> bytes(cells);
  for (uint8_t& b : bytes)
    b = foreground(random) ? static_cast<uint8_t>(value(random)) : 0;
  return bytes;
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

auto case_name = [](const auto& info) { return std::string(info.param.name); };

class VolumeCountsCase : public testing::TestWithParam<shape_case> {};

TEST_P(VolumeCountsCase, EqualsTheBoxesTriedOneByOne) {
  const shape_case& c = GetParam();
  const std::vector<uint8_t> bytes =
      random_bytes(c.width * c.height * c.depth, c.density, 7);
  EXPECT_EQ(counts_of(bytes, c.width, c.height, c.depth),
            boxes_one_by_one(bytes, c.width, c.height, c.depth));
}

INSTANTIATE_TEST_SUITE_P(Pictures, VolumeCountsCase,
                         testing::ValuesIn(pictures), case_name);
INSTANTIATE_TEST_SUITE_P(Volumes, VolumeCountsCase, testing::ValuesIn(volumes),
                         case_name);

class PictureCountsCase : public testing::TestWithParam<shape_case> {};

TEST_P(PictureCountsCase, EqualsGridmeresPyramid) {
  const shape_case& c = GetParam();
  const std::vector<uint8_t> bytes =
      random_bytes(c.width * c.height, c.density, 11);
  EXPECT_EQ(counts_of(bytes, c.width, c.height, 1),
            pyramid_counts(bytes, c.width, c.height));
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
  const std::vector<uint8_t> bytes(16 * 16 * 16, 1);
  EXPECT_EQ(counts_of(bytes, 16, 16, 16),
            (std::vector<int64_t>{4096, 512, 64, 8, 1}));
}

TEST(VolumeCounts, PaddingAddsNoBoxes) {
  const std::vector<uint8_t> bytes(3 * 5, 1);
  EXPECT_EQ(counts_of(bytes, 3, 5, 1), (std::vector<int64_t>{15, 6, 2, 1}));
}

// A row longer than the 65535 bytes a block of the count covers.
TEST(VolumeCounts, CountsPastSixteenBits) {
  const std::vector<uint8_t> bytes(70000 * 2, 1);
  const std::vector<int64_t> counts = counts_of(bytes, 70000, 2, 1);
  EXPECT_EQ(counts[0], 140000);
  EXPECT_EQ(counts[1], 35000);
  EXPECT_EQ(counts.back(), 1);
}

// The array is read, never written, and every nonzero value is foreground.
TEST(VolumeCounts, LeavesTheArrayAsItWas) {
  std::vector<uint8_t> bytes = random_bytes(11 * 7 * 5, 0.3, 3);
  const std::vector<uint8_t> before = bytes;
  counts_of(bytes, 11, 7, 5);
  EXPECT_EQ(bytes, before);
}

}  // namespace
