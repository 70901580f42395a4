/*
 * Builds the remark lines above a surface's table from the rule, range, size and grid it is
 * handed, measuring nothing itself. Two helpers word the numbers and the grid; the rest is
 * appended in a fixed order, each line opening with "# " and ending in a newline.
 */
#include "surface/surface_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// G, the base and the samples as they were: whole numbers in full, others
// to the last digit a double holds.
std::string number_text(double v) {
  char text[64];
  // Below 2^53 a double holds each whole number exactly, so 65536 prints in full; 0.1 takes the
  // other branch and prints as 0.10000000000000001.
  if (v == std::floor(v) && std::fabs(v) < 0x1p53)
    snprintf(text, sizeof text, "%.0f", v);
  else
    snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string grid_text(const grid_layout& layout) {
  switch (layout.kind) {
    case grid_kind::corner:
      return "grid corner: one grid from the top left pixel";
    case grid_kind::shape:
      return "grid shape: the corner grid, the whole picture being the "
             "surface";
    case grid_kind::lattice:
      // For K = 4 and s = 6 the offsets are 0, 1, 3 and 4 along each axis, 16 positions in all.
      return "grid lattice:" + std::to_string(layout.lattice) +
             ": the positions floor(a*s/K), floor(b*s/K), a and b below K; "
             "count the fewest over them, mean and sd over them";
    case grid_kind::all:
      break;
  }
  return "grid all: every position of the grid; count the fewest over them, "
         "mean and sd over them";
}

}  // namespace

std::string surface_remarks_text(const surface_table_rules& r) {
  const bool dbc = r.rule.method == surface_method::dbc;
  std::string t;
  t += std::string("# surface ") + (dbc ? "dbc" : "sdbc") +
       ": a box of side s holding the samples min to max needs " +
       (dbc ? "n = floor(max/h) - floor(min/h) + 1"
            : "n = ceil((max - min + 1)/h)") +
       " boxes of height h = s*G/M; its count is the sum of n over the "
       "boxes\n";
  // Floats come first because their remark is the same for both methods.
  if (r.bits == 0)
    t += "# quotients by h in long double: z*M exact, s*G rounded once, the "
         "quotient once\n";
  else if (dbc)
    t += "# floor(z/h) = floor(z*M/(s*G)) in integers, exact\n";
  else
    t += "# ceil(d/h) = (d*M + s*G - 1) div (s*G) in integers, exact\n";
  t += "# G " + number_text(r.range.levels);
  // The automatic flag is tested before the value, which may be 0 there too. Samples 10 to 200
  // under auto give G 191, read from 10.
  if (r.rule.levels.automatic)
    t += " = max - min + 1 (auto), the samples read from the least, " +
         number_text(r.range.base);
  else if (r.rule.levels.value == 0)
    t += ": the range of " + std::to_string(r.bits) +
         "-bit samples, read from 0";
  else
    t += " as given, the samples read from 0";
  t += "; samples " + number_text(r.range.least) + " to " +
       number_text(r.range.greatest) + "; M " +
       std::to_string(std::max(r.width, r.height)) + ", the larger side of " +
       std::to_string(r.width) + " x " + std::to_string(r.height) +
       " pixels\n";
  t += "# grey: " + r.grey + "\n";
  t += "# " + grid_text(r.layout) +
       "; boxes cut where the picture ends\n";
  t += "# sides in pixels, the first column; the dimension is |slope| of log "
       "count against log side\n";
  return t;
}
