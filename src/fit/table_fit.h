// Which rows of a table gridmere-fit fits, and the fit over them: the
// rules of the radii, --auto and --min-side / --max-side on either kind of
// table, in one place for the program and the Python module.
//
// On a table of gridmere's levels with no side limits and no --auto, the
// radii are levels, as gridmere takes them. Otherwise the rows fitted are
// those whose sides lie within the limits (--min-side, --max-side), or,
// without limits, from side 2^start_radius to 2^end_radius; --auto then
// chooses among those rows.
#pragma once

#include <cstdint>
#include <string>

#include "count_table.h"
#include "least_squares.h"

// What the fit of one table is asked for.
struct table_fit_request {
  int32_t start_radius;
  int32_t end_radius;
  bool automatic;    // --auto: choose_range among the rows allowed
  int64_t min_side;  // the least box side fitted; 0: none
  int64_t max_side;  // the largest box side fitted; 0: none
};

// Why a table cannot be fitted as asked.
enum class table_fit_refusal {
  none,
  radii_levels,  // the radii do not fit the levels of a table of levels
  radii_sides,   // the radii name fewer than two sides of a table of sides
  limits,        // fewer than two rows have sides within the limits
};

// Fits table as asked into *fit, or returns why it cannot; *fit is then
// untouched. start_radius must be below end_radius, min_side below
// max_side when both are set.
table_fit_refusal fit_rows(const fit_table& table,
                            const table_fit_request& request,
                            fit_result* fit);

// The message for a refusal of table, as gridmere-fit prints it after the
// table's name: "radii 1 to 3 do not fit levels 0 to 1 of this table", and
// the like.
std::string table_fit_refusal_text(const fit_table& table,
                                   const table_fit_request& request,
                                   table_fit_refusal refusal);
