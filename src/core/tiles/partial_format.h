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
// then, in a partial with the box-mass histograms (tile_masses.h):
//   masses binary|grey                  what a foreground pixel weighs
// and for each side, in the order above:
//   side S masses K                     K distinct masses
//   K pairs: a mass and its number of   masses ascending
//   boxes, 8 bytes each
//   a newline
// and last the line "end". A partial without the histograms is as it was
// before they could follow, so that partials written then still read. The numbers in binary are unsigned integers,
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
// against the picture's size, and that every count is below 2^62; of the
// histograms, that each side's masses ascend, that no mass nor number of
// boxes is 0 or 2^62 and more, and that a side's boxes weigh below 2^64.
std::string read_partial(std::string_view bytes, tile_partial* p);

// The partial in the file at path, read into *p. Returns "", or the
// message: "couldn't read partial 'PATH'", or "PATH: " and read_partial's
// reason, PATH as printable() shows it (fail.h).
std::string read_partial_file(const char* path, tile_partial* p);

// Writes the bytes of p to the file at path through open_output
// (output_file.h). Returns "", or "couldn't write partial 'PATH'".
std::string write_partial_file(const char* path, const tile_partial& p);

// The text of a layout as --grid takes it: "all", "corner", "lattice:K".
std::string layout_text(const grid_layout& layout);
