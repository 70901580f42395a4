// The file form of a tile's partial counts (tile_counts.h), which
// gridmere-count --partial writes, --merge reads, and the Python module
// passes between the workers of a cluster as bytes.
//
// Lines of text, each ending in a newline, then each side's numbers in
// binary:
//   gridmere-partial 1                  the magic line and the version
//   picture W H                         the whole picture's size
//   tile X Y TW TH                      the tile's origin and size
//   grid G                              all, corner or lattice:K
//   positions B                         at most B positions an axis a side
//   lacunarity yes|no                   whether the gliding sums follow
//   sides N
// and for each of the N sides, ascending:
//   side S grid G columns C rows R      G: the layout this side took
//   C * R counts, 8 bytes each          row by row, the positions' slots
//                                       ascending (grid_origins.h)
//   with lacunarity: the sums of M and of M^2, 16 bytes each
//   a newline
// and last the line "end". The numbers in binary are unsigned integers,
// little-endian. Numbers in the lines are decimal, parted by one space.
#pragma once

#include <string>
#include <string_view>

#include "tiles/tile_counts.h"

// The bytes of p.
std::string partial_bytes(const tile_partial& p);

// Reads bytes into *p. Returns "", or what makes them no partial of this
// form: a message for a person. Checks everything the merge relies on:
// the geometry, the request, each side's layout and number of positions
// against the picture's size, and that every count is below 2^62.
std::string read_partial(std::string_view bytes, tile_partial* p);

// The text of a layout as --grid takes it: "all", "corner", "lattice:K".
std::string layout_text(const grid_layout& layout);
