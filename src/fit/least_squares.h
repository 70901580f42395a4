// The straight-line fit of log2 count against log2 box side over a range of
// a table's rows, with the statistics gridmere-fit reports. On gridmere's
// tables log2 side is the level, and the dimension comes from the core's
// dimension_of_counts, the very function gridmere prints, so the two agree
// digit for digit.
#pragma once

#include <cstdint>
#include <vector>

// The local slope from each row to the next: (y[k + 1] - y[k]) /
// (x[k + 1] - x[k]) for k = 0 .. size - 2 (empty for fewer than two
// values).
std::vector<double> local_slopes(const std::vector<double>& y,
                                 const std::vector<double>& x);

// The rows of a fit, both included: levels on gridmere's tables, row
// numbers from 0 on gridmere-count's. Meaningful when radii_fit accepts
// them for the table's number of rows.
struct fit_range {
  int32_t start_radius;
  int32_t end_radius;
};

// The largest distance, in log2 count, of the n points (x[i], y[i]) from
// their own fitted line; NaN when a point is not finite.
double largest_residual(const double* x, const double* y, int32_t n);

// The fit of a table over a range and its statistics. Every field is NaN
// when a count in the range is 0 (log2 gives minus infinity), as gridmere
// prints nan for an empty picture.
struct fit_result {
  fit_range range;
  int32_t points;         // end_radius - start_radius + 1
  double slope;           // of log2 count against log2 side, usually negative
  double dimension;       // |slope|, as gridmere computes it
  double intercept;       // the line's log2 count at side 1 (level 0)
  double r_squared;       // 1 - SSres / SStot; 1 when SStot is 0
  bool has_interval;      // false for two points: no degree of freedom left
  double standard_error;  // of the slope; set only with has_interval
  double t;               // t_quantile_95(points - 2); with has_interval
  double low;             // dimension - t * standard_error; with has_interval
  double high;            // dimension + t * standard_error; with has_interval
};

// Fits counts[level] over range, which radii_fit must accept for
// counts.size() levels: gridmere's tables.
fit_result fit_levels(const std::vector<int64_t>& counts, fit_range range);

// Fits counts[k] against log2_sides[k] over the rows of range: the tables
// of any sides. Sides that are the powers of two 2^k give what fit_levels
// gives, bit for bit.
fit_result fit_sides(const std::vector<int64_t>& counts,
                     const std::vector<double>& log2_sides, fit_range range);

// Fits y[k], any values (log2 masses, sums of the multifractal spectrum),
// against x[k] over the rows of range, which radii_fit must accept for
// y.size() rows: the line of fit_sides without taking log2 first. The
// interval is the one of dimension, |slope|; the slope's own interval is
// slope -+ t * standard_error.
fit_result fit_values(const std::vector<double>& y,
                      const std::vector<double>& x, fit_range range);
