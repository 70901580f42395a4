/*
 * Computes the central probability of Student's t from the angle atan(t / sqrt(df)) and inverts it
 * by bisection on that angle. The angle stays between 0 and pi/2, so the search has finite ends
 * however large t gets.
 */
#include "student_t.h"

#include <cmath>
#include <numbers>

#include "util/fail.h"

namespace {

// P(|T| <= t) at theta = atan(t / sqrt(df)): Abramowitz and Stegun 26.7.3
// (odd df) and 26.7.4 (even df).
double central_probability_at(double theta, int32_t df) {
  const double s = std::sin(theta), c = std::cos(theta), c2 = c * c;
  double term = 1, sum = 1;
  if (df % 2 == 0) {
    // For df = 4 this runs once and gives sin(theta) * (1 + c2 / 2); for df = 2 it does not run.
    for (int32_t k = 2; k <= df - 2; k += 2) {
      term = term * c2 * (k - 1) / k;
      sum = sum + term;
    }
    return s * sum;
  }
  if (df == 1)
    return 2 * theta / std::numbers::pi;
  for (int32_t k = 3; k <= df - 2; k += 2) {
    term = term * c2 * (k - 1) / k;
    sum = sum + term;
  }
  return 2 * (theta + s * c * sum) / std::numbers::pi;
}

}  // namespace

double t_central_probability(double t, int32_t df) {
  return central_probability_at(std::atan(t / std::sqrt(df)), df);
}

double t_quantile_95(int32_t df) {
  GRIDMERE_ASSERT(df >= 1);
  double low = 0, high = std::numbers::pi / 2;
  for (int step = 0; step < 200; ++step) {
    const double mid = (low + high) / 2;
    // Once low and high are neighbouring doubles, the midpoint rounds to one of them and no
    // further step can narrow the bracket.
    if (mid == low || mid == high)
      break;
    if (central_probability_at(mid, df) < 0.95)
      low = mid;
    else
      high = mid;
  }
  return std::sqrt(df) * std::tan((low + high) / 2);
}
