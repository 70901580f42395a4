/*
 * Turns a pyramid's box counts into a dimension: they are read off the list, put on a log2 scale
 * and fitted with a line over the chosen levels. Radii must pass radii_fit first, since
 * dimension_of_counts asserts it.
 */
#include "levels/dimension.h"

#include <cmath>
#include <vector>

#include "levels/pyramid.h"

bool radii_fit(int32_t start_radius, int32_t end_radius, int32_t number) {
  const int64_t s = start_radius;
  // Widened before subtracting, so extreme radii cannot overflow; radii 1 to 3 give e = 3 and need
  // number >= 4.
  const int64_t e = int64_t{end_radius} - start_radius + 1;
  return 0 <= s && e >= 2 && s + e <= number;
}

std::string radii_misfit_refusal(std::string_view start, std::string_view end,
                                 int32_t number, std::string_view what) {
  return "radii " + std::string(start) + " to " + std::string(end) +
         " do not fit levels 0 to " + std::to_string(number - 1) +
         " of this " + std::string(what);
}

double regression_slope(const double* points, int32_t n) {
  double sy = 0, sx = 0;
  for (int32_t i = 0; i < n; ++i) {
    sy = sy + points[i];
    sx = sx + i;
  }
  const double mean_x = sx / n;
  const double mean_y = sy / n;
  double sxy = 0, sxx = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double dy = points[i] - mean_y;
    const double dx = i - mean_x;
    sxy = sxy + dy * dx;
    sxx = sxx + dx * dx;
  }
  // Needs n >= 2: a single point leaves sxx at 0.
  return sxy / sxx;
}

std::vector<double> log2_counts(const std::vector<int64_t>& counts) {
  std::vector<double> y;
  y.reserve(counts.size());
  for (int64_t count : counts)
    y.push_back(std::log2(static_cast<double>(count)));
  return y;
}

double dimension_of_counts(const std::vector<int64_t>& counts,
                           int32_t start_radius, int32_t end_radius) {
  const int32_t number = static_cast<int32_t>(counts.size());
  GRIDMERE_ASSERT(radii_fit(start_radius, end_radius, number));
  const std::vector<double> y = log2_counts(counts);
  const int32_t e = end_radius - start_radius + 1;
  // Points are numbered from 0, not start_radius, which leaves the slope unchanged. Counts 8, 4, 2
  // have logs 3, 2, 1 and slope -1, giving 1.
  return std::fabs(regression_slope(y.data() + start_radius, e));
}

double estimate_dimension(const scale* list, int32_t start_radius,
                          int32_t end_radius) {
  // count_boxes must have run on list: counts still at 0 give NaN.
  return dimension_of_counts(level_counts(list), start_radius, end_radius);
}
