// Box counts at any side: every layout checked against a count made one
// pixel and one grid origin at a time, on masks drawn as text, on random
// masks across word boundaries, and against the pyramid's own counts.
#include "grid/grid_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "grid/foreground_bits.h"
#include "levels/pyramid.h"
#include "test_support.h"

namespace {

using text = std::vector<std::string>;

side_count one_grid(const image* mask, int64_t s, int64_t x0, int64_t y0) {
  return over_origins(mask, s, {{x0, y0}});
}

void expect_same(const side_count& got, const side_count& want) {
  EXPECT_EQ(got.side, want.side);
  EXPECT_EQ(got.count, want.count) << "side " << want.side;
  EXPECT_DOUBLE_EQ(got.mean, want.mean) << "side " << want.side;
  EXPECT_DOUBLE_EQ(got.sd, want.sd) << "side " << want.side;
}

// The counts by rows, where they fit, checked against the counts of every
// side by row offsets from the picture-sized tables: the two ways must
// agree bit for bit.
std::vector<side_count> counted(const image* mask,
                                const std::vector<int64_t>& sides,
                                grid_layout layout, int32_t workers = 1) {
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  const std::vector<side_count> by_rows =
      count_sides(bits, sides, layout, workers);
  const std::vector<side_count> by_offsets =
      count_sides(bits, sides, layout, workers, nullptr, 1);
  for (size_t k = 0; k < sides.size(); ++k) {
    EXPECT_EQ(by_rows[k].count, by_offsets[k].count) << sides[k];
    EXPECT_EQ(by_rows[k].mean, by_offsets[k].mean) << sides[k];
    EXPECT_EQ(by_rows[k].sd, by_offsets[k].sd) << sides[k];
  }
  return by_rows;
}

// The masks the brute-force cases run on, by name.
image_ptr mask_named(const std::string& name) {
  if (name == "dot")
    return mask_from_text({"F"});
  if (name == "empty")
    return mask_from_text({"....", "...."});
  if (name == "column")
    return mask_from_text({".F.", ".F.", ".F.", ".F.", ".F."});
  if (name == "corners")
    return mask_from_text({"F.....F", ".......", "F.....F"});
  if (name == "cross")
    return mask_from_text({"...F...", "...F...", "FFFFFFF", "...F...",
                           "...F..."});
  if (name == "gaps")
    return mask_from_text({"FF.F..F...F....F", "................",
                           "F..............F", ".FFFFF....FFFF.."});
  if (name == "full")
    return mask_from_text({"FFFFF", "FFFFF", "FFFFF"});
  if (name == "random_13x10")
    return random_mask(13, 10, 0.3, 1);
  if (name == "random_64x3")
    return random_mask(64, 3, 0.2, 2);
  if (name == "random_70x9")
    return random_mask(70, 9, 0.05, 3);
  if (name == "random_3x40")
    return random_mask(3, 40, 0.4, 4);
  if (name == "random_130x5")
    return random_mask(130, 5, 0.5, 5);
  if (name == "dense_129x4")
    return random_mask(129, 4, 0.97, 6);
  // Taller than wide, so packed turned: columns of more than a word.
  if (name == "random_5x130")
    return random_mask(5, 130, 0.5, 7);
  if (name == "random_9x70")
    return random_mask(9, 70, 0.05, 8);
  ADD_FAILURE() << "no mask " << name;
  return mask_from_text({"F"});
}

const char* const brute_masks[] = {
    "dot",          "empty",        "column",      "corners",
    "cross",        "gaps",         "full",        "random_13x10",
    "random_64x3",  "random_70x9",  "random_3x40", "random_130x5",
    "dense_129x4",  "random_5x130", "random_9x70",
};

// Sides from 1 to beyond the picture's larger side, where origins fold;
// on the wider masks every side up to 24, then those about a word and
// about the picture's extent.
std::vector<int64_t> sides_for(const image* mask, int64_t beyond) {
  const int64_t extent = std::max(mask->width, mask->height);
  std::set<int64_t> sides;
  for (int64_t s = 1; s <= std::min<int64_t>(extent + beyond, 24); ++s)
    sides.insert(s);
  for (int64_t s : {int64_t{63}, int64_t{64}, int64_t{65}, extent - 1, extent,
                    extent + 1, extent + beyond})
    if (s >= 1 && s <= extent + beyond)
      sides.insert(s);
  return {sides.begin(), sides.end()};
}

class BruteForce : public ::testing::TestWithParam<const char*> {};

TEST_P(BruteForce, EveryOriginMatchesCountingOneByOne) {
  image_ptr mask = mask_named(GetParam());
  const std::vector<int64_t> sides = sides_for(mask.get(), 4);
  const std::vector<side_count> got = counted(mask.get(), sides, {});
  ASSERT_EQ(got.size(), sides.size());
  for (size_t k = 0; k < sides.size(); ++k) {
    const side_count want = brute_all(mask.get(), sides[k]);
    if (want.mean == 0)  // no foreground: 0 boxes wherever the grid lies
      expect_same(got[k], {.side = sides[k]});
    else
      expect_same(got[k], want);
  }
}

// Sides that double, whose windows of rows are doubled as they are read,
// in order, backwards (starting the windows over) and given twice.
TEST_P(BruteForce, DoublingSidesMatchCountingOneByOne) {
  image_ptr mask = mask_named(GetParam());
  const int64_t extent = std::max(mask->width, mask->height);
  std::vector<int64_t> sides;
  for (int64_t s = 1; s <= 2 * extent; s *= 2)
    sides.push_back(s);
  for (int64_t s = 3; s <= 2 * extent; s *= 2)
    sides.push_back(s);
  std::vector<int64_t> backwards(sides.rbegin(), sides.rend());
  backwards.push_back(sides[1]);
  for (const std::vector<int64_t>& list : {sides, backwards})
    for (grid_layout layout :
         {grid_layout{}, grid_layout{.kind = grid_kind::lattice,
                                     .lattice = 2 * extent}}) {
      const std::vector<side_count> got = counted(mask.get(), list, layout);
      for (size_t k = 0; k < list.size(); ++k) {
        const side_count want = brute_all(mask.get(), list[k]);
        expect_same(got[k], want.mean == 0 ? side_count{.side = list[k]}
                                           : want);
      }
    }
}

TEST_P(BruteForce, CornerIsTheGridAtTheOrigin) {
  image_ptr mask = mask_named(GetParam());
  const std::vector<int64_t> sides = sides_for(mask.get(), 2);
  const std::vector<side_count> got =
      counted(mask.get(), sides, {.kind = grid_kind::corner});
  for (size_t k = 0; k < sides.size(); ++k)
    expect_same(got[k], one_grid(mask.get(), sides[k], 0, 0));
}

TEST_P(BruteForce, LatticeTakesItsOriginsOnce) {
  image_ptr mask = mask_named(GetParam());
  const std::vector<int64_t> sides = sides_for(mask.get(), 3);
  for (int64_t k : {1, 2, 3, 5, 40}) {
    SCOPED_TRACE("lattice " + std::to_string(k));
    const std::vector<side_count> got =
        counted(mask.get(), sides, {.kind = grid_kind::lattice, .lattice = k});
    for (size_t j = 0; j < sides.size(); ++j) {
      const side_count want = brute_lattice(mask.get(), sides[j], k);
      expect_same(got[j], want.mean == 0 ? side_count{.side = sides[j]} : want);
    }
  }
}

TEST_P(BruteForce, ThreadsChangeNothing) {
  image_ptr mask = mask_named(GetParam());
  const std::vector<int64_t> sides = sides_for(mask.get(), 3);
  for (grid_layout layout :
       {grid_layout{}, grid_layout{.kind = grid_kind::corner},
        grid_layout{.kind = grid_kind::shape},
        grid_layout{.kind = grid_kind::lattice, .lattice = 4}}) {
    const std::vector<side_count> one = counted(mask.get(), sides, layout, 1);
    for (int32_t workers : {2, 3, 7, 64}) {
      const std::vector<side_count> many =
          counted(mask.get(), sides, layout, workers);
      for (size_t k = 0; k < sides.size(); ++k) {
        EXPECT_EQ(many[k].count, one[k].count);
        EXPECT_EQ(many[k].mean, one[k].mean);
        EXPECT_EQ(many[k].sd, one[k].sd);
      }
    }
  }
}

// Masks large enough to be shared out among threads: the same counts and
// the same sums, bit for bit, on any number of them.
TEST(GridCount, ThreadsShareLargeMasksExactly) {
  image_ptr mask = random_mask(2048, 1500, 0.02, 11);
  const std::vector<int64_t> sides = {1, 5, 64, 700, 1024, 2048, 5000};
  for (grid_layout layout :
       {grid_layout{}, grid_layout{.kind = grid_kind::lattice, .lattice = 9}}) {
    const std::vector<side_count> one = counted(mask.get(), sides, layout, 1);
    for (int32_t workers : {2, 5, 16}) {
      const std::vector<side_count> many =
          counted(mask.get(), sides, layout, workers);
      for (size_t k = 0; k < sides.size(); ++k) {
        EXPECT_EQ(many[k].count, one[k].count) << sides[k];
        EXPECT_EQ(many[k].mean, one[k].mean) << sides[k];
        EXPECT_EQ(many[k].sd, one[k].sd) << sides[k];
      }
    }
  }
}

// A mask whose blocks of rows are shared out among threads by rows, at
// sides whose blocks and bands end anywhere against the bottom: the same
// counts and sums, bit for bit, on any number of threads and either way.
TEST(GridCount, ThreadsShareRowsExactly) {
  image_ptr mask = random_mask(4100, 4001, 0.001, 12);
  const std::vector<int64_t> sides = {1, 2, 3, 7, 64, 100, 2000, 4000, 4001};
  for (grid_layout layout :
       {grid_layout{}, grid_layout{.kind = grid_kind::shape},
        grid_layout{.kind = grid_kind::lattice, .lattice = 3}}) {
    const std::vector<side_count> one = counted(mask.get(), sides, layout, 1);
    for (int32_t workers : {2, 5}) {
      const std::vector<side_count> many =
          counted(mask.get(), sides, layout, workers);
      for (size_t k = 0; k < sides.size(); ++k) {
        EXPECT_EQ(many[k].count, one[k].count) << sides[k];
        EXPECT_EQ(many[k].mean, one[k].mean) << sides[k];
        EXPECT_EQ(many[k].sd, one[k].sd) << sides[k];
      }
    }
  }
}

// Sides that double on bits large enough to be shared out among threads,
// walked down the rows and a class of rows at a time, or by blocks of
// rows and by row offsets, their windows doubled as they are read and the
// table taken in parts: the same counts and sums, bit for bit, as each
// side counted alone on one thread. Sparse dots and a few
// lines, set straight into the bits, keep it quick.
TEST(GridCount, DoubledWindowsAreEachSideAlone) {
  const int64_t w = 32768, h = 2048;
  foreground_bits bits = clear_foreground(w, h);
  ASSERT_FALSE(bits.turned);
  auto set = [&](int64_t x, int64_t y) {
    bits.bits[y * bits.words + x / 64] |= uint64_t{1} << (x % 64);
  };
  std::mt19937 random(41);
  for (int k = 0; k < 20000; ++k)
    set(random() % w, random() % h);
  for (int64_t x = 100; x < 30000; ++x)
    set(x, 700 + x % 3);
  for (int64_t y = 0; y < h; ++y)
    set(5000 + y / 7, y);
  for (int64_t start : {1, 3}) {
    std::vector<int64_t> sides;
    for (int64_t s = start; s <= h; s *= 2)
      sides.push_back(s);
    std::vector<side_count> alone;
    for (int64_t s : sides)
      alone.push_back(count_sides(bits, {s}, {}, 1)[0]);
    for (int32_t workers : {2, 3, 5, 7, 15})
      for (uint64_t row_words : {uint64_t{0}, uint64_t{1}}) {
        const std::vector<side_count> got =
            count_sides(bits, sides, {}, workers, nullptr, row_words);
        for (size_t k = 0; k < sides.size(); ++k) {
          EXPECT_EQ(got[k].count, alone[k].count) << sides[k];
          EXPECT_EQ(got[k].mean, alone[k].mean) << sides[k];
          EXPECT_EQ(got[k].sd, alone[k].sd) << sides[k];
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(GridCount, BruteForce,
                         ::testing::ValuesIn(brute_masks),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A mask of w x h with the foreground of pattern drawn at (dx, dy).
image_ptr placed(const text& pattern, int64_t w, int64_t h, int64_t dx,
                 int64_t dy) {
  image_ptr m = image_new(w, h, 1);
  memset(m->pixels, 255, w * h);
  for (size_t y = 0; y < pattern.size(); ++y)
    for (size_t x = 0; x < pattern[y].size(); ++x)
      if (pattern[y][x] == 'F')
        m->pixels[(dy + y) * w + dx + x] = 0;
  return m;
}

// Moving the shape moves every grid origin with it: the set of counts over
// all origins, hence their minimum, mean and spread, stays the same.
TEST(GridCount, AllOriginsDoNotSeeWhereTheShapeLies) {
  const text shape = {"..FFF..F", ".F...FF.", "F.......", "F..FF...",
                      ".FF..F.F"};
  image_ptr near = placed(shape, 8, 5, 0, 0);
  const std::vector<int64_t> sides = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 50};
  const std::vector<side_count> want = counted(near.get(), sides, {});
  for (auto [dx, dy] : std::vector<std::pair<int64_t, int64_t>>{
           {1, 0}, {0, 1}, {3, 2}, {37, 21}, {64, 7}}) {
    SCOPED_TRACE(std::to_string(dx) + " x " + std::to_string(dy));
    image_ptr far = placed(shape, 8 + dx + 5, 5 + dy + 3, dx, dy);
    const std::vector<side_count> got = counted(far.get(), sides, {});
    for (size_t k = 0; k < sides.size(); ++k) {
      EXPECT_EQ(got[k].count, want[k].count) << "side " << sides[k];
      EXPECT_DOUBLE_EQ(got[k].mean, want[k].mean) << "side " << sides[k];
      EXPECT_DOUBLE_EQ(got[k].sd, want[k].sd) << "side " << sides[k];
    }
  }
}

// The corner grid at side 2^n is the pyramid's level n.
TEST(GridCount, CornerAtPowersOfTwoIsThePyramid) {
  for (const char* name : brute_masks) {
    SCOPED_TRACE(name);
    image_ptr mask = mask_named(name);
    scale_ptr list = build_scales(pad_square(mask.get()));
    count_boxes(list.get());
    const std::vector<int64_t> levels = level_counts(list.get());
    std::vector<int64_t> sides;
    for (size_t n = 0; n < levels.size(); ++n)
      sides.push_back(int64_t{1} << n);
    const std::vector<side_count> got =
        counted(mask.get(), sides, {.kind = grid_kind::corner}, 3);
    for (size_t n = 0; n < levels.size(); ++n)
      EXPECT_EQ(got[n].count, levels[n]) << "level " << n;
  }
}

// The shape grid starts at the bounding box's left column and top row.
struct shape_case {
  const char* name;
  text mask;
  int64_t side;
  int64_t count;
};

void PrintTo(const shape_case& c, std::ostream* os) { *os << c.name; }

class ShapeGrid : public ::testing::TestWithParam<shape_case> {};

TEST_P(ShapeGrid, CountsFromTheBoundingBox) {
  const shape_case& c = GetParam();
  image_ptr mask = mask_from_text(c.mask);
  const std::vector<side_count> got =
      counted(mask.get(), {c.side}, {.kind = grid_kind::shape});
  EXPECT_EQ(got[0].count, c.count);
  EXPECT_EQ(got[0].mean, static_cast<double>(c.count));
  EXPECT_EQ(got[0].sd, 0);
}

const shape_case shape_cases[] = {
    // A 2 x 2 block at (1, 1): the corner grid of side 2 cuts it into 4
    // boxes, the shape's grid holds it in 1.
    {"BlockOffTheCornerInOneBox", {"....", ".FF.", ".FF.", "...."}, 2, 1},
    // Three pixels in a row from column 2, side 3: one box from column 2.
    {"RowFromItsFirstPixel", {"..FFF.."}, 3, 1},
    // The same row, side 2: columns 2-3 and 4.
    {"RowCutAfterTwo", {"..FFF.."}, 2, 2},
    // Left column and top row come from different pixels: the box
    // origin is (1, 0) though no pixel lies there.
    {"OriginFromTwoPixels", {"..F.", ".F..", "...."}, 2, 1},
    {"OriginFromTwoPixelsSideOne", {"..F.", ".F..", "...."}, 1, 2},
    // An L of 5 x 4 at (2, 1), side 3: boxes from (2, 1): columns 2-4
    // and 5-6, rows 1-3 and 4: the L's arm along row 4 and column 2.
    {"LShape",
     {".......", "..F....", "..F....", "..F....", "..FFFFF"}, 3, 3},
    // A side larger than the shape: one box however far from the corner.
    {"LargeSideOneBox", {"......", "......", "...FF.", "...F.."}, 64, 1},
    {"EmptyHasNoBoxes", {"...", "..."}, 2, 0},
};

INSTANTIATE_TEST_SUITE_P(
    GridCount, ShapeGrid, ::testing::ValuesIn(shape_cases), case_name);

// Sides far past the picture: only the origins that split it count apart.
TEST(GridCount, HugeSideFoldsTheOriginsPastThePicture) {
  image_ptr mask = mask_from_text({"F....", ".....", "....F"});  // 5 x 3
  const int64_t s = max_grid_side;
  const std::vector<side_count> got = counted(mask.get(), {s}, {}, 2);
  // Two boxes unless the boundaries miss both (0, 5) and (0, 3): the
  // origins t_x in {0} or [5, s), t_y in {0} or [3, s).
  const long double n = static_cast<long double>(s) * s;
  const long double one = static_cast<long double>(s - 4) * (s - 2);
  const long double mean = (one + 2 * (n - one)) / n;
  EXPECT_EQ(got[0].count, 1);
  EXPECT_DOUBLE_EQ(got[0].mean, static_cast<double>(mean));
  const long double p = one / n;
  EXPECT_NEAR(got[0].sd, static_cast<double>(std::sqrt(p * (1 - p))), 1e-15);
}

// The mask turned over its diagonal: pixel (x, y) becomes (y, x).
image_ptr turned(const image* mask) {
  image_ptr t = image_new(mask->height, mask->width, 1);
  for (int64_t y = 0; y < mask->height; ++y)
    for (int64_t x = 0; x < mask->width; ++x)
      t->pixels[x * mask->height + y] = mask->pixels[y * mask->width + x];
  return t;
}

// A mask much taller than wide is packed turned, and every layout counts
// it as it counts the same mask lying on its side, which is packed as it
// stands: the two axes are treated alike. The shape's bounding box starts
// away from both edges, so that the shape grid is not the corner grid.
TEST(GridCount, TurnedMasksCountAsTheyStand) {
  for (auto [w, h] : std::vector<std::pair<int64_t, int64_t>>{
           {1, 300}, {5, 130}, {40, 1000}, {65, 700}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    image_ptr tall = random_mask(w, h, 0.2, static_cast<uint32_t>(w));
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        if (y < 7 || (w > 2 && x == 0))
          tall->pixels[y * w + x] = 255;
    image_ptr lying = turned(tall.get());
    const foreground_bits a = pack_foreground(tall->pixels, w, h);
    const foreground_bits b = pack_foreground(lying->pixels, h, w);
    EXPECT_TRUE(a.turned);
    EXPECT_FALSE(b.turned);
    EXPECT_EQ(a.width, h);
    EXPECT_EQ(a.height, w);
    std::vector<int64_t> sides = {1, 2, 3, 4, 7, 63, 64, 65, 129};
    for (int64_t s : {w - 1, w, w + 1, h - 1, h, h + 1, 4 * h})
      if (s >= 1)
        sides.push_back(s);
    for (grid_layout layout :
         {grid_layout{}, grid_layout{.kind = grid_kind::corner},
          grid_layout{.kind = grid_kind::shape},
          grid_layout{.kind = grid_kind::lattice, .lattice = 5}}) {
      const std::vector<side_count> got = count_sides(a, sides, layout, 3);
      const std::vector<side_count> want = count_sides(b, sides, layout, 1);
      for (size_t k = 0; k < sides.size(); ++k)
        expect_same(got[k], want[k]);
    }
    // Against the grids themselves, pixel by pixel, on the mask as drawn.
    const std::vector<side_count> corner =
        count_sides(a, {3, 8}, {.kind = grid_kind::corner}, 1);
    expect_same(corner[0], one_grid(tall.get(), 3, 0, 0));
    expect_same(corner[1], one_grid(tall.get(), 8, 0, 0));
    int64_t x0 = w, y0 = h;
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        if (tall->pixels[y * w + x] == 0) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
        }
    ASSERT_GE(y0, 7);
    const std::vector<side_count> shape =
        count_sides(a, {3, 8}, {.kind = grid_kind::shape}, 1);
    expect_same(shape[0], one_grid(tall.get(), 3, x0, y0));
    expect_same(shape[1], one_grid(tall.get(), 8, x0, y0));
  }
}

TEST(GridCount, PackedTurnedBitsAreTheMaskTurned) {
  image_ptr mask = random_mask(3, 131, 0.5, 9);
  const foreground_bits zero = pack_foreground(mask->pixels, 3, 131);
  const foreground_bits nonzero = pack_nonzero(mask->pixels, 3, 131);
  for (const foreground_bits* bits : {&zero, &nonzero}) {
    EXPECT_TRUE(bits->turned);
    EXPECT_EQ(bits->width, 131);
    EXPECT_EQ(bits->height, 3);
    EXPECT_EQ(bits->words, 3);
  }
  for (int64_t y = 0; y < 3; ++y)
    for (int64_t x = 0; x < 192; ++x) {
      const bool in = x < 131;
      const bool fg = in && mask->pixels[x * 3 + y] == 0;
      EXPECT_EQ((zero.row(y)[x / 64] >> (x % 64)) & 1, fg) << x << ", " << y;
      EXPECT_EQ((nonzero.row(y)[x / 64] >> (x % 64)) & 1, in && !fg)
          << x << ", " << y;
    }
}

TEST(GridCount, PackedBitsAreTheMask) {
  image_ptr mask = random_mask(131, 3, 0.5, 9);
  // The same bytes read both ways: 0 as foreground (the family's masks)
  // and nonzero as foreground (numpy's arrays), with values other than 255.
  std::vector<uint8_t> bytes(mask->pixels, mask->pixels + 131 * 3);
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i])
      bytes[i] = static_cast<uint8_t>(1 + i % 255);
  const foreground_bits zero = pack_foreground(bytes.data(), 131, 3);
  const foreground_bits nonzero = pack_nonzero(bytes.data(), 131, 3);
  EXPECT_EQ(zero.words, 3);
  EXPECT_EQ(nonzero.words, 3);
  for (int64_t y = 0; y < 3; ++y)
    for (int64_t x = 0; x < 192; ++x) {
      const bool in = x < 131;
      const bool fg = in && bytes[y * 131 + x] == 0;
      EXPECT_EQ((zero.row(y)[x / 64] >> (x % 64)) & 1, fg) << x << ", " << y;
      EXPECT_EQ((nonzero.row(y)[x / 64] >> (x % 64)) & 1, in && !fg)
          << x << ", " << y;
    }
}

}  // namespace
