// Counting cubes of any side over a volume, against the origins tried one
// by one and the boxes of each counted one by one.
#include "volume/volume_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The origins of one axis a layout tries, each distinct origin once.
std::vector<int64_t> origins(int64_t s, const grid_layout& layout,
                             int64_t shape_first) {
  std::set<int64_t> o;
  switch (layout.kind) {
    case grid_kind::corner: o.insert(0); break;
    case grid_kind::shape: o.insert(shape_first); break;
    case grid_kind::all:
      for (int64_t u = 0; u < s; ++u) o.insert(-u);
      break;
    case grid_kind::lattice:
      for (int64_t a = 0; a < layout.lattice; ++a)
        o.insert(-(a * s / layout.lattice));
      break;
  }
  return {o.begin(), o.end()};
}

// The record of side s over every origin the layout tries, each grid's
// cubes found cell by cell.
side_count tried_one_by_one(const volume_bytes& v, int64_t s,
                            const grid_layout& layout) {
  int64_t first[3] = {v.w, v.h, v.d};
  for (int64_t z = 0; z < v.d; ++z)
    for (int64_t y = 0; y < v.h; ++y)
      for (int64_t x = 0; x < v.w; ++x)
        if (v.at(x, y, z)) {
          first[0] = std::min(first[0], x);
          first[1] = std::min(first[1], y);
          first[2] = std::min(first[2], z);
        }
  std::vector<int64_t> counts;
  for (int64_t z0 : origins(s, layout, first[2]))
    for (int64_t y0 : origins(s, layout, first[1]))
      for (int64_t x0 : origins(s, layout, first[0]))
        counts.push_back(cubes_at(v, s, x0, y0, z0));
  return origin_stats(s, counts);
}

struct grid_case {
  const char* name;
  int64_t w, h, d;
  double density;
  grid_layout layout;
  std::vector<int64_t> sides;
};

void PrintTo(const grid_case& c, std::ostream* os) { *os << c.name; }

const grid_case grid_cases[] = {
    {"corner_odd_cube", 9, 7, 8, 0.1, {grid_kind::corner, 1}, {1, 2, 3, 4, 5, 8, 9, 16}},
    {"all_odd_cube", 9, 7, 8, 0.1, {grid_kind::all, 1}, {1, 2, 3, 4, 5, 8, 9, 13}},
    {"all_sparse", 10, 10, 10, 0.01, {grid_kind::all, 1}, {2, 3, 6, 7, 11}},
    {"all_dense", 6, 5, 7, 0.7, {grid_kind::all, 1}, {2, 3, 4, 6}},
    {"lattice_3", 11, 8, 6, 0.1, {grid_kind::lattice, 3}, {2, 4, 5, 7, 12}},
    {"lattice_1_is_corner", 8, 9, 5, 0.2, {grid_kind::lattice, 1}, {2, 3, 4}},
    {"lattice_past_side", 7, 7, 7, 0.1, {grid_kind::lattice, 9}, {2, 3, 5}},
    {"shape_moved", 12, 9, 10, 0.02, {grid_kind::shape, 1}, {2, 3, 4, 5}},
    {"depth_one", 13, 11, 1, 0.2, {grid_kind::all, 1}, {2, 3, 4, 8, 16}},
    {"one_row", 17, 1, 1, 0.3, {grid_kind::all, 1}, {2, 5, 20}},
    {"deep_column", 1, 2, 30, 0.2, {grid_kind::all, 1}, {2, 4, 7, 31}},
    {"empty", 6, 6, 6, 0.0, {grid_kind::all, 1}, {1, 2, 3}},
    {"full", 6, 5, 4, 1.0, {grid_kind::all, 1}, {1, 2, 3, 4, 7}},
    // Rows of several words: boxes within a word, across a word's edge,
    // over whole words, and cut by the last word.
    {"corner_wide_rows", 200, 3, 4, 0.01, {grid_kind::corner, 1},
     {2, 3, 7, 63, 64, 65, 100, 130, 199, 200, 300}},
    {"shape_wide_rows", 150, 4, 3, 0.005, {grid_kind::shape, 1},
     {2, 5, 33, 64, 70, 129}},
    {"corner_full_wide", 129, 2, 2, 1.0, {grid_kind::corner, 1},
     {2, 3, 64, 65, 128, 129}},
    {"all_wide_rows", 70, 3, 3, 0.02, {grid_kind::all, 1}, {2, 5, 64, 71}},
    // Grids counted from the boxes of the one before, where those tile
    // them, and from the cells where they do not.
    {"corner_nested", 37, 29, 33, 0.01, {grid_kind::corner, 1},
     {2, 4, 8, 3, 6, 12, 24, 7, 14, 28, 56}},
    {"shape_nested", 37, 29, 33, 0.002, {grid_kind::shape, 1},
     {2, 4, 8, 3, 6, 12, 24, 5, 10, 40}},
};

class VolumeGridCase : public testing::TestWithParam<grid_case> {};

TEST_P(VolumeGridCase, EqualsEveryOriginTriedOneByOne) {
  const grid_case& c = GetParam();
  const volume_bytes v = random_volume(c.w, c.h, c.d, c.density, 3);
  const std::vector<side_count> got =
      count_volume_sides(v.view(), c.sides, c.layout);
  ASSERT_EQ(got.size(), c.sides.size());
  for (size_t k = 0; k < c.sides.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "side " << c.sides[k]);
    const side_count e = tried_one_by_one(v, c.sides[k], c.layout);
    EXPECT_EQ(got[k].side, c.sides[k]);
    EXPECT_EQ(got[k].count, e.count);
    EXPECT_NEAR(got[k].mean, e.mean, 1e-9 * std::max(1.0, e.mean));
    EXPECT_NEAR(got[k].sd, e.sd, 1e-9 * std::max(1.0, e.sd));
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, VolumeGridCase, testing::ValuesIn(grid_cases),
                         case_name);

// Corner cubes of side 2^n are the levels of volume_counts.
TEST(VolumeGrid, CornerPowersOfTwoAreTheLevels) {
  const volume_bytes v = random_volume(19, 12, 23, 0.05, 8);
  const std::vector<int64_t> levels = volume_counts(v.view());
  std::vector<int64_t> sides;
  for (size_t n = 0; n < levels.size(); ++n)
    sides.push_back(int64_t{1} << n);
  const std::vector<side_count> got =
      count_volume_sides(v.view(), sides, {grid_kind::corner, 1});
  for (size_t n = 0; n < levels.size(); ++n)
    EXPECT_EQ(got[n].count, levels[n]) << "level " << n;
}

// The planes' reduction in groups of origins, down to one origin a group,
// counts as in one.
TEST(VolumeGrid, GroupsOfOriginsCountAsOne) {
  const volume_bytes v = random_volume(12, 10, 21, 0.05, 4);
  const std::vector<int64_t> sides = {2, 3, 5, 8};
  const grid_layout all{grid_kind::all, 1};
  const std::vector<side_count> one = count_volume_sides(v.view(), sides, all);
  for (uint64_t bytes : {uint64_t{1}, uint64_t{12 * 10 * 3}}) {
    const std::vector<side_count> grouped =
        count_volume_sides(v.view(), sides, all, bytes);
    for (size_t k = 0; k < sides.size(); ++k) {
      EXPECT_EQ(grouped[k].count, one[k].count);
      EXPECT_EQ(grouped[k].mean, one[k].mean);
      EXPECT_EQ(grouped[k].sd, one[k].sd);
    }
  }
}

// Volumes large enough to be shared out among threads: the same counts and
// the same sums, bit for bit, on any number of them, for one grid and for
// every origin.
TEST(VolumeGrid, ThreadsChangeNothing) {
  const volume_bytes v = random_volume(90, 70, 64, 0.01, 9);
  const std::vector<int64_t> sides = {1, 2, 3, 7, 32, 65, 100};
  for (grid_layout layout :
       {grid_layout{grid_kind::corner, 1}, grid_layout{grid_kind::shape, 1},
        grid_layout{grid_kind::all, 1}, grid_layout{grid_kind::lattice, 3}}) {
    const std::vector<side_count> one =
        count_volume_sides(v.view(), sides, layout, 0, nullptr, 1);
    for (int32_t workers : {2, 5, 16}) {
      const std::vector<side_count> many =
          count_volume_sides(v.view(), sides, layout, 0, nullptr, workers);
      for (size_t k = 0; k < sides.size(); ++k) {
        EXPECT_EQ(many[k].count, one[k].count) << sides[k];
        EXPECT_EQ(many[k].mean, one[k].mean) << sides[k];
        EXPECT_EQ(many[k].sd, one[k].sd) << sides[k];
      }
    }
  }
  // And the corner grids are still the levels.
  const std::vector<int64_t> levels = volume_counts(v.view());
  std::vector<int64_t> powers;
  for (size_t n = 0; n < levels.size(); ++n)
    powers.push_back(int64_t{1} << n);
  const std::vector<side_count> corner = count_volume_sides(
      v.view(), powers, {grid_kind::corner, 1}, 0, nullptr, 5);
  for (size_t n = 0; n < levels.size(); ++n)
    EXPECT_EQ(corner[n].count, levels[n]) << "level " << n;
}

// A volume whose rows' bits take enough words for the grids of one origin
// to be shared out among threads.
TEST(VolumeGrid, ThreadsShareOneGridExactly) {
  volume_bytes v{1024, 256, 160, std::vector<uint8_t>(1024 * 256 * 160)};
  uint64_t state = 7;
  for (uint8_t& b : v.bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    b = (state >> 33) % 1000 == 0 ? static_cast<uint8_t>(state >> 56 | 1) : 0;
  }
  const std::vector<int64_t> sides = {2, 3, 64, 100, 255, 1024};
  for (grid_layout layout :
       {grid_layout{grid_kind::corner, 1}, grid_layout{grid_kind::shape, 1}}) {
    const std::vector<side_count> one =
        count_volume_sides(v.view(), sides, layout, 0, nullptr, 1);
    for (int32_t workers : {2, 7}) {
      const std::vector<side_count> many =
          count_volume_sides(v.view(), sides, layout, 0, nullptr, workers);
      for (size_t k = 0; k < sides.size(); ++k)
        EXPECT_EQ(many[k].count, one[k].count) << sides[k];
    }
  }
}

TEST(VolumeGrid, SidesAsGivenRepeatsAllowedLargestSide) {
  const volume_bytes v = random_volume(5, 5, 5, 0.3, 2);
  const std::vector<side_count> got =
      count_volume_sides(v.view(), {4, 2, 4, max_grid_side}, {grid_kind::all, 1});
  EXPECT_EQ(got[0].side, 4);
  EXPECT_EQ(got[1].side, 2);
  EXPECT_EQ(got[2].count, got[0].count);
  EXPECT_EQ(got[2].mean, got[0].mean);
  EXPECT_EQ(got[3].count, 1);
}

}  // namespace
