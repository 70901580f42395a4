// The variogram and the madogram: the sums over the pairs against a pair
// by pair count on small random pictures of every sample type, the exact
// cases (constant, plane, checkerboard), the lags, and the table.
#include "surface/variogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Each pair is taken once, from its left or upper sample. A 17 x 9 picture at lag 5 has 9 * 12
// pairs across and 17 * 4 down, 176 in all.
template <class T>
long double brute_variation(const std::vector<T>& z, int64_t w, int64_t h,
                            int64_t lag, int32_t p, uint64_t* pairs) {
  long double sum = 0;
  *pairs = 0;
  auto add = [&](T a, T b) {
    // Both samples are widened before subtracting, so unsigned types cannot wrap below zero.
    const long double d =
        std::fabs(static_cast<long double>(a) - static_cast<long double>(b));
    sum += p == 1 ? d : d * d;
    ++*pairs;
  };
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      if (x + lag < w)
        add(z[y * w + x], z[y * w + x + lag]);
      if (y + lag < h)
        add(z[y * w + x], z[(y + lag) * w + x]);
    }
  // With no pairs this is 0 / 0, and callers look at pairs before using the result.
  return sum / *pairs;
}

template <class T>
std::vector<lag_variation> measured(const std::vector<T>& z, int64_t w,
                                    int64_t h, const std::vector<int64_t>& lags,
                                    int32_t p, int32_t workers = 1) {
  std::vector<lag_variation> out;
  // The lags are handed on as given, and the tests read result k as the answer for lags[k].
  EXPECT_EQ(variation_at_lags(grey_view<T>{z.data(), w, h}, lags, p, workers,
                              &out),
            "");
  return out;
}

template <class T>
void check_against_brute(int64_t w, int64_t h, double top, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, top);
  std::vector<T> z(w * h);
  // Integer samples are drawn below top and rounded down, so a top of 256 yields 0 to 255 and the
  // cast loses nothing.
  for (T& v : z)
    v = static_cast<T>(std::is_floating_point_v<T> ? u(rng)
                                                   : std::floor(u(rng)));
  // Lag 40 is longer than every picture tested here, so the case without pairs is always reached.
  const std::vector<int64_t> lags = {1, 2, 3, 5, 8, 13, 40};
  for (int32_t p : {1, 2}) {
    const std::vector<lag_variation> got = measured(z, w, h, lags, p);
    for (size_t k = 0; k < lags.size(); ++k) {
      uint64_t pairs = 0;
      const long double want = brute_variation(z, w, h, lags[k], p, &pairs);
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " lag " << lags[k]
                                        << " p " << p);
      EXPECT_EQ(got[k].lag, lags[k]);
      EXPECT_EQ(got[k].pairs, pairs);
      if (pairs == 0) {
        EXPECT_TRUE(std::isnan(got[k].variation));
      } else {
        // The tolerance is relative, as the sums grow with the sample range; a wanted value of
        // zero leaves no room at all.
        EXPECT_NEAR(got[k].variation, static_cast<double>(want),
                    1e-12 * static_cast<double>(want));
      }
    }
  }
}

TEST(Variation, EqualsPairByPairOnEveryType) {
  check_against_brute<uint8_t>(17, 9, 256, 1);
  check_against_brute<uint8_t>(1, 12, 256, 2);
  check_against_brute<uint16_t>(20, 20, 65536, 3);
  check_against_brute<uint32_t>(9, 15, 4294967296.0, 4);
  check_against_brute<float>(11, 7, 1, 5);
  check_against_brute<double>(6, 14, 1e6, 6);
}

// The narrow integers' sums, exact, against a pair by pair sum in 64 bits
// on the extreme samples, where a difference squared nearly fills 32 bits,
// over rows long enough for whole vectors and their tails, at lags in any
// order, repeated, and past the picture's sides (or at the lags given).
template <class T>
void check_exact_extremes(int64_t w, int64_t h, uint32_t seed,
                          std::vector<int64_t> lags = {}) {
  std::mt19937 rng(seed);
  std::vector<T> z(w * h);
  // About a third of the samples are the type's maximum, a third zero and a third random, so the
  // greatest possible difference is common.
  for (T& v : z)
    v = rng() % 3 == 0 ? std::numeric_limits<T>::max()
                       : static_cast<T>(rng() % 2 ? 0 : rng());
  // These lags are out of order and repeat 1. At w or h one direction has no pairs, and at w + h
  // neither has.
  if (lags.empty())
    lags = {40, 1, 7, 1, 64, w, h, w + h, 2};
  for (int32_t p : {1, 2}) {
    const std::vector<lag_variation> got = measured(z, w, h, lags, p);
    const std::vector<lag_variation> threads = measured(z, w, h, lags, p, 3);
    for (size_t k = 0; k < lags.size(); ++k) {
      uint64_t sum = 0, pairs = 0;
      auto add = [&](T a, T b) {
        // The larger sample comes first, so the difference is never negative. Its square is at
        // most 65535 * 65535 = 4294836225, and 64 bits hold the sum for all sizes used here.
        const uint64_t d = a > b ? a - b : b - a;
        sum += p == 1 ? d : d * d;
        ++pairs;
      };
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
          if (x + lags[k] < w)
            add(z[y * w + x], z[y * w + x + lags[k]]);
          if (y + lags[k] < h)
            add(z[y * w + x], z[(y + lags[k]) * w + x]);
        }
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " lag " << lags[k]
                                        << " p " << p);
      EXPECT_EQ(got[k].lag, lags[k]);
      EXPECT_EQ(got[k].pairs, pairs);
      if (pairs == 0) {
        EXPECT_TRUE(std::isnan(got[k].variation));
        EXPECT_TRUE(std::isnan(threads[k].variation));
      } else {
        const double want = static_cast<double>(
            static_cast<long double>(sum) / static_cast<long double>(pairs));
        // Integer sums have no rounding of their own, so the quotient must match to the last bit,
        // with one worker as with three.
        EXPECT_EQ(got[k].variation, want);
        EXPECT_EQ(threads[k].variation, want);
      }
    }
  }
}

TEST(Variation, NarrowIntegersAreExactAtTheirExtremes) {
  check_exact_extremes<uint8_t>(83, 70, 11);
  check_exact_extremes<uint16_t>(131, 67, 12);
  // A picture one column wide has pairs only down, and one a single row high has pairs only
  // across.
  check_exact_extremes<uint16_t>(1, 90, 13);
  check_exact_extremes<uint16_t>(100, 1, 14);
}

// A lag so long that the pairs down the columns are taken a strip of
// columns at a time, the strips and their tails each exact.
TEST(Variation, LongLagsDownNarrowStripsAreExact) {
  // At lag 3000 a width of 1000 gives no pairs across, and the 100 rows that still have a partner
  // below give 100,000 pairs down. Lag 999 leaves one pair across in each row.
  check_exact_extremes<uint16_t>(1000, 3100, 15, {3000, 1, 999, 17});
  check_exact_extremes<uint8_t>(700, 7000, 16, {6500, 3});
}

TEST(Variation, ThreadsChangeNothing) {
  std::mt19937 rng(8);
  std::vector<float> f(300 * 211);
  std::vector<uint16_t> i(300 * 211);
  for (size_t k = 0; k < f.size(); ++k) {
    f[k] = std::uniform_real_distribution<float>(-1, 1)(rng);
    i[k] = static_cast<uint16_t>(rng());
  }
  const std::vector<int64_t> lags = variogram_lags(300);
  for (int32_t workers : {2, 5}) {
    // Floating sums depend on the order of adding, so equality to the last bit requires that order
    // not to follow the number of workers. The lags end at 128, below both sides, so no NaN can
    // upset the comparison.
    const std::vector<lag_variation> a = measured(f, 300, 211, lags, 2);
    const std::vector<lag_variation> b =
        measured(f, 300, 211, lags, 2, workers);
    const std::vector<lag_variation> c = measured(i, 300, 211, lags, 1);
    const std::vector<lag_variation> d =
        measured(i, 300, 211, lags, 1, workers);
    for (size_t k = 0; k < lags.size(); ++k) {
      EXPECT_EQ(a[k].variation, b[k].variation);
      EXPECT_EQ(c[k].variation, d[k].variation);
    }
  }
}

// D = 3 - slope / p between two lags.
double dimension(const lag_variation& a, const lag_variation& b, int32_t p) {
  // For a plane at lags 1 and 2 with p = 2 the variations are 17 and 68. The slope is 2, divided
  // by p it is 1, and D is 2. Both variations must be above zero for the logarithms.
  return 3 - (std::log2(b.variation) - std::log2(a.variation)) /
                 (std::log2(static_cast<double>(b.lag)) -
                  std::log2(static_cast<double>(a.lag))) /
                 p;
}

TEST(Variation, PlaneIsFlatAndConstantDoesNotMove) {
  const int64_t n = 64;
  std::vector<uint16_t> plane(n * n), constant(n * n, 9);
  // The largest sample is 3 * 63 + 5 * 63 = 504, so the cast never wraps and the slope stays
  // constant.
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x)
      plane[y * n + x] = static_cast<uint16_t>(3 * x + 5 * y);
  const std::vector<int64_t> lags = variogram_lags(n);
  for (int32_t p : {1, 2}) {
    const std::vector<lag_variation> v = measured(plane, n, n, lags, p);
    const std::vector<lag_variation> c = measured(constant, n, n, lags, p);
    for (size_t k = 0; k < lags.size(); ++k) {
      // Both directions have the same number of pairs on a square.
      const double h = static_cast<double>(lags[k]);
      // Samples a lag of h apart differ by 3h across and 5h down, and the equal numbers of pairs
      // make the mean a plain average. At h = 2 that is 8 for p = 1 and 68 for p = 2.
      EXPECT_EQ(v[k].variation,
                p == 1 ? 4 * h : (9 * h * h + 25 * h * h) / 2);
      EXPECT_EQ(c[k].variation, 0);
      // The dimension needs an earlier lag to measure a slope from. The constant picture is left
      // out, as its zero variation has no finite logarithm.
      if (k > 0) {
        EXPECT_NEAR(dimension(v[k - 1], v[k], p), 2, 1e-9);
      }
    }
  }
}

TEST(Variation, CheckerboardMovesAtOddLagsOnly) {
  std::vector<uint8_t> z(8 * 8);
  for (int64_t y = 0; y < 8; ++y)
    for (int64_t x = 0; x < 8; ++x)
      z[y * 8 + x] = (x + y) % 2 ? 255 : 0;
  // An odd lag always joins opposite colours, across or down, so each pair adds 255 squared; an
  // even lag joins equal ones and adds nothing.
  const std::vector<lag_variation> v = measured(z, 8, 8, {1, 2, 3}, 2);
  EXPECT_EQ(v[0].variation, 255.0 * 255.0);
  EXPECT_EQ(v[1].variation, 0);
  EXPECT_EQ(v[2].variation, 255.0 * 255.0);
}

TEST(Variation, RefusesSamplesThatAreNotNumbers) {
  // One NaN among four samples is enough to refuse the whole picture.
  const std::vector<double> z = {0, NAN, 1, 2};
  std::vector<lag_variation> out;
  EXPECT_EQ(variation_at_lags(grey_view<double>{z.data(), 2, 2}, {1}, 2, 1,
                              &out),
            "a sample of the picture is not a finite number");
}

TEST(VariogramLags, PowersOfTwoUpToHalfTheSide) {
  // A side of 1 still gets lag 1, although half of it is less. For 7 the half is 3.5, so 2 is the
  // last power; for 8192 the lags run from 1 to 4096, which makes 13.
  EXPECT_EQ(variogram_lags(1), std::vector<int64_t>({1}));
  EXPECT_EQ(variogram_lags(2), std::vector<int64_t>({1}));
  EXPECT_EQ(variogram_lags(7), std::vector<int64_t>({1, 2}));
  EXPECT_EQ(variogram_lags(8), std::vector<int64_t>({1, 2, 4}));
  EXPECT_EQ(variogram_lags(8192).size(), 13u);
}

TEST(VariationTable, LagAndVariationLines) {
  // The number of pairs is not printed, and a lag without pairs keeps its line with nan as the
  // value.
  EXPECT_EQ(variation_table_text({{.lag = 1, .pairs = 4, .variation = 2.5},
                                  {.lag = 4, .pairs = 0, .variation = NAN}}),
            "lag variation\n1 2.5\n4 nan\n");
}

}  // namespace
