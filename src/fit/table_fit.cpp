/*
 * Picks the rows of a table that take part in a fit and runs the fit over them. fit_rows gets its
 * rows from radii read as levels, from side limits, or from radii read as powers of two, and the
 * automatic mode then narrows them down. A refusal is returned before *fit is written, and
 * table_fit_refusal_text words it from the same table and request.
 */
#include "table_fit.h"

#include <climits>
#include <vector>

#include "auto_range.h"
#include "levels/dimension.h"

namespace {

// The side 2^radius: a level's box side, and on a table of sides the limit
// that a radius sets. Radii below 0 reach side 1, and past 62 every side.
int64_t radius_side(int32_t radius) {
  // Radius 3 gives 8. A shift by 63 would not fit a signed 64-bit number, so the largest value
  // stands in for it.
  return radius <= 0 ? 1 : radius >= 63 ? INT64_MAX : int64_t{1} << radius;
}

// The rows [*first, *last] whose sides lie from low to high, or false when
// fewer than two do.
bool rows_within(const fit_table& table, int64_t low, int64_t high,
                 int32_t* first, int32_t* last) {
  const int32_t rows = rows_of(table);
  *first = -1;
  *last = -1;
  // Keeps just the first and last match, so the sides must be in order for the rows between them
  // to match too. On a table of levels, limits 4 to 20 give rows 2 to 4 with sides 4, 8 and 16.
  for (int32_t k = 0; k < rows; ++k) {
    const int64_t side = of_sides(table) ? table.sides[k] : radius_side(k);
    if (side < low || side > high)
      continue;
    if (*first < 0)
      *first = k;
    *last = k;
  }
  return *first >= 0 && *last > *first;
}

// The limits --min-side and --max-side set, as a person reads them.
std::string limits_text(const table_fit_request& r) {
  if (r.min_side && r.max_side)
    return "from " + std::to_string(r.min_side) + " to " +
           std::to_string(r.max_side);
  if (r.min_side)
    return "of at least " + std::to_string(r.min_side);
  // Reached with max_side alone set, since this text is needed after a refused limit.
  return "of at most " + std::to_string(r.max_side);
}

}  // namespace

table_fit_refusal fit_rows(const fit_table& table,
                            const table_fit_request& r, fit_result* fit) {
  const int32_t number = rows_of(table);
  const bool limited = r.min_side || r.max_side;
  // The one case in which radii are row numbers; a table of sides goes on to have them read as
  // powers of two.
  if (!limited && !r.automatic && !of_sides(table)) {
    if (!radii_fit(r.start_radius, r.end_radius, number))
      return table_fit_refusal::radii_levels;
    *fit = fit_levels(table.counts, {r.start_radius, r.end_radius});
    return table_fit_refusal::none;
  }
  // Automatic mode without limits keeps this full span of rows.
  int32_t first = 0, last = number - 1;
  if (limited) {
    if (!rows_within(table, r.min_side ? r.min_side : 1,
                     r.max_side ? r.max_side : INT64_MAX, &first, &last))
      return table_fit_refusal::limits;
  } else if (!r.automatic) {
    // An end radius below 0 becomes the limit 0, because radius_side would make it 1 and let a row
    // of side 1 match.
    if (!rows_within(table, radius_side(r.start_radius),
                     r.end_radius < 0 ? 0 : radius_side(r.end_radius), &first,
                     &last))
      return table_fit_refusal::radii_sides;
  }
  const std::vector<double> x = log2_sides(table);
  // Masses are fitted from their log2 values, whereas the calls further down take the counts
  // themselves.
  if (of_masses(table)) {
    const std::vector<double> y = log2_values(table);
    const fit_range range = r.automatic ? choose_mass_range(y, x, first, last)
                                        : fit_range{first, last};
    *fit = fit_values(y, x, range);
    return table_fit_refusal::none;
  }
  const fit_range range = r.automatic
                              ? choose_range(table.counts, x, first, last)
                              : fit_range{first, last};
  *fit = of_sides(table) ? fit_sides(table.counts, x, range)
                         : fit_levels(table.counts, range);
  return table_fit_refusal::none;
}

std::string table_fit_refusal_text(const fit_table& table,
                                   const table_fit_request& r,
                                   table_fit_refusal refusal) {
  const std::string radii = "radii " + std::to_string(r.start_radius) +
                            " to " + std::to_string(r.end_radius);
  switch (refusal) {
    case table_fit_refusal::radii_levels:
      return radii_misfit_refusal(std::to_string(r.start_radius),
                                  std::to_string(r.end_radius),
                                  rows_of(table),
                                  "table");
    case table_fit_refusal::radii_sides:
      return radii + " name fewer than two sides of this table";
    case table_fit_refusal::limits:
      return "fewer than two rows of this table have sides " +
             limits_text(r);
    // No refusal gives an empty message.
    case table_fit_refusal::none:
      break;
  }
  return "";
}
