// The objects of a picture or a volume: components under each
// connectivity against a flood fill done element by element, and the
// objects of label arrays of every width.
#include "objects/object_labels.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "objects/object_elements.h"
#include "test_support.h"

namespace {

// A picture from rows of text: '#' foreground (1), anything else 0.
std::vector<uint8_t> picture(const std::vector<std::string>& rows) {
  std::vector<uint8_t> out;
  // The rows are joined without padding, so each must be as long as the width the caller gives
  // with the bytes.
  for (const std::string& r : rows)
    for (char c : r)
      out.push_back(c == '#');
  return out;
}

// The index array a flood fill from each unnumbered foreground element in
// raster order gives: the oracle of label_components.
std::vector<uint32_t> flood(const std::vector<uint8_t>& bytes, int64_t w,
                            int64_t h, int64_t d, int32_t connectivity) {
  // The rank is the number of axes in which two neighbours may differ: 1 for a shared face, 2 to
  // add edges (a picture's diagonals), 3 to add corners.
  const int32_t rank = connectivity == 4 || connectivity == 6    ? 1
                       : connectivity == 8 || connectivity == 18 ? 2
                                                                 : 3;
  std::vector<uint32_t> index(bytes.size(), 0);
  // Numbers start at 1, since 0 in index means background or not yet reached.
  uint32_t next = 0;
  for (size_t start = 0; start < bytes.size(); ++start) {
    if (!bytes[start] || index[start])
      continue;
    // Numbers follow the raster order of each object's first element. The tests compare whole
    // arrays, so label_components has to give this same numbering, not just the same grouping.
    index[start] = ++next;
    std::deque<size_t> todo{start};
    while (!todo.empty()) {
      const int64_t i = static_cast<int64_t>(todo.front());
      todo.pop_front();
      // This undoes (z * h + y) * w + x: with w = 4 and h = 3, i = 17 gives x = 1, y = 4 % 3 = 1,
      // z = 17 / 12 = 1.
      const int64_t x = i % w, y = i / w % h, z = i / (w * h);
      for (int64_t dz = -1; dz <= 1; ++dz)
        for (int64_t dy = -1; dy <= 1; ++dy)
          for (int64_t dx = -1; dx <= 1; ++dx) {
            // Counts the axes on which the step moves; 0 is the element itself.
            const int steps = (dx != 0) + (dy != 0) + (dz != 0);
            const int64_t nx = x + dx, ny = y + dy, nz = z + dz;
            if (steps == 0 || steps > rank || nx < 0 || nx >= w || ny < 0 ||
                ny >= h || nz < 0 || nz >= d)
              continue;
            // The index is formed only after the bounds are checked: x = -1 would otherwise land
            // on the last element of the row before.
            const size_t j = static_cast<size_t>((nz * h + ny) * w + nx);
            if (bytes[j] && !index[j]) {
              // An element is numbered when it is queued, not when it is taken out, so it enters
              // the queue once.
              index[j] = next;
              todo.push_back(j);
            }
          }
    }
  }
  return index;
}

// Copies the block into a vector, so that it can be compared with the flood fill's result by ==.
std::vector<uint32_t> index_of(const object_set& set) {
  const block<uint32_t> index = object_index(set);
  return {index.data(), index.data() + index.size()};
}

// Every object's pixels, box, centroid and first element against those of
// the elements index names it at.
void expect_extents(const object_set& set, const std::vector<uint32_t>& index) {
  // Index value k belongs to objects[k - 1], so no value in index may exceed the number of objects
  // in set.
  std::vector<object_extent> want(set.objects.size());
  std::vector<double> sums(set.objects.size() * 3, 0);
  for (object_extent& o : want)
    for (int a = 0; a < 3; ++a) {
      // An inverted box, which the first element met replaces on both sides.
      o.first[a] = INT64_MAX;
      o.last[a] = -1;
    }
  for (size_t i = 0; i < index.size(); ++i) {
    if (!index[i])
      continue;
    object_extent& o = want[index[i] - 1];
    const int64_t at[3] = {static_cast<int64_t>(i) % set.width,
                           static_cast<int64_t>(i) / set.width % set.height,
                           static_cast<int64_t>(i) / (set.width * set.height)};
    // The scan runs in raster order, so the element that finds the count still at 0 is the
    // object's start.
    if (o.pixels++ == 0)
      std::copy(at, at + 3, o.start);
    for (int a = 0; a < 3; ++a) {
      o.first[a] = std::min(o.first[a], at[a]);
      o.last[a] = std::max(o.last[a], at[a]);
      sums[(index[i] - 1) * 3 + a] += static_cast<double>(at[a]);
    }
  }
  ASSERT_EQ(want.size(), set.objects.size());
  for (size_t k = 0; k < want.size(); ++k) {
    const object_extent& o = set.objects[k];
    EXPECT_EQ(o.pixels, want[k].pixels) << k;
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(o.first[a], want[k].first[a]) << k << " axis " << a;
      EXPECT_EQ(o.last[a], want[k].last[a]) << k << " axis " << a;
      EXPECT_EQ(o.start[a], want[k].start[a]) << k << " axis " << a;
      // The centroid is the mean of the element coordinates, with no half-pixel shift. The
      // comparison allows a few units of rounding, as the sums may be formed in another way.
      EXPECT_DOUBLE_EQ(o.centroid[a], sums[k * 3 + a] / want[k].pixels)
          << k << " axis " << a;
    }
  }
}

TEST(ObjectLabels, DiagonalPairIsOneObjectOnlyWithCorners) {
  // The two pixels touch only at a corner.
  const std::vector<uint8_t> pair = picture({"#.", ".#"});
  const byte_volume v{pair.data(), 2, 2, 1};
  EXPECT_EQ(label_components(v, 0, 4).objects.size(), 2u);
  EXPECT_EQ(label_components(v, 0, 8).objects.size(), 1u);
  EXPECT_EQ(label_components(v, 0, 0).objects.size(), 1u);  // the default
}

TEST(ObjectLabels, VolumeNeighboursByConnectivity) {
  // Two cells that share a face, an edge or a corner.
  struct row {
    // The place of the second cell, the first being at the origin, then the objects expected under
    // 6, 18 and 26. The more axes they differ in, the higher the connectivity needed to join them:
    // (1, 1, 0) gives two objects under 6 and one under 18.
    int64_t x, y, z;
    size_t objects6, objects18, objects26;
  } cases[] = {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 2, 1, 1}, {1, 1, 1, 2, 2, 1}};
  for (const row& c : cases) {
    std::vector<uint8_t> bytes(8, 0);
    bytes[0] = 1;
    bytes[(c.z * 2 + c.y) * 2 + c.x] = 1;
    const byte_volume v{bytes.data(), 2, 2, 2};
    EXPECT_EQ(label_components(v, 0, 6).objects.size(), c.objects6);
    EXPECT_EQ(label_components(v, 0, 18).objects.size(), c.objects18);
    EXPECT_EQ(label_components(v, 0, 26).objects.size(), c.objects26);
    // Connectivity 0 acts as 26 in a volume, as it acts as 8 in a picture.
    EXPECT_EQ(label_components(v, 0, 0).objects.size(), c.objects26);
  }
}

TEST(ObjectLabels, ConnectivityFitsTheKindOfArray) {
  // With 1 as the second argument the picture connectivities fit, with 3 those of a volume; 0 fits
  // both.
  for (int32_t c : {0, 4, 8})
    EXPECT_TRUE(connectivity_fits(c, 1)) << c;
  for (int32_t c : {6, 18, 26, 1, 2, 3, 5, 9, -4})
    EXPECT_FALSE(connectivity_fits(c, 1)) << c;
  for (int32_t c : {0, 6, 18, 26})
    EXPECT_TRUE(connectivity_fits(c, 3)) << c;
  for (int32_t c : {4, 8, 1, 27})
    EXPECT_FALSE(connectivity_fits(c, 3)) << c;
}

TEST(ObjectLabels, ComponentsAreTheFloodFills) {
  struct shape {
    int64_t w, h, d;
    std::vector<int32_t> connectivities;
  } shapes[] = {{1, 1, 1, {4, 8}},      {37, 1, 1, {4, 8}},
                {1, 29, 1, {4, 8}},     {70, 53, 1, {4, 8}},
                // more runs than a picture's labelling keeps at once
                {300, 211, 1, {4, 8}},
                {13, 11, 9, {6, 18, 26}}, {1, 7, 5, {6, 18, 26}}};
  uint32_t seed = 1;
  for (const shape& s : shapes)
    for (double density : {0.3, 0.55, 0.8})
      for (int32_t c : s.connectivities) {
        // The seed advances with each case, so the arrays differ from one another but are the same
        // in every run.
        const volume_bytes v = random_volume(s.w, s.h, s.d, density, seed++);
        // 255 stands for the background of gridmere's masks.
        std::vector<uint8_t> mask(v.bytes.size());
        // The mask has foreground 0 and background 255, the reverse of the bytes. It must give the
        // same objects, which shows that the background is the value passed and not always 0.
        for (size_t i = 0; i < mask.size(); ++i)
          mask[i] = v.bytes[i] ? 0 : 255;
        const std::vector<uint32_t> want = flood(v.bytes, s.w, s.h, s.d, c);
        const object_set set = label_components(v.view(), 0, c);
        EXPECT_EQ(index_of(set), want)
            << s.w << "x" << s.h << "x" << s.d << " c" << c;
        expect_extents(set, want);
        const byte_volume m{mask.data(), s.w, s.h, s.d};
        EXPECT_EQ(index_of(label_components(m, 255, c)), want);
      }
}

TEST(ObjectLabels, ComponentsOfBitsAreThoseOfTheBytes) {
  // Pictures packed as they are, and tall ones turned over their diagonal,
  // whose rows the labelling reads a pixel at a time.
  struct shape {
    int64_t w, h;
  } shapes[] = {{1, 1}, {64, 3}, {70, 53}, {128, 40}, {300, 211},
                {1, 29}, {3, 500}, {65, 700}};
  uint32_t seed = 40;
  int turned = 0;
  for (const shape& s : shapes)
    for (double density : {0.3, 0.55, 0.8})
      for (int32_t c : {4, 8, 0}) {
        const volume_bytes v = random_volume(s.w, s.h, 1, density, seed++);
        const foreground_bits bits = pack_nonzero(v.bytes.data(), s.w, s.h);
        // Counts the pictures that pack_nonzero stored turned.
        turned += bits.turned;
        // The flood fill is given 8 where the labelling gets 0, its default for a picture.
        const std::vector<uint32_t> want =
            flood(v.bytes, s.w, s.h, 1, c == 0 ? 8 : c);
        const object_set set = label_components(bits, c);
        // A turned picture must still be numbered in the raster order of the upright one.
        EXPECT_EQ(index_of(set), want)
            << s.w << "x" << s.h << " c" << c << " turned " << bits.turned;
        expect_extents(set, want);
      }
  // Without a turned picture among the shapes, the loop would pass without having tried that path.
  EXPECT_GT(turned, 0);
}

TEST(ObjectLabels, ExtentsOfComponents) {
  const std::vector<uint8_t> bytes = picture({
      "##....",
      "##..#.",
      "....##",
  });
  // Under 4 the square and the three pixels at the right stay apart; the square comes first as its
  // first pixel does in raster order.
  const object_set set = label_components({bytes.data(), 6, 3, 1}, 0, 4);
  ASSERT_EQ(set.objects.size(), 2u);
  const object_extent& a = set.objects[0];
  EXPECT_EQ(a.label, 1u);
  EXPECT_EQ(a.pixels, 4);
  EXPECT_EQ(a.first[0], 0);
  // The last coordinate is inclusive: columns 0 and 1 give 1, not 2.
  EXPECT_EQ(a.last[0], 1);
  EXPECT_EQ(a.last[1], 1);
  EXPECT_DOUBLE_EQ(a.centroid[0], 0.5);
  EXPECT_DOUBLE_EQ(a.centroid[1], 0.5);
  const object_extent& b = set.objects[1];
  EXPECT_EQ(b.label, 2u);
  EXPECT_EQ(b.pixels, 3);
  EXPECT_EQ(b.first[0], 4);
  EXPECT_EQ(b.first[1], 1);
  EXPECT_EQ(b.last[0], 5);
  EXPECT_EQ(b.last[1], 2);
  // The pixels are (4, 1), (4, 2) and (5, 2), so x sums to 13 and y to 5 over 3 pixels.
  EXPECT_DOUBLE_EQ(b.centroid[0], 13.0 / 3);
  EXPECT_DOUBLE_EQ(b.centroid[1], 5.0 / 3);
  // A picture is a volume of depth 1, so its z range is 0 to 0.
  EXPECT_EQ(b.first[2], 0);
  EXPECT_EQ(b.last[2], 0);
}

// Labels of every width: the distinct nonzero values ascending, touching
// or apart, one object each however many pieces it has.
template <class T>
void check_values(const std::vector<T>& values, int64_t w, int64_t h) {
  // The element size tells label_values which width to read.
  const object_set set =
      label_values(values.data(), sizeof(T), w, h, 1);
  // Zero is background and is no object, so it is kept out of the expected labels.
  std::vector<T> distinct;
  for (T v : values)
    if (v)
      distinct.push_back(v);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()),
                 distinct.end());
  ASSERT_EQ(set.objects.size(), distinct.size());
  const block<uint32_t> index = object_index(set);
  for (size_t k = 0; k < distinct.size(); ++k) {
    EXPECT_EQ(set.objects[k].label, distinct[k]);
    int64_t pixels = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      const bool mine = values[i] == distinct[k];
      // Checked at every element, so an index that reaches beyond its value's pixels fails as well
      // as one that misses some.
      EXPECT_EQ(index[i] == k + 1, mine);
      pixels += mine;
    }
    EXPECT_EQ(set.objects[k].pixels, pixels);
  }
  expect_extents(set, {index.data(), index.data() + index.size()});
}

TEST(ObjectLabels, ValuesOfEveryWidthAreTheObjects) {
  std::mt19937 bits(7);
  for (int64_t n : {1, 5, 40}) {
    std::vector<uint8_t> a(24 * 17);
    std::vector<uint16_t> b(a.size());
    std::vector<uint32_t> c(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      // Draws from 0 to n, so about half the elements are background at n = 1 and few at n = 40.
      const uint32_t v = bits() % (n + 1);
      // The factors spread the labels over each width without overflow: at v = 40 they give 240,
      // 64040 and 4000000280. Distinct v stay distinct and 0 stays 0.
      a[i] = static_cast<uint8_t>(v * 6);
      b[i] = static_cast<uint16_t>(v * 1601);
      c[i] = v * 100000007u;
    }
    check_values(a, 24, 17);
    check_values(b, 24, 17);
    check_values(c, 24, 17);
  }
  // The largest 32-bit label comes before 1 in the array but must be the second object, with two
  // pixels.
  const std::vector<uint32_t> extremes = {0, 0xffffffffu, 1, 0xffffffffu};
  check_values(extremes, 2, 2);
  // An array of background alone must give no objects.
  const std::vector<uint16_t> none = {0, 0, 0};
  check_values(none, 3, 1);
}

}  // namespace
