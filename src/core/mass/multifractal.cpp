/*
 * Turns each side's mass histogram into sums at a given q and fits them against log2 of the side.
 * terms_of takes the logarithms, log2_partition adds up the powers, and sums_at weighs the terms
 * by their share of that sum. fit_spectrum gathers these into four series, indexed like sides, and
 * fits each by itself.
 */
#include "mass/multifractal.h"

#include <algorithm>
#include <cmath>

#include "util/fail.h"

namespace {

// log2 of each mass's probability and of its number of boxes.
struct term {
  double log2_p;
  double log2_boxes;
};

// Needs a total of at least 1. Mass 2 in 8 boxes of total 16 gives log2_p = 1 - 4 = -3 and
// log2_boxes = 3. The terms keep the order of masses.counts, which rests_on_few_steps relies on.
std::vector<term> terms_of(const side_masses& masses, uint64_t total) {
  const double log2_total = std::log2(static_cast<double>(total));
  std::vector<term> t;
  t.reserve(masses.counts.size());
  for (const mass_count& c : masses.counts)
    t.push_back({std::log2(static_cast<double>(c.mass)) - log2_total,
                 std::log2(static_cast<double>(c.boxes))});
  return t;
}

// log2 of sum boxes * p^q, the largest term factored out.
double log2_partition(const std::vector<term>& terms, double q) {
  double largest = -INFINITY;
  for (const term& t : terms)
    largest = std::max(largest, q * t.log2_p + t.log2_boxes);
  // Exponents 2000 and 1999 add up here as 1 + 0.5, giving 2000 + log2(1.5), where exp2(2000)
  // itself would be infinite.
  double sum = 0;
  for (const term& t : terms)
    sum = sum + std::exp2(q * t.log2_p + t.log2_boxes - largest);
  return largest + std::log2(sum);
}

std::vector<double> log2_sides_of(const std::vector<side_masses>& sides) {
  std::vector<double> x;
  for (const side_masses& s : sides)
    x.push_back(std::log2(static_cast<double>(s.side)));
  return x;
}

}  // namespace

std::vector<double> default_qs() {
  std::vector<double> qs;
  // Halves are exact in binary, so k = 2 gives exactly the 1 that later code compares q with.
  for (int32_t k = -10; k <= 10; ++k)
    qs.push_back(k * 0.5);
  return qs;
}

spectrum_sums sums_at(const side_masses& masses, uint64_t total, double q) {
  if (masses.counts.empty() || total == 0)
    return {NAN, NAN, NAN};
  const std::vector<term> terms = terms_of(masses, total);
  // At q = 1 the probabilities sum to 1, so 0 is the exact logarithm, free of rounding; log2_mu
  // then equals log2_p, and a equals f.
  const double log2_z = q == 1 ? 0 : log2_partition(terms, q);
  double a = 0, f = 0;
  for (const term& t : terms) {
    const double log2_mu = q * t.log2_p - log2_z;
    // Boxes of one mass share one mu, so the weight is mu times their number, while f takes the
    // logarithm of a single box's mu.
    const double weight = std::exp2(log2_mu + t.log2_boxes);
    a = a + weight * t.log2_p;
    f = f + weight * log2_mu;
  }
  return {log2_z, a, f};
}

slope_estimate estimate_of(const fit_result& fit) {
  slope_estimate e;
  e.value = fit.slope;
  e.has_interval = fit.has_interval;
  if (!fit.has_interval) {
    e.standard_error = e.low = e.high = NAN;
    return e;
  }
  e.standard_error = fit.standard_error;
  e.low = fit.slope - fit.t * fit.standard_error;
  e.high = fit.slope + fit.t * fit.standard_error;
  return e;
}

std::vector<spectrum_row> fit_spectrum(const std::vector<side_masses>& sides,
                                       uint64_t total,
                                       const std::vector<double>& qs,
                                       fit_range rows) {
  const std::vector<double> x = log2_sides_of(sides);
  std::vector<spectrum_row> out;
  for (const double q : qs) {
    std::vector<double> tau(sides.size()), dq(sides.size()),
        alpha(sides.size()), f(sides.size());
    for (size_t k = 0; k < sides.size(); ++k) {
      const spectrum_sums s = sums_at(sides[k], total, q);
      tau[k] = s.log2_z;
      // At q = 1 the quotient would be 0 / 0; its limit there is the information sum, s.a.
      dq[k] = q == 1 ? s.a : s.log2_z / (q - 1);
      alpha[k] = s.a;
      f[k] = s.f;
    }
    spectrum_row row;
    row.q = q;
    row.tau = estimate_of(fit_values(tau, x, rows));
    row.dq = estimate_of(fit_values(dq, x, rows));
    row.alpha = estimate_of(fit_values(alpha, x, rows));
    row.f = estimate_of(fit_values(f, x, rows));
    out.push_back(row);
  }
  return out;
}

bool rests_on_few_steps(const std::vector<side_masses>& sides, uint64_t total,
                        double q, fit_range rows) {
  // Written this way, the test also returns false for a NaN q.
  if (!(q < 0))
    return false;
  // Both ends are included and index sides directly, so they must lie within it.
  for (int32_t k = rows.start_radius; k <= rows.end_radius; ++k) {
    const side_masses& s = sides[k];
    if (s.side == 1 || s.counts.empty())
      continue;
    const std::vector<term> terms = terms_of(s, total);
    const double log2_z = log2_partition(terms, q);
    double few = 0;
    // Each addend is a share of Z. At q = -1, single boxes of mass 1 and 15 in a total of 16
    // contribute 16 and 16/15, so the light box holds 15/16 and the answer is true.
    for (size_t j = 0; j < terms.size(); ++j)
      if (s.counts[j].mass <= handful_of_steps)
        few = few + std::exp2(q * terms[j].log2_p + terms[j].log2_boxes -
                              log2_z);
    if (few > 0.5)
      return true;
  }
  return false;
}
