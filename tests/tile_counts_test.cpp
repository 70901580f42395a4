// The partial counts of tiles: each tile's counts at every position
// against boxes owned one by one, and the tiles of random tilings of
// random masks merged against the whole picture's table.
#include "tiles/tile_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "grid/grid_origins.h"
#include "grid/lacunarity.h"
#include "grid/side_table.h"
#include "test_support.h"
#include "tiles/partial_merge.h"

namespace {

// The bits of tile g's region in mask, halo the largest side - 1.
foreground_bits region_of(const image* mask, const tile_geometry& g,
                          int64_t halo) {
  // The region starts at the tile's own corner and reaches right and down past it. The copy below
  // relies on both sizes stopping at the picture's edges, since it reads w samples from column g.x
  // of each row.
  const int64_t w = region_width(g, halo), h = region_height(g, halo);
  std::vector<uint8_t> bytes(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < h; ++y)
    std::copy_n(mask->pixels + (g.y + y) * mask->width + g.x, w,
                bytes.data() + y * w);
  // The copied rows lie end to end with a stride of w, so the bits are packed for the region alone
  // and know nothing of the picture around it.
  return pack_foreground(bytes.data(), w, h);
}

// The occupied boxes of side s, boundaries at the columns = tx and the
// rows = ty (mod s), whose corner cut to the picture lies in tile g.
int64_t owned_boxes(const image* mask, const tile_geometry& g, int64_t s,
                    int64_t tx, int64_t ty) {
  int64_t n = 0;
  // Starting one box before the offset takes in the box that the top edge cuts: with s = 5 and ty
  // = 2 the first box covers rows -3 to 1. With ty = 0 it covers -5 to -1, has no pixels inside,
  // and adds nothing.
  for (int64_t by = ty % s - s; by < mask->height; by += s)
    for (int64_t bx = tx % s - s; bx < mask->width; bx += s) {
      // A box hanging over the top or left edge is owned through its first pixel inside the
      // picture. As the tile's ranges are half open, exactly one tile of a tiling owns a given
      // box.
      const int64_t x0 = std::max<int64_t>(bx, 0), y0 = std::max<int64_t>(by, 0);
      if (x0 >= mask->width || y0 >= mask->height || x0 < g.x ||
          x0 >= g.x + g.tile_width || y0 < g.y || y0 >= g.y + g.tile_height)
        continue;
      bool any = false;
      // The scan is bounded by the picture and not by the tile, because an owner answers for the
      // whole box. This is why a tile needs a halo of s - 1 pixels. A sample of 0 is the
      // foreground.
      for (int64_t y = y0; y < std::min(by + s, mask->height) && !any; ++y)
        for (int64_t x = x0; x < std::min(bx + s, mask->width) && !any; ++x)
          any = mask->pixels[y * mask->width + x] == 0;
      n += any;
    }
  return n;
}

std::vector<tile_geometry> tiling(int64_t w, int64_t h,
                                  const std::vector<int64_t>& xs,
                                  const std::vector<int64_t>& ys) {
  std::vector<tile_geometry> out;
  // Neighbouring cuts bound a tile, so the cuts must ascend from 0 to the full extent. The cuts 0,
  // 10, 29, 37 give widths 10, 19 and 8.
  for (size_t j = 0; j + 1 < ys.size(); ++j)
    for (size_t i = 0; i + 1 < xs.size(); ++i)
      out.push_back({w, h, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]});
  return out;
}

// Cuts 0 .. extent at cuts random places.
std::vector<int64_t> random_cuts(int64_t extent, int cuts, std::mt19937& bits) {
  std::vector<int64_t> at = {0, extent};
  // Cuts fall on 1 .. extent - 1, strictly inside. An extent of 1 has no such place and would make
  // the modulus zero.
  for (int k = 0; k < cuts && extent > 1; ++k)
    at.push_back(1 + static_cast<int64_t>(bits() % (extent - 1)));
  std::sort(at.begin(), at.end());
  // A repeated cut would make a tile of no width, which geometry_refusal turns down, so there can
  // be fewer tiles than asked for.
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

std::string merged_text(const image* mask, const std::vector<tile_geometry>& tiles,
                        const partial_request& r, int32_t workers = 1) {
  partial_merge m;
  for (const tile_geometry& g : tiles) {
    // The sides ascend, so the last one sets the halo that all the sides of this tile share.
    const tile_partial p =
        count_tile(region_of(mask, g, r.sides.back() - 1), g, r, workers);
    // An empty string means success. EXPECT is used because gtest's ASSERT macros cannot return
    // from a function that has a value.
    EXPECT_EQ(m.add(p, "tile"), "");
  }
  merged_counts out;
  EXPECT_EQ(m.finish(&out), "");
  return merged_table_text(out);
}

std::string whole_text(const image* mask, const partial_request& r) {
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  std::vector<side_count> counts;
  // Each side is counted in a call of its own, since side_layout may choose a different layout for
  // each side of one request.
  for (const int64_t s : r.sides)
    counts.push_back(count_sides(bits, {s},
                                 side_layout(r, s, mask->width, mask->height),
                                 1)[0]);
  const std::vector<double> lambda = lacunarity(bits, r.sides, 1);
  // The table borrows lambda through a pointer, and a null pointer stands for a request without
  // lacunarity.
  return side_table_text(counts, has_spread(r.layout),
                         r.lacunarity ? &lambda : nullptr);
}

TEST(TileCounts, EveryPositionCountsTheBoxesTheTileOwns) {
  const image_ptr mask = random_mask(37, 23, 0.08, 5u);
  const std::vector<int64_t> sides = {1, 2, 3, 5, 8, 30};
  // The cuts give nine tiles, among them a row only one pixel high, and side 30 is taller than the
  // whole picture. Most boxes of the larger sides therefore reach out of their tile.
  for (const tile_geometry& g :
       tiling(37, 23, {0, 10, 29, 37}, {0, 1, 17, 23})) {
    const partial_request r{sides, {grid_kind::all, 1}, 1024, false};
    // The halo of 29 is the largest side, 30, less one.
    const tile_partial p = count_tile(region_of(mask.get(), g, 29), g, r, 1);
    for (const side_partial& s : p.sides) {
      const axis_origins xs = origins_of(s.side, 37, s.layout, 0);
      const axis_origins ys = origins_of(s.side, 23, s.layout, 0);
      for (int64_t j = 0; j < s.rows; ++j)
        for (int64_t i = 0; i < s.columns; ++i)
          ASSERT_EQ(s.counts[j * s.columns + i],
                    owned_boxes(mask.get(), g, s.side, xs.slot_at(i),
                                ys.slot_at(j)))
              << "side " << s.side << " tile " << g.x << "," << g.y
              << " slots " << xs.slot_at(i) << "," << ys.slot_at(j);
    }
  }
}

TEST(TileCounts, RandomTilingsOfRandomMasksMergeIntoTheWholeTable) {
  struct shape_case {
    int64_t w, h;
    double density;
  };
  // The shapes run from one full pixel to an empty mask, and side 300 is larger than any of them.
  const shape_case shapes[] = {{1, 1, 1.0}, {5, 3, 0.4},   {70, 9, 0.05},
                               {130, 67, 0.02}, {9, 130, 0.1}, {200, 200, 0.0},
                               {64, 128, 0.5}};
  const grid_layout layouts[] = {
      {grid_kind::all, 1}, {grid_kind::corner, 1}, {grid_kind::lattice, 3}};
  std::mt19937 bits(23);
  for (const shape_case& c : shapes)
    for (const grid_layout& layout : layouts)
      for (const int64_t most : {int64_t{1024}, int64_t{4}})
        for (int round = 0; round < 3; ++round) {
          const image_ptr mask = random_mask(c.w, c.h, c.density, bits);
          const partial_request r{{1, 2, 3, 4, 7, 16, 64, 100, 300},
                                  layout, most, true};
          // Round 0 cuts the width once and the height not at all, so it has at most two tiles;
          // round 2 has up to 4 x 3 = 12.
          const std::vector<tile_geometry> tiles =
              tiling(c.w, c.h, random_cuts(c.w, round + 1, bits),
                     random_cuts(c.h, round, bits));
          std::string want = whole_text(mask.get(), r);
          std::string got = merged_text(mask.get(), tiles, r, 1 + round);
          // The merged text may open with a note on the sides that took the lattice. whole_text
          // builds only the table, so that one line is dropped before comparing.
          if (got.rfind("# ", 0) == 0)
            got.erase(0, got.find('\n') + 1);
          EXPECT_EQ(got, want) << c.w << "x" << c.h << " grid " << int(layout.kind)
                               << " tiles " << tiles.size();
        }
}

// Each tile may reach its fewest boxes at a different position. If two tiles count 3, 5 and 5, 3
// over two positions, their minima add to 6, yet both positions total 8. Tiles must therefore be
// added position by position before the minimum is taken.
TEST(TileCounts, TheSumOfTheTilesFewestIsNotTheWholesFewest) {
  const image_ptr mask = random_mask(64, 64, 0.03, 9u);
  const partial_request r{{8}, {grid_kind::all, 1}, 1024, false};
  const std::vector<tile_geometry> tiles = tiling(64, 64, {0, 32, 64}, {0, 32, 64});
  int64_t naive = 0;
  for (const tile_geometry& g : tiles) {
    const tile_partial p = count_tile(region_of(mask.get(), g, 7), g, r, 1);
    naive += *std::min_element(p.sides[0].counts.begin(), p.sides[0].counts.end());
  }
  const foreground_bits bits = pack_foreground(mask->pixels, 64, 64);
  const int64_t whole = count_sides(bits, {8}, r.layout, 1)[0].count;
  // The strict inequality depends on this mask: another seed or density could make the two numbers
  // equal.
  EXPECT_LT(naive, whole);
  EXPECT_EQ(merged_text(mask.get(), tiles, r), whole_text(mask.get(), r));
}

TEST(TileCounts, BoundedSidesTakeTheLatticeAndSaySo) {
  const image_ptr mask = random_mask(40, 40, 0.1, 3u);
  const partial_request r{{2, 8, 32}, {grid_kind::all, 1}, 4, false};
  EXPECT_EQ(side_layout(r, 2, 40, 40).kind, grid_kind::all);
  EXPECT_EQ(side_layout(r, 8, 40, 40).kind, grid_kind::lattice);
  const std::string got = merged_text(mask.get(), tiling(40, 40, {0, 40}, {0, 40}), r);
  // Without a newline, find gives npos, npos + 1 wraps to 0, and the empty text fails the
  // comparison.
  EXPECT_EQ(got.substr(0, got.find('\n') + 1),
            "# positions on lattice:4 at sides 8 32\n");
}

// Refused are the shape grid, an empty list of sides, descending sides and a bound of zero; an
// empty answer means accepted. For geometry, 5 + 6 passes the picture's width of 10, while 5 + 5
// ends exactly on the edge and is allowed.
TEST(TileCounts, RequestsThatCannotBeTiledAreRefused) {
  EXPECT_NE(request_refusal({{1}, {grid_kind::shape, 1}, 8, false}), "");
  EXPECT_NE(request_refusal({{}, {grid_kind::all, 1}, 8, false}), "");
  EXPECT_NE(request_refusal({{2, 1}, {grid_kind::all, 1}, 8, false}), "");
  EXPECT_NE(request_refusal({{1}, {grid_kind::all, 1}, 0, false}), "");
  EXPECT_EQ(request_refusal({{1, 2}, {grid_kind::all, 1}, 8, false}), "");
  EXPECT_NE(geometry_refusal({10, 10, 5, 5, 6, 1}), "");
  EXPECT_NE(geometry_refusal({10, 10, 0, 0, 0, 1}), "");
  EXPECT_EQ(geometry_refusal({10, 10, 5, 5, 5, 5}), "");
}

}  // namespace
