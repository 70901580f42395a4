// The table of box sides and counts that gridmere-count prints.
//
// A header line names the columns, separated by single spaces, then one
// line per side in ascending order:
//   side count                      one grid (corner, shape)
//   side count mean sd              over grid origins (all, lattice:K)
// either followed by a lacunarity column when it was asked for. Sides and
// counts print as integers, the rest through format_number ("%g", "nan").
// Read back, the fields of a line may be parted by any blanks (spaces,
// tabs, a carriage return), and a line may have blanks around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_count.h"

// The whole table, newline after every line. spread adds the mean and sd
// columns; lacunarity, when not null, holds one value per entry of counts
// and adds its column. counts must be in ascending order of side.
std::string side_table_text(const std::vector<side_count>& counts, bool spread,
                            const std::vector<double>* lacunarity);

// True when line is meant as the header of such a table: its first field
// is "side". A table of gridmere's levels begins with a number instead.
bool is_side_header(const std::string& line);

// The number of columns the header line names, at least 2; 0 when it does
// not begin with the fields "side" and "count".
int32_t side_header_columns(const std::string& line);

// Reads a row of a table whose header names columns fields: the side, a
// positive integer, into *side, the count, a whole number, into *count,
// and every other field a number or nan. Returns "", or the cause of the
// fault: a message for a person, without the line number.
std::string read_side_row(const std::string& line, int32_t columns,
                          int64_t* side, int64_t* count);
