// The spectrum on measures whose every level obeys its power law exactly,
// multiplicative cascades, against their closed forms; and the error of
// the finite differences the direct method does without.

#include "mass/multifractal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid/side_series.h"
#include "mass_test_support.h"

namespace {

struct closed_form {
  double tau, dq, alpha, f;
};

// The spectrum of a cascade of probabilities p at q.
closed_form cascade_spectrum(const std::vector<double>& p, double q) {
  double z = 0, a = 0;
  for (double v : p)
    if (v > 0) {
      z += std::pow(v, q);
      a -= std::pow(v, q) * std::log2(v);
    }
  closed_form c;
  c.alpha = a / z;
  if (q == 1) {
    c.dq = c.alpha;
    c.tau = 0;
  } else {
    c.dq = std::log2(z) / (1 - q);
    c.tau = (q - 1) * c.dq;
  }
  c.f = q * c.alpha - c.tau;
  return c;
}

std::vector<double> probabilities(const uint32_t* w, int n) {
  double sum = 0;
  for (int k = 0; k < n; ++k)
    sum += w[k];
  std::vector<double> p;
  for (int k = 0; k < n; ++k)
    p.push_back(w[k] / sum);
  return p;
}

std::vector<spectrum_row> spectrum_of(const std::vector<uint32_t>& m,
                                      int64_t n, int64_t depth, bool volume,
                                      const std::vector<int64_t>& sides,
                                      const std::vector<double>& qs) {
  const std::vector<side_masses> h =
      corner_masses(m.data(), n, n, depth, volume, sides, 4);
  return fit_spectrum(h, h[0].total(), qs,
                      {0, static_cast<int32_t>(sides.size()) - 1});
}

void expect_closed_form(const std::vector<spectrum_row>& rows,
                        const std::vector<double>& p, double tolerance) {
  for (const spectrum_row& r : rows) {
    const closed_form c = cascade_spectrum(p, r.q);
    EXPECT_NEAR(r.tau.value, c.tau, tolerance) << "q " << r.q;
    EXPECT_NEAR(r.dq.value, c.dq, tolerance) << "q " << r.q;
    EXPECT_NEAR(r.alpha.value, c.alpha, tolerance) << "q " << r.q;
    EXPECT_NEAR(r.f.value, c.f, tolerance) << "q " << r.q;
    EXPECT_NEAR(r.f.standard_error, 0, tolerance) << "q " << r.q;
    EXPECT_TRUE(r.f.has_interval);
  }
}

TEST(Spectrum, SquareCascadeMatchesItsClosedForm) {
  const uint32_t w[4] = {4, 3, 2, 1};
  const std::vector<uint32_t> m = square_cascade(w, 10);
  std::vector<int64_t> sides;
  for (int64_t s = 1; s <= 512; s *= 2)
    sides.push_back(s);
  expect_closed_form(spectrum_of(m, 1024, 1, false, sides, default_qs()),
                     probabilities(w, 4), 1e-12);
}

TEST(Spectrum, ThreeQuartersCascadeIsLog2Of3AtEveryQ) {
  const uint32_t w[4] = {1, 1, 0, 1};
  const std::vector<uint32_t> m = square_cascade(w, 8);
  const std::vector<spectrum_row> rows = spectrum_of(
      m, 256, 1, false, power_of_two_sides(256), default_qs());
  for (const spectrum_row& r : rows) {
    EXPECT_NEAR(r.dq.value, std::log2(3.0), 1e-12) << "q " << r.q;
    EXPECT_NEAR(r.alpha.value, std::log2(3.0), 1e-12) << "q " << r.q;
    EXPECT_NEAR(r.f.value, std::log2(3.0), 1e-12) << "q " << r.q;
  }
}

TEST(Spectrum, CubeCascadeMatchesItsClosedForm) {
  const uint32_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint32_t> m = cube_cascade(w, 6);
  expect_closed_form(spectrum_of(m, 64, 64, true, {1, 2, 4, 8, 16, 32},
                                 default_qs()),
                     probabilities(w, 8), 1e-12);
}

TEST(Spectrum, ExtremeQNeitherOverflowsNorVanishes) {
  const uint32_t w[4] = {4, 3, 2, 1};
  const std::vector<uint32_t> m = square_cascade(w, 6);
  const std::vector<int64_t> sides = {1, 2, 4, 8, 16, 32};
  expect_closed_form(spectrum_of(m, 64, 1, false, sides, {-60, 60}),
                     probabilities(w, 4), 1e-10);
  // 0.1^-4000 is far past the largest double; the sums never form it.
  // The lightest box (or the heaviest) is then all of the sum:
  // D_q = q log2 p / (1 - q) to within 10^-500.
  for (const spectrum_row& r :
       spectrum_of(m, 64, 1, false, sides, {-4000, 4000})) {
    const double p = r.q < 0 ? 0.1 : 0.4;
    EXPECT_NEAR(r.dq.value, r.q * std::log2(p) / (1 - r.q), 1e-12);
    EXPECT_TRUE(std::isfinite(r.f.value));
  }
}

TEST(Spectrum, FiniteDifferencesOfTauMissFByATenth) {
  // The construction that differentiates tau(q) = (q - 1) D_q with a step
  // of 1 is off by about 0.1 in f at q = -5 and 5 on the cascade, where the
  // direct method's own lines are exact.
  const uint32_t w[4] = {4, 3, 2, 1};
  const std::vector<double> p = probabilities(w, 4);
  const std::vector<uint32_t> m = square_cascade(w, 8);
  std::vector<double> qs;
  for (int q = -5; q <= 5; ++q)
    qs.push_back(q);
  const std::vector<spectrum_row> rows =
      spectrum_of(m, 256, 1, false, power_of_two_sides(128), qs);
  const size_t last = rows.size() - 1;
  const double alpha_low = rows[1].tau.value - rows[0].tau.value;
  const double alpha_high = rows[last].tau.value - rows[last - 1].tau.value;
  const double f_low = -5 * alpha_low - rows[0].tau.value;
  const double f_high = 5 * alpha_high - rows[last].tau.value;
  EXPECT_NEAR(f_low - cascade_spectrum(p, -5).f, 0.0977, 0.001);
  EXPECT_NEAR(f_high - cascade_spectrum(p, 5).f, 0.0979, 0.001);
  EXPECT_NEAR(rows[0].f.value, cascade_spectrum(p, -5).f, 1e-12);
  EXPECT_NEAR(rows[last].f.value, cascade_spectrum(p, 5).f, 1e-12);
}

TEST(Spectrum, EmptyBoxesNeverEnterTheSums) {
  // One foreground pixel: every occupied box holds all of the mass, so
  // every sum is 0 at every side and every q, negative q included.
  side_masses one{.side = 4, .counts = {{5, 1}}};
  for (const double q : {-5.0, 0.0, 1.0, 2.5}) {
    const spectrum_sums s = sums_at(one, 5, q);
    EXPECT_EQ(s.log2_z, 0);
    EXPECT_EQ(s.a, 0);
    EXPECT_EQ(s.f, 0);
  }
  EXPECT_TRUE(std::isnan(sums_at(side_masses{}, 5, 2).log2_z));
}

TEST(Spectrum, FewStepsWarnOnlyForNegativeQ) {
  // Boxes of one sample step beside boxes of a thousand: q < 0 rests on
  // the light ones.
  const std::vector<side_masses> sides = {
      {.side = 1, .counts = {{1, 10}, {1000, 10}}},
      {.side = 2, .counts = {{2, 5}, {4000, 5}}}};
  EXPECT_TRUE(rests_on_few_steps(sides, 10010, -1, {0, 1}));
  EXPECT_FALSE(rests_on_few_steps(sides, 10010, 0, {0, 1}));
  EXPECT_FALSE(rests_on_few_steps(sides, 10010, 2, {0, 1}));
  const std::vector<side_masses> heavy = {
      {.side = 1, .counts = {{1, 10}}}, {.side = 2, .counts = {{400, 5}}}};
  EXPECT_FALSE(rests_on_few_steps(heavy, 2000, -1, {0, 1}));
}

}  // namespace
