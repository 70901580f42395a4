/*
 * Judges how far a fit can be relied on. fit_warnings has check_fit gather the smallest count and
 * the spread of local slopes over the fitted rows, then turns what passes the limits into
 * sentences, which warning_field joins. The range indexes the table unchecked, so the fit must
 * come from the same table.
 */
#include "fit_warning.h"

#include <cmath>

#include "util/number_text.h"

std::vector<double> local_dimensions(const fit_table& table) {
  std::vector<double> d = local_slopes(log2_values(table), log2_sides(table));
  // Counts 64 and 16 at sides 1 and 2 have slope 4 - 6 = -2, which becomes dimension 2.
  if (!of_masses(table))
    for (double& v : d)
      v = -v;
  return d;
}

fit_checks check_fit(const fit_table& table, const fit_result& fit) {
  const int32_t first = fit.range.start_radius;
  const int32_t last = fit.range.end_radius;
  fit_checks c{-1, first, NAN, NAN};
  if (!of_masses(table)) {
    c.fewest_boxes = table.counts[first];
    for (int32_t k = first; k <= last; ++k)
      if (table.counts[k] <= c.fewest_boxes) {
        c.fewest_boxes = table.counts[k];
        c.fewest_row = k;
      }
    // The slopes stay NaN, and since comparisons with NaN are false, no drift is reported.
    if (c.fewest_boxes == 0)
      return c;
  }
  const std::vector<double> local = local_dimensions(table);
  // Entry k joins rows k and k + 1, so rows 1 to 3 use entries 1 and 2.
  for (int32_t k = first; k < last; ++k) {
    const double d = local[k];
    if (k == first || d < c.min_local_slope)
      c.min_local_slope = d;
    if (k == first || d > c.max_local_slope)
      c.max_local_slope = d;
  }
  return c;
}

std::vector<std::string> fit_warnings(const fit_table& table,
                                      const fit_result& fit) {
  const fit_checks c = check_fit(table, fit);
  std::vector<std::string> out;
  // The -1 of a mass table is excluded first, or it would count as too few boxes.
  if (c.fewest_boxes >= 0 && c.fewest_boxes < warning_min_boxes)
    out.push_back("only " + std::to_string(c.fewest_boxes) + " boxes at side " +
                  side_text(table, c.fewest_row) + " (fewer than " +
                  std::to_string(warning_min_boxes) + ")");
  if (fit.has_interval) {
    const double drift = c.max_local_slope - c.min_local_slope;
    const double half_width = fit.t * fit.standard_error;
    if (drift > half_width && drift > slope_rounding)
      out.push_back("local slopes drift by " + format_number(drift) + " (" +
                    format_number(c.min_local_slope) + " to " +
                    format_number(c.max_local_slope) +
                    ") beyond the interval's half-width " +
                    format_number(half_width));
  }
  return out;
}

std::string warning_field(const std::vector<std::string>& warnings) {
  std::string out;
  for (const std::string& w : warnings)
    out += (out.empty() ? "" : "; ") + w;
  return out;
}
