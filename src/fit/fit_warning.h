// When a fit rests on less than its statistics suggest: the checks behind
// the warning field of the CSV rows and the warning lines of the report.
//
// r^2 and the interval only say how close the points lie to their line.
// A small shape can lie on it exactly (r^2 1, an interval of width 0) over
// a handful of boxes, and a curved run can give a narrow interval while
// its local slopes climb from one end to the other; both say nothing about
// the shape's dimension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "count_table.h"
#include "least_squares.h"

// The fewest boxes a fit's rows may hold without a warning: below it one
// box more or less moves log2 count by more than 1/32.
constexpr int64_t warning_min_boxes = 32;

// Local slopes that differ by this much or less differ by the rounding of
// the doubles they come from, not by the shape: an exactly self-similar
// shape's slopes differ in their last bits, and its interval has a
// half-width of 0 or of the same bits.
constexpr double slope_rounding = 1e-9;

// The local slope from each row of table to the next as a dimension, one
// sign for every table: minus the slope of log2 count against log2 side
// (counts fall as the boxes grow), or the slope itself for masses (which
// rise). The report's column, the Python module's local_slopes and the
// checks below all take it.
std::vector<double> local_dimensions(const fit_table& table);

// What the warnings look at, over the rows a fit takes.
struct fit_checks {
  int64_t fewest_boxes;    // the least count of the rows fitted; -1 for a
                           // table of masses, which holds no counts
  int32_t fewest_row;      // the (coarsest) row that holds it
  double min_local_slope;  // the local slopes between the rows fitted, as
  double max_local_slope;  // dimensions (positive); NaN when a count is 0
                           // (a mass's slope is its own sign)
};

fit_checks check_fit(const fit_table& table, const fit_result& fit);

// The warnings of a fit, each a sentence without the table's name and
// without a comma (a CSV field that cut and awk split alike), in this
// order: fewer than warning_min_boxes boxes at a row fitted ("only 18
// boxes at side 8 (fewer than 32)"), and, with an interval, local slopes
// that differ by more than its half-width and more than slope_rounding
// ("local slopes drift by 0.31 (1.5 to 1.81) beyond the interval's
// half-width 0.12"). Empty when there is nothing to say.
std::vector<std::string> fit_warnings(const fit_table& table,
                                      const fit_result& fit);

// The warnings as one CSV field's text: joined by "; ", "" for none.
std::string warning_field(const std::vector<std::string>& warnings);
