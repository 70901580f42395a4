#include "surface/variogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "util/block.h"
#include "util/fail.h"
#include "util/number_text.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

// |a - b|^P of two samples, in the exact type S of their sums: integers
// differenced in 64 bits, where every difference and square fits.
template <int P, class S, class T>
S power_of_difference(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    const long double d =
        std::fabs(static_cast<long double>(a) - static_cast<long double>(b));
    return P == 1 ? d : d * d;
  } else {
    const int64_t signed_d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
    const uint64_t d = static_cast<uint64_t>(signed_d < 0 ? -signed_d : signed_d);
    return static_cast<S>(P == 1 ? d : d * d);
  }
}

// The sum of |dz|^P over the pairs h apart along the row y and down from
// it to the row y + h. Narrow integers sum a row in 64 bits: a difference
// squared is below 2^32, a row below 2^31 of them.
template <int P, class T>
auto row_sum(const grey_view<T>& g, int64_t y, int64_t h) {
  using S = std::conditional_t<std::is_floating_point_v<T>, long double,
                               std::conditional_t<(sizeof(T) <= 2), uint64_t,
                                                  wide_sum>>;
  S sum = 0;
  const T* r = g.samples + y * g.width;
  for (int64_t x = 0; x + h < g.width; ++x)
    sum += power_of_difference<P, S>(r[x + h], r[x]);
  if (y + h < g.height) {
    const T* d = r + h * g.width;
    for (int64_t x = 0; x < g.width; ++x)
      sum += power_of_difference<P, S>(d[x], r[x]);
  }
  return sum;
}

template <class T>
auto row_sum(const grey_view<T>& g, int64_t y, int64_t h, int32_t p) {
  return p == 1 ? row_sum<1>(g, y, h) : row_sum<2>(g, y, h);
}

// The sum of |a[i] - b[i]|^P over n pairs of 8- or 16-bit samples: the
// difference in the samples' own type, its square in 32 bits, where both
// fit, so that the loop runs on vectors without 64-bit products.
template <int P, class T>
[[gnu::always_inline]] inline uint64_t narrow_pairs(const T* a, const T* b,
                                                    int64_t n) {
  static_assert(std::is_unsigned_v<T> && sizeof(T) <= 2);
  uint64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const T d = static_cast<T>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    const uint32_t v =
        P == 1 ? uint32_t{d} : static_cast<uint32_t>(uint32_t{d} * d);
    sum += v;
  }
  return sum;
}

// narrow_pairs built twice on x86-64, for its baseline and for AVX2, the
// one the processor has chosen when the program loads: twice the samples
// a vector, the same sums.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRIDMERE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define GRIDMERE_WIDE_VECTORS
#endif

GRIDMERE_WIDE_VECTORS uint64_t pairs_sum(const uint8_t* a, const uint8_t* b,
                                         int64_t n, int32_t p) {
  return p == 1 ? narrow_pairs<1>(a, b, n) : narrow_pairs<2>(a, b, n);
}

GRIDMERE_WIDE_VECTORS uint64_t pairs_sum(const uint16_t* a, const uint16_t* b,
                                         int64_t n, int32_t p) {
  return p == 1 ? narrow_pairs<1>(a, b, n) : narrow_pairs<2>(a, b, n);
}

// The sums of rows [first, last) at every lag into sums, one per lag: each
// row's pairs at all the lags while the row is in the cache, the row read
// once for them all rather than once a lag.
template <int P, class T>
void narrow_rows(const grey_view<T>& g, const std::vector<int64_t>& lags,
                 int64_t first, int64_t last, wide_sum* sums) {
  for (int64_t y = first; y < last; ++y) {
    const T* r = g.samples + y * g.width;
    for (size_t k = 0; k < lags.size(); ++k) {
      const int64_t h = lags[k];
      uint64_t sum = 0;
      if (h < g.width)
        sum += pairs_sum(r + h, r, g.width - h, P);
      if (y + h < g.height)
        sum += pairs_sum(r + h * g.width, r, g.width, P);
      sums[k] += sum;
    }
  }
}

uint64_t pairs_at(int64_t w, int64_t h, int64_t lag) {
  uint64_t n = 0;
  if (lag < w)
    n += static_cast<uint64_t>(h) * static_cast<uint64_t>(w - lag);
  if (lag < h)
    n += static_cast<uint64_t>(w) * static_cast<uint64_t>(h - lag);
  return n;
}

}  // namespace

std::vector<int64_t> variogram_lags(int64_t extent) {
  std::vector<int64_t> lags = {1};
  while (lags.back() * 4 <= extent)
    lags.push_back(lags.back() * 2);
  return lags;
}

template <class T>
std::string variation_at_lags(const grey_view<T>& picture,
                              const std::vector<int64_t>& lags, int32_t p,
                              int32_t workers,
                              std::vector<lag_variation>* out) {
  GRIDMERE_ASSERT(workers >= 1 && (p == 1 || p == 2));
  GRIDMERE_ASSERT(picture.width >= 1 && picture.height >= 1);
  constexpr bool floats = std::is_floating_point_v<T>;
  const int64_t w = picture.width, h = picture.height;
  if constexpr (floats) {
    const size_t count = static_cast<size_t>(w * h);
    for (size_t i = 0; i < count; ++i)
      if (!std::isfinite(picture.samples[i]))
        return "a sample of the picture is not a finite number";
  }
  block<long double> rows(floats ? static_cast<size_t>(h) : 0, unfilled);
  std::vector<lag_variation> result(lags.size());
  if constexpr (!floats && sizeof(T) <= 2) {
    for (int64_t lag : lags)
      GRIDMERE_ASSERT(lag >= 1);
    const int32_t used =
        workers_for(workers, h, 2 * w * h * static_cast<int64_t>(lags.size()));
    std::vector<std::vector<wide_sum>> parts(
        used, std::vector<wide_sum>(lags.size(), 0));
    run_workers(used, [&](int32_t c) {
      const auto [first, last] = share_of(h, c, used);
      if (p == 1)
        narrow_rows<1>(picture, lags, first, last, parts[c].data());
      else
        narrow_rows<2>(picture, lags, first, last, parts[c].data());
    });
    for (size_t k = 0; k < lags.size(); ++k) {
      result[k].lag = lags[k];
      result[k].pairs = pairs_at(w, h, lags[k]);
      wide_sum sum = 0;
      for (const std::vector<wide_sum>& part : parts)
        sum += part[k];
      result[k].variation =
          result[k].pairs == 0
              ? std::numeric_limits<double>::quiet_NaN()
              : static_cast<double>(static_cast<long double>(sum) /
                                    static_cast<long double>(result[k].pairs));
    }
    *out = std::move(result);
    return "";
  }
  for (size_t k = 0; k < lags.size(); ++k) {
    const int64_t lag = lags[k];
    GRIDMERE_ASSERT(lag >= 1);
    result[k].lag = lag;
    result[k].pairs = pairs_at(w, h, lag);
    if (result[k].pairs == 0) {
      result[k].variation = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const int32_t used = workers_for(workers, h, 2 * w * h);
    long double mean = 0;
    if constexpr (floats) {
      run_workers(used, [&](int32_t c) {
        const auto [first, last] = share_of(h, c, used);
        for (int64_t y = first; y < last; ++y)
          rows[y] = row_sum(picture, y, lag, p);
      });
      long double sum = 0;
      for (int64_t y = 0; y < h; ++y)
        sum += rows[y];
      mean = sum / static_cast<long double>(result[k].pairs);
    } else {
      std::vector<wide_sum> parts(used, 0);
      run_workers(used, [&](int32_t c) {
        const auto [first, last] = share_of(h, c, used);
        wide_sum sum = 0;
        for (int64_t y = first; y < last; ++y)
          sum += row_sum(picture, y, lag, p);
        parts[c] = sum;
      });
      wide_sum sum = 0;
      for (wide_sum s : parts)
        sum += s;
      mean = static_cast<long double>(sum) /
             static_cast<long double>(result[k].pairs);
    }
    result[k].variation = static_cast<double>(mean);
  }
  *out = std::move(result);
  return "";
}

std::string variation_table_text(const std::vector<lag_variation>& rows) {
  std::string text = "lag variation\n";
  for (const lag_variation& r : rows)
    text += std::to_string(r.lag) + " " + format_number(r.variation) + "\n";
  return text;
}

template std::string variation_at_lags(const grey_view<uint8_t>&,
                                       const std::vector<int64_t>&, int32_t,
                                       int32_t, std::vector<lag_variation>*);
template std::string variation_at_lags(const grey_view<uint16_t>&,
                                       const std::vector<int64_t>&, int32_t,
                                       int32_t, std::vector<lag_variation>*);
template std::string variation_at_lags(const grey_view<uint32_t>&,
                                       const std::vector<int64_t>&, int32_t,
                                       int32_t, std::vector<lag_variation>*);
template std::string variation_at_lags(const grey_view<float>&,
                                       const std::vector<int64_t>&, int32_t,
                                       int32_t, std::vector<lag_variation>*);
template std::string variation_at_lags(const grey_view<double>&,
                                       const std::vector<int64_t>&, int32_t,
                                       int32_t, std::vector<lag_variation>*);
