#include "least_squares.h"

#include <cmath>

#include "dimension.h"
#include "fail.h"
#include "student_t.h"

namespace {

// Deviation sums of a fit over n points of y against i = 0 .. n - 1,
// two-pass and in regression_slope's order.
struct deviation_sums {
  double mean_i;
  double mean_y;
  double sxx;      // sum of (i - mean_i)^2
  double ss_tot;   // sum of (y - mean_y)^2
  double ss_res;   // sum of the squared residuals from the line of slope
  double largest;  // the largest residual, in absolute value
};

deviation_sums sums_of(const double* y, int32_t n, double slope) {
  deviation_sums d{};
  double sy = 0, si = 0;
  for (int32_t i = 0; i < n; ++i) {
    sy = sy + y[i];
    si = si + i;
  }
  d.mean_i = si / n;
  d.mean_y = sy / n;
  for (int32_t i = 0; i < n; ++i) {
    const double dy = y[i] - d.mean_y;
    const double dx = i - d.mean_i;
    const double r = dy - slope * dx;
    d.sxx = d.sxx + dx * dx;
    d.ss_tot = d.ss_tot + dy * dy;
    d.ss_res = d.ss_res + r * r;
    d.largest = std::fmax(d.largest, std::fabs(r));
  }
  return d;
}

}  // namespace

std::vector<double> local_slopes(const std::vector<double>& y) {
  std::vector<double> d;
  for (size_t k = 1; k < y.size(); ++k)
    d.push_back(y[k] - y[k - 1]);
  return d;
}

double largest_residual(const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(y[i]))
      return NAN;
  return sums_of(y, n, regression_slope(y, n)).largest;
}

fit_result fit_levels(const std::vector<int64_t>& counts, fit_range range) {
  const std::vector<double> y = log2_counts(counts);
  const int32_t number = static_cast<int32_t>(y.size());
  GRIDMERE_ASSERT(radii_fit(range.start_radius, range.end_radius, number));
  const double* p = y.data() + range.start_radius;
  const int32_t n = range.end_radius - range.start_radius + 1;
  fit_result fit{};
  fit.range = range;
  fit.points = n;
  fit.slope = regression_slope(p, n);
  fit.dimension =
      dimension_of_counts(counts, range.start_radius, range.end_radius);
  const deviation_sums d = sums_of(p, n, fit.slope);
  fit.intercept = d.mean_y - fit.slope * (range.start_radius + d.mean_i);
  fit.r_squared = d.ss_tot == 0 ? 1 : 1 - d.ss_res / d.ss_tot;
  fit.has_interval = n > 2;
  if (!fit.has_interval)
    return fit;
  fit.standard_error = std::sqrt(d.ss_res / (n - 2) / d.sxx);
  fit.t = t_quantile_95(n - 2);
  fit.low = fit.dimension - fit.t * fit.standard_error;
  fit.high = fit.dimension + fit.t * fit.standard_error;
  return fit;
}
