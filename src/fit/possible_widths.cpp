#include "possible_widths.h"

#include <cmath>

namespace {

// How far this pass's largest residual of a run of w points may lie from
// largest_residual's, both in double from the same points. Every x and y
// of a table lies within 64 (log2 of 64-bit sides and counts) and each
// sum gathers w terms: the rounding of the slope moves a residual by at
// most about w^1.5 * 2^-52 * 64 * 8, bounded here with room to spare, and
// never below 1e-9 (a millionth of the limit's scale would do).
double tolerance(int32_t w) {
  const double n = w;
  return 1e-9 + 1e-12 * n * std::sqrt(n);
}

// Twice the signed area of the triangle o, a, b: positive when b lies to
// the left of the line from o to a. From differences, so that points close
// together keep their digits.
double turn(const double* x, const double* y, int32_t o, int32_t a,
            int32_t b) {
  return (x[a] - x[o]) * (y[b] - y[o]) - (y[a] - y[o]) * (x[b] - x[o]);
}

// The upper and lower convex hulls of the points of one run, rows in
// ascending x, grown one row at a time (Andrew's monotone chain).
struct hulls {
  std::vector<int32_t> upper;
  std::vector<int32_t> lower;

  void clear() {
    upper.clear();
    lower.clear();
  }

  void add(const double* x, const double* y, int32_t k) {
    while (upper.size() >= 2 &&
           turn(x, y, upper[upper.size() - 2], upper.back(), k) >= 0)
      upper.pop_back();
    upper.push_back(k);
    while (lower.size() >= 2 &&
           turn(x, y, lower[lower.size() - 2], lower.back(), k) <= 0)
      lower.pop_back();
    lower.push_back(k);
  }
};

// The largest (sign 1) or, negated, the smallest (sign -1) of
// y[k] - b * (x[k] - origin) over a convex chain: the values rise along
// the chain to one vertex and fall after it, so a binary search finds it.
double extreme(const std::vector<int32_t>& chain, const double* x,
               const double* y, double b, double origin, double sign) {
  const auto value = [&](int32_t k) {
    return sign * (y[k] - b * (x[k] - origin));
  };
  size_t low = 0, high = chain.size() - 1;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (value(chain[mid + 1]) <= value(chain[mid]))
      high = mid;
    else
      low = mid + 1;
  }
  return value(chain[low]);
}

}  // namespace

std::vector<char> possible_widths(const std::vector<double>& x,
                                  const std::vector<double>& y,
                                  const std::vector<char>& usable,
                                  int32_t first, int32_t last,
                                  int32_t max_width, double limit) {
  std::vector<char> possible(max_width < 0 ? 1 : max_width + 1, 0);
  if (max_width < 4)
    return possible;
  for (int32_t k = first; k < last; ++k)
    if (!(x[k] < x[k + 1])) {
      for (int32_t w = 4; w <= max_width; ++w)
        possible[w] = 1;
      return possible;
    }
  hulls hull;
  for (int32_t s = first; s <= last; ++s) {
    hull.clear();
    // Means and co-moments of the run from s, x reckoned from x[s], as
    // Welford's updates keep them: no sum of squares loses digits.
    double mx = 0, my = 0, cxx = 0, cxy = 0, cyy = 0;
    for (int32_t e = s; e <= last && e - s < max_width; ++e) {
      if (!usable[e] || !std::isfinite(y[e]))
        break;
      const int32_t w = e - s + 1;
      const double xe = x[e] - x[s];
      const double dx = xe - mx;
      const double dy = y[e] - my;
      mx = mx + dx / w;
      my = my + dy / w;
      cxx = cxx + dx * (xe - mx);
      cxy = cxy + dx * (y[e] - my);
      cyy = cyy + dy * (y[e] - my);
      hull.add(x.data(), y.data(), e);
      if (w < 4 || possible[w])
        continue;
      const double tol = tolerance(w);
      const double b = cxy / cxx;
      // The largest residual is at least the root mean square one: most
      // runs of a noisy table are ruled out by that alone, with a tenth
      // to spare for the rounding of the sums.
      const double bound = 1.1 * (limit + tol);
      if (cyy - cxy * b > w * bound * bound)
        continue;
      const double a = my - b * mx;
      const double above = extreme(hull.upper, x.data(), y.data(), b, x[s], 1);
      const double below =
          -extreme(hull.lower, x.data(), y.data(), b, x[s], -1);
      if (!(above - a > limit + tol || a - below > limit + tol))
        possible[w] = 1;
    }
  }
  return possible;
}
