#include "auto_range.h"

#include <cmath>

#include "levels/dimension.h"
#include "possible_widths.h"
#include "util/fail.h"

namespace {

// Whether a run whose largest residual is r beats the best so far; NaN
// loses to every number. Runs arrive finest first, so ties keep the earlier.
bool straighter(double r, double best) {
  if (std::isnan(r))
    return false;
  return std::isnan(best) || r < best;
}

// Of the runs of width levels that are all usable, the one whose points y
// lie closest to their line, the finest on ties and when every residual is
// NaN; {-1, -1} when there is no such run. *residual gets its largest
// residual when not null.
fit_range straightest_run(const std::vector<double>& x,
                          const std::vector<double>& y,
                          const std::vector<char>& usable, int32_t width,
                          double* residual) {
  const int32_t number = static_cast<int32_t>(usable.size());
  fit_range best{-1, -1};
  double best_residual = NAN;
  int32_t run = 0;  // usable levels ending at the current one
  for (int32_t end = 0; end < number; ++end) {
    run = usable[end] ? run + 1 : 0;
    if (run < width)
      continue;
    const int32_t start = end - width + 1;
    const double r =
        largest_residual(x.data() + start, y.data() + start, width);
    if (best.start_radius < 0 || straighter(r, best_residual)) {
      best = {start, end};
      best_residual = r;
    }
  }
  if (residual)
    *residual = best_residual;
  return best;
}

}  // namespace

fit_range choose_range(const std::vector<int64_t>& counts) {
  std::vector<double> levels(counts.size());
  for (size_t k = 0; k < levels.size(); ++k)
    levels[k] = static_cast<double>(k);
  return choose_range(counts, levels, 0,
                      static_cast<int32_t>(counts.size()) - 1);
}

namespace {

// The widest run of the usable rows that is straight enough, else the
// straightest of 3, among [first, last], which has at least three rows.
fit_range widest_straight_run(const std::vector<double>& log2_sides,
                              const std::vector<double>& y,
                              const std::vector<char>& usable, int32_t first,
                              int32_t last) {
  // The widest run that is straight enough, else the straightest of 3.
  // Each width is looked at in full by straightest_run, as the rule says;
  // near the whole table that costs little, so the widest widths are
  // looked at directly until they have cost about one pass of
  // possible_widths, and below that only the widths it leaves possible.
  const auto straight = [&](int32_t width, fit_range* r) {
    double residual = NAN;
    *r = straightest_run(log2_sides, y, usable, width, &residual);
    return r->start_radius >= 0 && residual <= auto_residual_limit;
  };
  const int64_t rows = last - first + 1;
  int64_t budget = rows * rows;
  int32_t width = static_cast<int32_t>(rows);
  fit_range r{-1, -1};
  for (; width > 3 && (rows - width + 1) * width <= budget; --width) {
    budget -= (rows - width + 1) * width;
    if (straight(width, &r))
      return r;
  }
  const std::vector<char> possible = possible_widths(
      log2_sides, y, usable, first, last, width, auto_residual_limit);
  for (; width > 3; --width)
    if (possible[width] && straight(width, &r))
      return r;
  return straightest_run(log2_sides, y, usable, 3, nullptr);
}

}  // namespace

fit_range choose_range(const std::vector<int64_t>& counts,
                       const std::vector<double>& log2_sides, int32_t first,
                       int32_t last) {
  GRIDMERE_ASSERT(counts.size() == log2_sides.size());
  GRIDMERE_ASSERT(0 <= first && first < last &&
                  last < static_cast<int32_t>(counts.size()));
  const int32_t number = static_cast<int32_t>(counts.size());
  if (last - first == 1)
    return {first, last};
  const std::vector<double> y = log2_counts(counts);
  // Rows outside [first, last] are never usable, so no run crosses them.
  std::vector<char> usable(number, 0);
  for (int32_t k = first; k <= last; ++k)
    usable[k] = counts[k] >= auto_min_count;
  if (straightest_run(log2_sides, y, usable, 3, nullptr).start_radius < 0)
    for (int32_t k = first; k <= last; ++k)
      usable[k] = 1;
  return widest_straight_run(log2_sides, y, usable, first, last);
}

fit_range choose_mass_range(const std::vector<double>& log2_masses,
                            const std::vector<double>& log2_sides,
                            int32_t first, int32_t last) {
  GRIDMERE_ASSERT(log2_masses.size() == log2_sides.size());
  GRIDMERE_ASSERT(0 <= first && first < last &&
                  last < static_cast<int32_t>(log2_masses.size()));
  if (last - first == 1)
    return {first, last};
  std::vector<char> usable(log2_masses.size(), 0);
  for (int32_t k = first; k <= last; ++k)
    usable[k] = 1;
  return widest_straight_run(log2_sides, log2_masses, usable, first, last);
}
