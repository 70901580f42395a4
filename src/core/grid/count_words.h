// The words that name what a count is taken at: the box sides (N,N,... or
// geometric:F) and the layout of the grid (all, corner, shape or
// lattice:K), as gridmere-count's --sides and --grid and the Python
// module's sides and grid take them. Each reader returns "" with its value
// set, or the refusal's message, which gridmere-count prints after
// "<name>: error: " and the module raises as ValueError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_count.h"

// Where the sides of a count come from.
enum class side_source {
  powers_of_two,  // none named: gridmere's levels for the picture
  list,           // N,N,...
  geometric,      // geometric:F
};

// The sides a count is asked for, before the picture's extent is known.
struct side_choice {
  side_source from = side_source::powers_of_two;
  std::vector<int64_t> sides;  // with list: ascending, distinct
  double factor = 0;           // with geometric: above 1, finite
};

// Reads text as --sides takes it: "geometric:" and a number above 1 in
// fixed notation (std::from_chars), or whole numbers from 1 to
// max_grid_side parted by commas, none given twice, in any order. On a
// refusal, "bad sides 'TEXT': " and the reason; *choice is then untouched.
std::string read_sides(std::string_view text, side_choice* choice);

// The sides of choice, ascending, on a picture whose larger side is extent
// (at least 1): the list itself, or side_series.h's series.
std::vector<int64_t> sides_of(const side_choice& choice, int64_t extent);

// Reads text as --grid takes it: all, corner, shape, or "lattice:" and a
// whole number from 1 up. On a refusal, "bad grid 'TEXT': " and the
// reason; *layout is then untouched.
std::string read_grid(std::string_view text, grid_layout* layout);

// Reads text as --tile takes it: X,Y,W,H, four whole numbers, the size
// at least 1, into tile[0..3]. On a refusal, "bad tile 'TEXT': " and the
// reason.
std::string read_tile(std::string_view text, int64_t* tile);
