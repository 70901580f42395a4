// The remarks that open gridmere-count's table of a surface: every rule
// its counts were made by, one "# " line each, before the table of sides
// (side_table.h) that gridmere-fit reads, which passes over them.
//
// The lines, in order: the rule of n and of h; how floor or ceil of a
// quotient by h is found; G, where the samples are read from, and M; how
// the grey was made of the picture; the grid and how its counts gather;
// the sides and the dimension.
#pragma once

#include <cstdint>
#include <string>

#include "grid/grid_count.h"
#include "surface/surface_count.h"

// What the remarks describe. grey says how the samples came from the
// picture, e.g. "the luma (19595 R + 38470 G + 7471 B + 32768) >> 16 of
// its 8-bit samples"; bits is the integer samples' width (8, 16, 32), 0
// for floats.
struct surface_table_rules {
  surface_rule rule;
  surface_range range;
  int64_t width = 0;
  int64_t height = 0;
  int32_t bits = 8;
  std::string grey;
  grid_layout layout;
};

// The remark lines, each ending in a newline.
std::string surface_remarks_text(const surface_table_rules& r);
