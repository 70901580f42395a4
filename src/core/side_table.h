// The table of box sides and counts that gridmere-count prints.
//
// A header line names the columns, separated by single spaces, then one
// line per side in ascending order:
//   side count                      one grid (corner, shape)
//   side count mean sd              over grid origins (all, lattice:K)
// either followed by a lacunarity column when it was asked for. Sides and
// counts print as integers, the rest through format_number ("%g", "nan").
#pragma once

#include <string>
#include <vector>

#include "grid_count.h"

// The whole table, newline after every line. spread adds the mean and sd
// columns; lacunarity, when not null, holds one value per entry of counts
// and adds its column. counts must be in ascending order of side.
std::string side_table_text(const std::vector<side_count>& counts, bool spread,
                            const std::vector<double>* lacunarity);
