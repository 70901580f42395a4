// The merge of partial counts: mismatched partials refused by name, and a
// large picture cut into 4 x 4 tiles merged into its whole table byte for
// byte.
#include "tiles/partial_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grid/lacunarity.h"
#include "grid/side_series.h"
#include "grid/side_table.h"
#include "test_support.h"
#include "tiles/tile_masses.h"

namespace {

// Cuts the tile out of the whole mask, row by row, with the halo of pixels to its right and below
// that boxes starting in the tile may reach. The copy checks no bounds, so the region's width and
// height have to end inside the picture.
foreground_bits region_bits(const std::vector<uint8_t>& mask, int64_t width,
                            const tile_geometry& g, int64_t halo) {
  const int64_t w = region_width(g, halo), h = region_height(g, halo);
  std::vector<uint8_t> bytes(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < h; ++y)
    std::copy_n(mask.data() + (g.y + y) * width + g.x, w, bytes.data() + y * w);
  return pack_foreground(bytes.data(), w, h);
}

tile_partial partial_of(const tile_geometry& g, const partial_request& r) {
  std::vector<uint8_t> mask(static_cast<size_t>(g.width * g.height), 255);
  mask[0] = 0;
  // A box that starts on the tile's last pixel reaches its side less one past it, hence the halo.
  // The sides must ascend and not be empty, since back() is taken for the largest.
  return count_tile(region_bits(mask, g.width, g, r.sides.back() - 1), g, r, 1);
}

TEST(PartialMerge, MismatchedPartialsAreRefusedByName) {
  const partial_request r{{1, 2}, {grid_kind::all, 1}, 1024, false};
  partial_merge m;
  ASSERT_EQ(m.add(partial_of({8, 8, 0, 0, 4, 8}, r), "a"), "");
  partial_request other_sides = r;
  other_sides.sides = {1, 4};
  partial_request other_grid = r;
  other_grid.layout = {grid_kind::corner, 1};
  partial_request with_lacunarity = r;
  with_lacunarity.lacunarity = true;
  EXPECT_EQ(m.add(partial_of({9, 8, 4, 0, 4, 8}, r), "b"),
            "b: a partial of a 9x8 picture, a of a 8x8 one");
  EXPECT_EQ(m.add(partial_of({8, 8, 4, 0, 4, 8}, other_sides), "b"),
            "b: other sides than a's");
  EXPECT_EQ(m.add(partial_of({8, 8, 4, 0, 4, 8}, other_grid), "b"),
            "b: the grid corner, a the grid all");
  EXPECT_EQ(m.add(partial_of({8, 8, 4, 0, 4, 8}, with_lacunarity), "b"),
            "b: with the lacunarity's sums, a without them");
  // This tile covers columns 3 to 6 and a's covers 0 to 3, so they share column 3 in rows 2 to 5.
  EXPECT_EQ(m.add(partial_of({8, 8, 3, 2, 4, 4}, r), "b"),
            "b: its tile 4x4 at 3,2 overlaps a's, 4x8 at 0,0");
  merged_counts out;
  // a's tile is 4 x 8 = 32 of the 64 pixels; the refused partials cover nothing.
  EXPECT_EQ(m.finish(&out),
            "tiles missing: 32 pixels of the 8x8 picture are in no partial");
  // The refused adds and the failed finish must have left m with a alone, still open: the right
  // half now fits and completes the picture.
  ASSERT_EQ(m.add(partial_of({8, 8, 4, 0, 4, 8}, r), "b"), "");
  EXPECT_EQ(m.finish(&out), "");
  EXPECT_EQ(partial_merge().finish(&out), "no partials to merge");
}

// Discs and lines, as a drawing: runs long and short across the tiles'
// edges.
// A half of a 2 x 1 picture, its one pixel of mass mass, with the
// histograms of sides 1 and 2 as a file might give them.
tile_partial half_with_mass(int64_t x, uint64_t mass) {
  tile_partial p;
  p.geometry = {2, 1, x, 0, 1, 1};
  p.request.sides = {1, 2};
  p.request.layout = {grid_kind::corner, 1};
  p.request.masses = tile_weights::grey;
  // The corner grid has one box of side 2 here, starting at x = 0. It belongs to the left half, so
  // the right half's histogram of side 2 stays empty.
  p.masses = {{1, {{mass, 1}}}, {2, {}}};
  if (x == 0)
    p.masses[1].counts = {{mass, 1}};
  counts_of_masses(&p);
  return p;
}

TEST(PartialMerge, HistogramsAddUpOrAreRefused) {
  partial_merge m;
  ASSERT_EQ(m.add(half_with_mass(0, 7), "a"), "");
  // Side 1 now sums to 7 + 5 = 12 and side 2 only to 7. add takes both halves; the mismatch is
  // reported by finish.
  ASSERT_EQ(m.add(half_with_mass(1, 5), "b"), "");
  merged_counts out;
  // Side 2's box of the left half missed the right half's pixel.
  EXPECT_EQ(m.finish(&out), "the masses of side 2 do not add up to side 1's");
  partial_merge heavy;
  ASSERT_EQ(heavy.add(half_with_mass(0, uint64_t{1} << 61), "a"), "");
  tile_partial b = half_with_mass(1, uint64_t{1} << 61);
  // 2^61 + 7 x 2^61 = 2^64, one more than 64 bits hold, though the mass and the number of boxes
  // are each within the file form's limit of 2^62 - 1.
  b.masses[0].counts[0].boxes = 7;
  EXPECT_EQ(heavy.add(b, "b"), "b: the masses sum past 64 bits");
  partial_merge plain;
  ASSERT_EQ(plain.add(partial_of({2, 1, 0, 0, 1, 1},
                                 {{1, 2}, {grid_kind::corner, 1}, 1024, false}),
                      "a"),
            "");
  EXPECT_EQ(plain.add(half_with_mass(1, 5), "b"),
            "b: with the histograms of grey masses, a without the masses' "
            "histograms");
}

std::vector<uint8_t> drawing(int64_t n) {
  std::vector<uint8_t> mask(static_cast<size_t>(n * n), 255);
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x) {
      // For n = 4096 the disc has radius n / 4 = 1024 about the point 1365, 2048.
      const int64_t dx = x - n / 3, dy = y - n / 2;
      const bool disc = dx * dx + dy * dy < n * n / 16;
      const bool line = (x * 7 + y * 3) % 997 < 3 || (x ^ y) % 1021 == 0;
      // Unequal rather than or: a line is 0 outside the disc and stays 255 where it crosses it, so
      // it shows in both.
      if (disc != line)
        mask[y * n + x] = 0;
    }
  return mask;
}

TEST(PartialMerge, SixteenTilesOfALargePictureMergeIntoItsTable) {
  const int64_t n = 4096;
  const std::vector<uint8_t> mask = drawing(n);
  const foreground_bits whole = pack_foreground(mask.data(), n, n);
  const std::vector<int64_t> sides = power_of_two_sides(1024);
  const std::vector<double> lambda = lacunarity(whole, sides, 8);
  for (const grid_layout layout :
       {grid_layout{grid_kind::corner, 1}, grid_layout{grid_kind::all, 1}}) {
    const partial_request r{sides, layout, 1024, true};
    partial_merge m;
    int64_t naive_fewest = 0;
    for (int64_t j = 0; j < 4; ++j)
      for (int64_t i = 0; i < 4; ++i) {
        const tile_geometry g{n, n, i * n / 4, j * n / 4, n / 4, n / 4};
        const tile_partial p =
            count_tile(region_bits(mask, n, g, 1023), g, r, 8);
        const std::vector<int64_t>& c = p.sides[5].counts;  // side 32
        // Adds up each tile's own fewest, which need not be the picture's: counts of {3, 5} and
        // {6, 2} at two positions give 3 + 2 = 5, while the positions sum to 9 and 7, the fewest
        // being 7. A right merge adds position by position before it takes the minimum.
        naive_fewest += *std::min_element(c.begin(), c.end());
        ASSERT_EQ(m.add(p, "tile"), "");
      }
    merged_counts out;
    ASSERT_EQ(m.finish(&out), "");
    const std::vector<side_count> counts = count_sides(whole, sides, layout, 8);
    EXPECT_EQ(merged_table_text(out),
              side_table_text(counts, has_spread(layout), &lambda));
    // The corner grid has a single position, so there the two ways of adding cannot differ.
    if (layout.kind == grid_kind::all) {
      EXPECT_LT(naive_fewest, counts[5].count);
    }
  }
}

}  // namespace

namespace {

TEST(PartialMerge, TilesCombinedIntoARectangleMergeAsTheTilesDo) {
  const partial_request r{{1, 2, 4}, {grid_kind::all, 1}, 1024, true};
  std::vector<uint8_t> mask(12 * 10, 255);
  for (size_t i = 0; i < mask.size(); i += 7)
    mask[i] = 0;
  auto part = [&](const tile_geometry& g) {
    return count_tile(region_bits(mask, 12, g, 3), g, r, 1);
  };
  partial_merge top;
  ASSERT_EQ(top.add(part({12, 10, 0, 0, 5, 4}), "a"), "");
  ASSERT_EQ(top.add(part({12, 10, 5, 0, 7, 4}), "b"), "");
  tile_partial row;
  // The tiles span 5 + 7 = 12 columns and 4 rows without a gap, so they become one partial, which
  // goes into a further merge like a counted one.
  ASSERT_EQ(top.combined(&row), "");
  EXPECT_EQ(row.geometry.tile_width, 12);
  EXPECT_EQ(row.geometry.tile_height, 4);
  partial_merge whole, direct;
  ASSERT_EQ(whole.add(row, "top"), "");
  ASSERT_EQ(whole.add(part({12, 10, 0, 4, 12, 6}), "c"), "");
  ASSERT_EQ(direct.add(part({12, 10, 0, 0, 12, 10}), "all"), "");
  merged_counts a, b;
  ASSERT_EQ(whole.finish(&a), "");
  ASSERT_EQ(direct.finish(&b), "");
  EXPECT_EQ(merged_table_text(a), merged_table_text(b));

  partial_merge corner;
  ASSERT_EQ(corner.add(part({12, 10, 0, 0, 5, 4}), "a"), "");
  // The rectangle around these two is the whole picture of 12 x 10 = 120 pixels, of which they
  // hold only 20 + 42 = 62.
  ASSERT_EQ(corner.add(part({12, 10, 5, 4, 7, 6}), "d"), "");
  tile_partial none;
  EXPECT_EQ(corner.combined(&none),
            "the tiles do not make a rectangle: 12x10 at 0,0 holds pixels of "
            "no partial");
}

}  // namespace
