// Every object's counts against the counts of the picture (or volume) of
// the same size holding that object alone, and the copies of one shape at
// different places, which every position and the shape grid count alike.
#include "objects/object_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "objects/object_elements.h"
#include "test_support.h"
#include "volume/volume_grid.h"

namespace {

const grid_layout layouts[] = {{grid_kind::all, 1},
                               {grid_kind::corner, 1},
                               {grid_kind::shape, 1},
                               {grid_kind::lattice, 3}};

// Random patches of random labels, touching and overlapping one another.
std::vector<uint16_t> patches(int64_t w, int64_t h, int64_t d, int count,
                              uint32_t seed) {
  std::mt19937 bits(seed);
  std::vector<uint16_t> out(w * h * d, 0);
  for (int k = 0; k < count; ++k) {
    const int64_t x0 = bits() % w, y0 = bits() % h, z0 = bits() % d;
    const int64_t pw = 1 + bits() % 15, ph = 1 + bits() % 15,
                  pd = 1 + bits() % 6;
    const uint16_t label = static_cast<uint16_t>(1 + bits() % 60);
    for (int64_t z = z0; z < std::min(d, z0 + pd); ++z)
      for (int64_t y = y0; y < std::min(h, y0 + ph); ++y)
        for (int64_t x = x0; x < std::min(w, x0 + pw); ++x)
          if (bits() % 4)
            out[(z * h + y) * w + x] = label;
  }
  return out;
}

// The elements of object k alone, 1 where it lies.
std::vector<uint8_t> alone(const object_set& set, size_t k) {
  const block<uint32_t> index = object_index(set);
  std::vector<uint8_t> out(index.size());
  for (size_t i = 0; i < index.size(); ++i)
    out[i] = index[i] == k + 1;
  return out;
}

void expect_same(const side_count& got, const side_count& want,
                 const std::string& where) {
  EXPECT_EQ(got.side, want.side) << where;
  EXPECT_EQ(got.count, want.count) << where;
  EXPECT_EQ(got.mean, want.mean) << where;
  EXPECT_EQ(got.sd, want.sd) << where;
}

TEST(ObjectCounts, EachObjectAsThePictureOfItAlone) {
  const std::vector<int64_t> sides = {1, 2, 3, 4, 5, 7, 8, 16, 33, 64, 1000};
  struct size {
    int64_t w, h;
  } sizes[] = {{1, 1}, {90, 70}, {129, 31}, {7, 200}};
  uint32_t seed = 11;
  for (const size& z : sizes) {
    const std::vector<uint16_t> labels = patches(z.w, z.h, 1, 30, seed++);
    std::vector<uint8_t> foreground(labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
      foreground[i] = labels[i] != 0;
    // The labels, and the components of their foreground, whose elements
    // are found by filling, from the bytes and from the bits.
    const foreground_bits bits = pack_nonzero(foreground.data(), z.w, z.h);
    const object_set sets[] = {
        label_values(labels.data(), 2, z.w, z.h, 1),
        label_components({foreground.data(), z.w, z.h, 1}, 0, 4),
        label_components({foreground.data(), z.w, z.h, 1}, 0, 8),
        label_components(bits, 4), label_components(bits, 8)};
    for (const object_set& set : sets) {
      for (const grid_layout& layout : layouts) {
        const std::vector<side_count> got =
            count_objects(set, sides, layout, 1);
        ASSERT_EQ(got.size(), set.objects.size() * sides.size());
        for (size_t k = 0; k < set.objects.size(); ++k) {
          const std::vector<uint8_t> bytes = alone(set, k);
          const std::vector<side_count> want = count_sides(
              pack_nonzero(bytes.data(), z.w, z.h), sides, layout, 1);
          for (size_t j = 0; j < sides.size(); ++j)
            expect_same(got[k * sides.size() + j], want[j],
                        "object " + std::to_string(k) + " side " +
                            std::to_string(sides[j]) + " layout " +
                            std::to_string(static_cast<int>(layout.kind)));
        }
      }
    }
  }
}

TEST(ObjectCounts, ComponentsOfTouchingLabelsAreCountedApart) {
  // Two labels side by side: as components they are one object, as labels
  // two, each with the counts it has alone.
  const std::vector<uint8_t> labels = {1, 1, 2, 2, 1, 1, 2, 2};
  const object_set set = label_values(labels.data(), 1, 4, 2, 1);
  const std::vector<int64_t> sides = {1, 2, 3};
  const std::vector<side_count> got =
      count_objects(set, sides, {grid_kind::all, 1}, 1);
  ASSERT_EQ(got.size(), 6u);
  // A 2 x 2 square alone: 4 boxes of 1; of 2, 1 box at one origin of 4 and
  // 2 or 4 at the others; of 3, 1, 2 or 4.
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(got[k * 3 + 0].count, 4);
    EXPECT_EQ(got[k * 3 + 1].count, 1);
    EXPECT_DOUBLE_EQ(got[k * 3 + 1].mean, (1 + 2 + 2 + 4) / 4.0);
    EXPECT_EQ(got[k * 3 + 2].count, 1);
  }
}

TEST(ObjectCounts, ThreadsChangeNothing) {
  const std::vector<uint16_t> labels = patches(300, 200, 1, 400, 5);
  const object_set set = label_values(labels.data(), 2, 300, 200, 1);
  const std::vector<int64_t> sides = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  for (const grid_layout& layout : layouts) {
    const std::vector<side_count> one = count_objects(set, sides, layout, 1);
    for (int32_t workers : {2, 3, 8}) {
      const std::vector<side_count> many =
          count_objects(set, sides, layout, workers);
      ASSERT_EQ(many.size(), one.size());
      for (size_t i = 0; i < one.size(); ++i)
        expect_same(many[i], one[i], std::to_string(i));
    }
  }
}

TEST(ObjectCounts, EachObjectAsTheVolumeOfItAlone) {
  const std::vector<int64_t> sides = {1, 2, 3, 4, 9, 40};
  uint32_t seed = 3;
  for (int32_t connectivity : {6, 26}) {
    const std::vector<uint16_t> labels = patches(23, 19, 17, 12, seed++);
    std::vector<uint8_t> foreground(labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
      foreground[i] = labels[i] != 0;
    const object_set set =
        label_components({foreground.data(), 23, 19, 17}, 0, connectivity);
    ASSERT_GT(set.objects.size(), 1u);
    for (const grid_layout& layout : layouts) {
      const std::vector<side_count> got = count_objects(set, sides, layout, 2);
      for (size_t k = 0; k < set.objects.size(); ++k) {
        const std::vector<uint8_t> bytes = alone(set, k);
        const std::vector<side_count> want = count_volume_sides(
            {bytes.data(), 23, 19, 17}, sides, layout);
        for (size_t j = 0; j < sides.size(); ++j)
          expect_same(got[k * sides.size() + j], want[j],
                      "object " + std::to_string(k) + " side " +
                          std::to_string(sides[j]));
      }
    }
  }
}

TEST(ObjectCounts, CopiesAtAnyOffsetCountAlikeAtEveryPosition) {
  // 32 triangles of side 64 and 32 filled squares of 16, each in a cell of
  // 128 of a 1024 x 1024 picture at a random offset within it.
  const int64_t w = 1024;
  const std::vector<uint16_t> picture = triangles_and_squares(w, 6, 16, 2026);
  const object_set set = label_values(picture.data(), 2, w, w, 1);
  ASSERT_EQ(set.objects.size(), 64u);
  const std::vector<int64_t> sides = {1, 2, 4, 8, 16, 32, 64};
  const std::vector<side_count> every =
      count_objects(set, sides, {grid_kind::all, 1}, 4);
  const std::vector<side_count> shape =
      count_objects(set, sides, {grid_kind::shape, 1}, 4);
  const std::vector<side_count> corner =
      count_objects(set, sides, {grid_kind::corner, 1}, 4);
  bool corners_differ = false;
  for (size_t k = 0; k < 64; ++k)
    for (size_t j = 0; j < sides.size(); ++j) {
      const int64_t s = sides[j];
      const int64_t want =
          k % 2 == 0 ? static_cast<int64_t>(std::pow(3, 6 - j))
                     : std::max<int64_t>(1, (16 / s) * (16 / s));
      const size_t i = k * sides.size() + j;
      EXPECT_EQ(every[i].count, want) << k << " side " << s;
      EXPECT_EQ(shape[i].count, want) << k << " side " << s;
      // Every copy has the same mean and spread over the positions.
      expect_same(every[i], every[(k % 2) * sides.size() + j],
                  std::to_string(k));
      corners_differ |= corner[i].count != corner[(k % 2) * sides.size() + j].count;
    }
  EXPECT_TRUE(corners_differ);
}

}  // namespace
