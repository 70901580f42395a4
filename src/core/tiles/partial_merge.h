// The merge of the partial counts of a picture's tiles (tile_counts.h)
// into the whole picture's counts: the sum of the tiles' counts at every
// position, and from those sums the fewest, the mean and the sd over the
// positions, exactly as the whole picture counted in one run gives them;
// the lacunarity from the summed gliding sums likewise.
//
// The partials must be of one picture and one request, and their tiles
// must cover the picture once: partials of another picture's size, other
// sides, another grid, overlapping tiles and missing ones are refused.
// With the box-mass histograms, the boxes of equal masses add up, and
// partials with histograms of other weights, or without them, are
// refused, as are masses summing past 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_count.h"
#include "tiles/tile_counts.h"

// The whole picture's counts, merged.
struct merged_counts {
  partial_request request;
  std::vector<side_count> counts;   // in the order of request.sides
  std::vector<double> lacunarity;   // with request.lacunarity, likewise
  std::vector<int64_t> bounded;     // the sides whose positions took the
                                    // lattice of request.positions_most
  std::vector<side_masses> masses;  // with request.masses: the whole
                                    // picture's histograms (box_masses.h)
};

// Adds the partials one at a time, so that a merge holds the sums and
// the tiles' geometry, never more than one partial besides.
class partial_merge {
 public:
  // Adds p, which messages call name. Returns "", or the reason it is
  // refused ("NAME: ..."), the merge then left as it was.
  std::string add(tile_partial p, const std::string& name);

  // The merged counts, once every tile is in. Returns "", or the reason
  // there are none: no partials, or tiles missing.
  std::string finish(merged_counts* out) const;

  // The partial of all the tiles added as one tile, their bounding box,
  // when they cover it: partials merged a few at a time, as a row of tiles
  // then the rows. Returns "", or the reason there is none: no partials,
  // or tiles that do not make a rectangle.
  std::string combined(tile_partial* out) const;

 private:
  struct placed {
    tile_geometry geometry;
    std::string name;
  };
  std::vector<placed> tiles_;
  tile_partial sums_;  // the first partial, the others added into it
  wide_sum area_ = 0;
};

// Writes merge's combined partial to the file at path
// (write_partial_file, partial_format.h). Returns "", or the reason there
// is none or it could not be written.
std::string write_combined(const partial_merge& merge, const char* path);

// The table gridmere-count prints for the whole picture (side_table.h):
// the same bytes, but when some side took a lattice that the whole
// picture's run would not, a line before the header says which:
// "# positions on lattice:K at sides S S ...".
std::string merged_table_text(const merged_counts& m);
