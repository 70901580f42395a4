// The counts of a picture put a row at a time, band by band, against the
// whole picture's table: bands of every height about the halo, pictures
// whose height is no multiple of the band, every grid that bands take.
#include "tiles/band_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "grid/side_table.h"
#include "test_support.h"

namespace {

// The table the whole picture's run prints for mask.
std::string whole_table(const image* mask, const partial_request& r) {
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  const std::vector<side_count> counts = count_sides(bits, r.sides, r.layout, 2);
  std::vector<double> lambda;
  if (r.lacunarity)
    lambda = lacunarity(bits, r.sides, 2);
  return side_table_text(counts, has_spread(r.layout),
                         r.lacunarity ? &lambda : nullptr);
}

// The table of mask put row by row into bands of band_rows rows.
std::string banded_table(const image* mask, const partial_request& r,
                         int64_t band_rows, int32_t workers) {
  band_counts bands(mask->width, mask->height, r, workers, band_rows);
  std::vector<uint8_t> fg(static_cast<size_t>(mask->width));
  for (int64_t y = 0; y < mask->height; ++y) {
    for (int64_t x = 0; x < mask->width; ++x)
      fg[static_cast<size_t>(x)] = mask->pixels[y * mask->width + x] == 0;
    pack_nonzero_row(fg.data(), mask->width, bands.next_row());
  }
  return merged_table_text(bands.finish());
}

TEST(BandCounts, EveryBandHeightGivesTheWholeTable) {
  struct picture_case {
    int64_t width, height;
    double density;
  } pictures[] = {{70, 53, 0.05}, {130, 97, 0.3}, {5, 200, 0.5}, {64, 1, 0.5},
                  {200, 40, 0.0}};
  const std::vector<grid_layout> layouts = {{grid_kind::corner, 1},
                                            {grid_kind::all, 1},
                                            {grid_kind::lattice, 3}};
  const std::vector<int64_t> sides = {1, 2, 3, 5, 8, 13};
  uint32_t seed = 1;
  for (const picture_case& p : pictures) {
    const image_ptr mask = random_mask(p.width, p.height, p.density, seed++);
    for (const grid_layout& layout : layouts)
      for (const bool lacunarity : {false, true}) {
        partial_request r;
        r.sides = sides;
        r.layout = layout;
        r.lacunarity = lacunarity;
        const std::string want = whole_table(mask.get(), r);
        // Bands thinner than the halo, about it, and past the picture.
        for (const int64_t band : {1, 4, 12, 13, 31, 1000})
          EXPECT_EQ(banded_table(mask.get(), r, band, 1 + band % 3), want)
              << p.width << "x" << p.height << " band " << band;
      }
  }
}

TEST(BandCounts, TheDefaultBandHoldsFourHalosOrAThousandRows) {
  partial_request r;
  r.sides = {1, 2, 4, 512};
  band_counts small(100, 5000, r, 1);
  EXPECT_EQ(small.rows_held(), 4 * 511 + 511);
  EXPECT_EQ(rows_held(r, 0, 5000), 4 * 511 + 511);
  EXPECT_EQ(rows_held(r, 7, 5000), 7 + 511);
  r.sides = {1, 2};
  band_counts low(100, 300, r, 1);
  EXPECT_EQ(low.rows_held(), 300);
  EXPECT_EQ(rows_held(r, 0, 300), 300);
}

TEST(BandCounts, SidesOfMorePositionsThanABandHoldsAreRefused) {
  partial_request r;
  r.sides = {1, 1024, 1025};
  EXPECT_EQ(band_refusal(r, 2000, 2000),
            "side 1025 takes more than 1024 grid positions a row, more than "
            "a band's counts hold");
  // Past the picture a side takes no more positions than the picture's.
  EXPECT_EQ(band_refusal(r, 1000, 1000), "");
  r.layout = {grid_kind::lattice, 8};
  EXPECT_EQ(band_refusal(r, 2000, 2000), "");
  r.layout = {grid_kind::corner, 1};
  EXPECT_EQ(band_refusal(r, 2000, 2000), "");
  r.layout = {grid_kind::shape, 1};
  EXPECT_NE(band_refusal(r, 2000, 2000), "");
}

}  // namespace
