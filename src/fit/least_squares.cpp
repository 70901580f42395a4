#include "least_squares.h"

#include <cmath>

#include "levels/dimension.h"
#include "util/fail.h"
#include "student_t.h"

namespace {

// Deviation sums of a fit over the n points (x[i], y[i]), two-pass and in
// regression_slope's order; on levels x[i] = i and the sums are its own.
struct deviation_sums {
  double mean_x;
  double mean_y;
  double sxx;      // sum of (x - mean_x)^2
  double sxy;      // sum of (y - mean_y) * (x - mean_x)
  double ss_tot;   // sum of (y - mean_y)^2
};

deviation_sums sums_of(const double* x, const double* y, int32_t n) {
  deviation_sums d{};
  double sy = 0, sx = 0;
  for (int32_t i = 0; i < n; ++i) {
    sy = sy + y[i];
    sx = sx + x[i];
  }
  d.mean_x = sx / n;
  d.mean_y = sy / n;
  for (int32_t i = 0; i < n; ++i) {
    const double dy = y[i] - d.mean_y;
    const double dx = x[i] - d.mean_x;
    d.sxy = d.sxy + dy * dx;
    d.sxx = d.sxx + dx * dx;
    d.ss_tot = d.ss_tot + dy * dy;
  }
  return d;
}

// The residuals of the points from the line of slope through their means:
// the sum of their squares, and the largest in absolute value.
void residuals_of(const double* x, const double* y, int32_t n,
                  const deviation_sums& d, double slope, double* ss_res,
                  double* largest) {
  *ss_res = 0;
  *largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double r = (y[i] - d.mean_y) - slope * (x[i] - d.mean_x);
    *ss_res = *ss_res + r * r;
    *largest = std::fmax(*largest, std::fabs(r));
  }
}

// The rows of range as offsets from the first row's x, so that the powers
// of two give the whole numbers 0, 1, 2, ... that levels give.
std::vector<double> offsets(const double* x, int32_t n) {
  std::vector<double> out(n);
  for (int32_t i = 0; i < n; ++i)
    out[i] = x[i] - x[0];
  return out;
}

// The fit of the n points (x[i], y[i]), x from 0; origin is the x of the
// first point in the table's own terms, where the intercept is reckoned.
fit_result fit_points(const double* x, const double* y, int32_t n,
                      double origin, fit_range range) {
  fit_result fit{};
  fit.range = range;
  fit.points = n;
  const deviation_sums d = sums_of(x, y, n);
  fit.slope = d.sxy / d.sxx;
  fit.dimension = std::fabs(fit.slope);
  double ss_res, largest;
  residuals_of(x, y, n, d, fit.slope, &ss_res, &largest);
  fit.intercept = d.mean_y - fit.slope * (origin + d.mean_x);
  fit.r_squared = d.ss_tot == 0 ? 1 : 1 - ss_res / d.ss_tot;
  fit.has_interval = n > 2;
  if (!fit.has_interval)
    return fit;
  fit.standard_error = std::sqrt(ss_res / (n - 2) / d.sxx);
  fit.t = t_quantile_95(n - 2);
  fit.low = fit.dimension - fit.t * fit.standard_error;
  fit.high = fit.dimension + fit.t * fit.standard_error;
  return fit;
}

}  // namespace

std::vector<double> local_slopes(const std::vector<double>& y,
                                 const std::vector<double>& x) {
  std::vector<double> d;
  for (size_t k = 1; k < y.size(); ++k)
    d.push_back((y[k] - y[k - 1]) / (x[k] - x[k - 1]));
  return d;
}

double largest_residual(const double* x, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(y[i]))
      return NAN;
  const std::vector<double> from_zero = offsets(x, n);
  const deviation_sums d = sums_of(from_zero.data(), y, n);
  double ss_res, largest;
  residuals_of(from_zero.data(), y, n, d, d.sxy / d.sxx, &ss_res, &largest);
  return largest;
}

fit_result fit_levels(const std::vector<int64_t>& counts, fit_range range) {
  const int32_t number = static_cast<int32_t>(counts.size());
  GRIDMERE_ASSERT(radii_fit(range.start_radius, range.end_radius, number));
  std::vector<double> levels(number);
  for (int32_t k = 0; k < number; ++k)
    levels[k] = k;
  fit_result fit = fit_sides(counts, levels, range);
  fit.dimension =
      dimension_of_counts(counts, range.start_radius, range.end_radius);
  return fit;
}

fit_result fit_sides(const std::vector<int64_t>& counts,
                     const std::vector<double>& log2_sides, fit_range range) {
  GRIDMERE_ASSERT(log2_sides.size() == counts.size());
  return fit_values(log2_counts(counts), log2_sides, range);
}

fit_result fit_values(const std::vector<double>& y,
                      const std::vector<double>& x, fit_range range) {
  const int32_t number = static_cast<int32_t>(y.size());
  GRIDMERE_ASSERT(x.size() == y.size());
  GRIDMERE_ASSERT(radii_fit(range.start_radius, range.end_radius, number));
  const int32_t first = range.start_radius;
  const int32_t n = range.end_radius - first + 1;
  const std::vector<double> from_zero = offsets(x.data() + first, n);
  return fit_points(from_zero.data(), y.data() + first, n, x[first], range);
}
