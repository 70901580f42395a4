// The counts of one tile of a picture, made so that the tiles' counts add
// up to the whole picture's exactly: the partial counts that a picture
// too large for one run is counted in, tile by tile, and merged
// (partial_merge.h).
//
// A tile is a rectangle of the whole picture, given by its origin and
// size; the tiles of a picture cover it without overlapping. For a side s
// and a grid position (grid_count.h), every box of the whole picture, cut
// to the picture, belongs to the tile that holds its cut top-left corner.
// A tile counts the occupied boxes it owns at every position its layout
// takes, so the whole picture's count at a position is the sum of the
// tiles' counts at that position, and the fewest, the mean and the sd
// over positions follow from those sums. The tiles' own fewest do not
// add up to the whole's: the fewest of a sum is not the sum of the
// fewest.
//
// Likewise a gliding box (lacunarity.h) belongs to the tile holding its
// top-left pixel, and the sums of M and M^2 add up.
//
// A box the tile owns reaches at most s - 1 pixels past the tile to the
// right and below, so a tile is counted from its region: the tile and a
// halo of (the largest side - 1) pixels right and below it, cut to the
// picture.
//
// The positions of a side are at most positions_most along each axis, so
// a side's counts take at most positions_most^2 integers: a side whose
// layout would take more takes lattice:positions_most instead, and its
// merged counts are those of that lattice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "mass/box_masses.h"
#include "util/interrupt.h"
#include "util/wide_sum.h"

// Where a tile lies in the whole picture.
struct tile_geometry {
  int64_t width = 0;   // of the whole picture
  int64_t height = 0;
  int64_t x = 0;       // the tile's left column and top row in it
  int64_t y = 0;
  int64_t tile_width = 0;
  int64_t tile_height = 0;
};

// "" when g is a tile of its picture: every size at least 1 and at most
// max_grid_side, the tile within the picture; otherwise what is wrong.
std::string geometry_refusal(const tile_geometry& g);

// The size of the region counted for tile g with a halo of halo pixels
// (the largest side - 1): the tile and halo columns and rows beyond it,
// cut to the picture.
int64_t region_width(const tile_geometry& g, int64_t halo);
int64_t region_height(const tile_geometry& g, int64_t halo);

// The most positions along an axis, and the finest lattice, a partial
// takes: 65536^2 counts of a side are 32 GiB already.
constexpr int64_t max_tile_positions = 65536;

// Whether a partial carries the box-mass histograms of the corner grid
// (tile_masses.h), and what a pixel weighs in them: 1 a foreground pixel,
// or its grey.
enum class tile_weights { none, binary, grey };

// What the tiles of a picture are all counted for; the partials of one
// picture must agree on it.
struct partial_request {
  std::vector<int64_t> sides;    // ascending, each 1 .. max_grid_side
  grid_layout layout;            // corner, all or lattice:K (not shape),
                                 // K up to max_tile_positions
  int64_t positions_most = 1024; // along each axis, 1 .. max_tile_positions
  bool lacunarity = false;       // also the gliding-box sums
  tile_weights masses = tile_weights::none;  // also the box-mass histograms
};

// The layout that side s of a whole picture of width by height takes
// under request r: r's layout, or lattice:r.positions_most when that
// would take more positions along an axis.
grid_layout side_layout(const partial_request& r, int64_t s, int64_t width,
                        int64_t height);

// One side of a tile's partial.
struct side_partial {
  int64_t side = 0;
  grid_layout layout;            // side_layout of the request
  int64_t columns = 0;           // the positions taken along x, along y:
  int64_t rows = 0;              // origins_of(side, width / height).taken()
  std::vector<int64_t> counts;   // rows * columns: the occupied boxes the
                                 // tile owns at position (column i, row j)
                                 // at j * columns + i, in the order of the
                                 // slots of origins_of
  wide_sum gliding_sum = 0;      // with lacunarity: M, M^2 summed over the
  wide_sum gliding_squares = 0;  // gliding boxes the tile owns
};

struct tile_partial {
  tile_geometry geometry;
  partial_request request;
  std::vector<side_partial> sides;  // in the order of request.sides
  std::vector<side_masses> masses;  // with request.masses: the histograms
                                    // of the boxes the tile owns, likewise
};

// "" when r can be counted in tiles; otherwise why not.
std::string request_refusal(const partial_request& r);

// The partial of tile g, counted from region: the bits of the region of g
// with a halo of the largest side - 1 (region_width by region_height,
// possibly turned), using up to workers threads; the counts do not depend
// on workers. The region's bands are the windows of rows that
// side_bands.h keeps, doubled from one side to the next as the whole
// picture's are. g and r must be valid (the refusals above ""). Throws
// std::bad_alloc when the tables (the windows, at most twice the region's
// bits, a row of counts a worker, the counts themselves) cannot be had,
// and stage_interrupted when stop is requested.
tile_partial count_tile(const foreground_bits& region, const tile_geometry& g,
                        const partial_request& r, int32_t workers,
                        interruption* stop = nullptr);
