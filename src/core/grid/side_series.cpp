#include "grid/side_series.h"

#include <cmath>

#include "util/fail.h"
#include "levels/pyramid.h"

std::vector<int64_t> power_of_two_sides(int64_t extent) {
  std::vector<int64_t> sides;
  const int64_t last = roundup2(extent);
  for (int64_t s = 1; s <= last; s *= 2)
    sides.push_back(s);
  return sides;
}

std::vector<int64_t> geometric_sides(double factor, int64_t extent) {
  GRIDMERE_ASSERT(factor > 1 && std::isfinite(factor));
  GRIDMERE_ASSERT(extent >= 1);
  std::vector<int64_t> sides;
  // Steps of less than half a pixel up to the extent leave no integer
  // out. Past them the exponent needed stays far below 2^53, where
  // counting k in a double would stall.
  if ((factor - 1) * static_cast<double>(extent) < 0.5) {
    for (int64_t side = 1; side <= extent; ++side)
      sides.push_back(side);
    return sides;
  }
  const double step = std::log(factor);
  for (double k = 0;; ++k) {
    const double p = std::pow(factor, k);
    if (!(p <= static_cast<double>(extent)))
      break;
    const int64_t side = static_cast<int64_t>(std::floor(p + 0.5));
    if (sides.empty() || side > sides.back()) {
      sides.push_back(side);
      // A factor close to 1 rounds many powers to one integer: skip to
      // just before the first power that can round past it. pow is not
      // exactly exp(k * log), so land one short and let the loop step.
      const double ahead = std::floor(std::log(side + 0.5) / step) - 1;
      if (ahead > k)
        k = ahead - 1;
    }
  }
  return sides;
}
