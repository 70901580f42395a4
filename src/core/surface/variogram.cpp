#include "surface/variogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The sums of 8- and 16-bit samples (variogram.h): t(a, b) is u_a * u_b
// for P = 2 and min(u_a, u_b) for P = 1, so that |a - b|^P = t(a, a) +
// t(b, b) - 2 t(a, b), the rows read by every lag taken as u once.
__extension__ typedef __int128 signed_wide;

template <int P>
int64_t pair_terms_plain(const int16_t* a, const int16_t* b, int64_t n) {
  int64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t ua = a[i], ub = b[i];
    sum += P == 2 ? ua * ub : std::min(ua, ub);
  }
  return sum;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define GRIDMERE_VECTOR_TERMS 1

// pair_terms_plain on AVX2 or AVX-512, V the vector and the operations on
// it. A product pair summed by madd lies in [-2^31 + 2^16, 2^31]: one
// less, it fits 32 bits, and its high halves (below 2^15 in size) and the
// whole sums modulo 2^32 add up exactly in 32-bit lanes for 2^15 steps; a
// minimum pair lies in [-2^16, 2^16).
#define GRIDMERE_PAIR_TERMS(NAME, TARGET, V, LANES, LOAD, STORE, ZERO, SET16, \
                            SET32, MADD, ADD32, HIGH16, MIN16)                 \
  template <int P>                                                             \
  __attribute__((target(TARGET))) int64_t NAME(const int16_t* a,               \
                                               const int16_t* b, int64_t n) {  \
    constexpr int64_t lanes = LANES, steps = 32767;                            \
    int64_t sum = 0, i = 0;                                                    \
    alignas(64) int32_t high[LANES / 2], whole[LANES / 2];                     \
    const V ones = SET16(1), less = SET32(-1);                                 \
    while (n - i >= lanes) {                                                   \
      const int64_t count = std::min((n - i) / lanes, steps);                  \
      V h = ZERO(), w = ZERO();                                                \
      for (int64_t k = 0; k < count; ++k, i += lanes) {                        \
        const V ua = LOAD(reinterpret_cast<const V*>(a + i));                  \
        const V ub = LOAD(reinterpret_cast<const V*>(b + i));                  \
        if constexpr (P == 2) {                                                \
          const V x = ADD32(MADD(ua, ub), less);                               \
          h = ADD32(h, HIGH16(x));                                             \
          w = ADD32(w, x);                                                     \
        } else {                                                               \
          w = ADD32(w, MADD(MIN16(ua, ub), ones));                             \
        }                                                                      \
      }                                                                        \
      STORE(reinterpret_cast<V*>(high), h);                                    \
      STORE(reinterpret_cast<V*>(whole), w);                                   \
      for (int l = 0; l < LANES / 2; ++l) {                                    \
        if constexpr (P == 2) {                                                \
          const uint32_t low = static_cast<uint32_t>(whole[l]) -               \
                               (static_cast<uint32_t>(high[l]) << 16);         \
          sum += int64_t{high[l]} * 65536 + low + count;                       \
        } else {                                                               \
          sum += whole[l];                                                     \
        }                                                                      \
      }                                                                        \
    }                                                                          \
    return sum + pair_terms_plain<P>(a + i, b + i, n - i);                     \
  }

// The high halves of 32-bit lanes, signed: AVX-512's in the masked form,
// whose plain one GCC 12 takes for a read of an unset value.
__attribute__((target("avx2"))) inline __m256i high_halves(__m256i x) {
  return _mm256_srai_epi32(x, 16);
}

__attribute__((target("avx512bw"))) inline __m512i high_halves(__m512i x) {
  return _mm512_maskz_srai_epi32(0xffff, x, 16);
}

GRIDMERE_PAIR_TERMS(pair_terms_avx2, "avx2", __m256i, 16, _mm256_loadu_si256,
                    _mm256_store_si256, _mm256_setzero_si256, _mm256_set1_epi16,
                    _mm256_set1_epi32, _mm256_madd_epi16, _mm256_add_epi32,
                    high_halves, _mm256_min_epi16)
GRIDMERE_PAIR_TERMS(pair_terms_avx512, "avx512bw", __m512i, 32,
                    _mm512_loadu_si512, _mm512_store_si512,
                    _mm512_setzero_si512, _mm512_set1_epi16, _mm512_set1_epi32,
                    _mm512_madd_epi16, _mm512_add_epi32, high_halves,
                    _mm512_min_epi16)
#undef GRIDMERE_PAIR_TERMS
#endif

// The widest vectors the processor has.
enum class vector_width { plain, avx2, avx512 };

vector_width widest_vectors() {
#if defined(GRIDMERE_VECTOR_TERMS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw"))
    return vector_width::avx512;
  if (__builtin_cpu_supports("avx2"))
    return vector_width::avx2;
#endif
  return vector_width::plain;
}

// The sum of t(a[i], b[i]) over n pairs of u.
template <int P>
int64_t pair_terms(const int16_t* a, const int16_t* b, int64_t n) {
#if defined(GRIDMERE_VECTOR_TERMS)
  static const vector_width width = widest_vectors();
  if (width == vector_width::avx512)
    return pair_terms_avx512<P>(a, b, n);
  if (width == vector_width::avx2)
    return pair_terms_avx2<P>(a, b, n);
#endif
  return pair_terms_plain<P>(a, b, n);
}

// u of n samples into out, built also for AVX2 on x86-64
// with GCC, chosen when the program loads where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRIDMERE_WIDE_VECTORS \
  __attribute__((target_clones("avx2", "default")))
#else
#define GRIDMERE_WIDE_VECTORS
#endif

template <class T>
void signed_samples_of(const T* r, int64_t n, int16_t* out) {
  for (int64_t x = 0; x < n; ++x)
    out[x] = static_cast<int16_t>(r[x] ^ 0x8000);
}

GRIDMERE_WIDE_VECTORS void signed_samples(const uint8_t* r, int64_t n,
                                          int16_t* out) {
  signed_samples_of(r, n, out);
}

GRIDMERE_WIDE_VECTORS void signed_samples(const uint16_t* r, int64_t n,
                                          int16_t* out) {
  signed_samples_of(r, n, out);
}

// The positions along a row where the sums of t(a, a) are taken: each lag
// h below the width w and w - h, and w, ascending, without repeats; a
// lag's pairs along a row are [0, w - h) against [h, w).
struct row_cuts {
  std::vector<int64_t> at;
  std::vector<size_t> lag_at, rest_at;  // a lag's h and w - h in at

  row_cuts(const std::vector<int64_t>& lags, int64_t w) {
    for (int64_t h : lags)
      if (h < w) {
        at.push_back(h);
        at.push_back(w - h);
      }
    at.push_back(w);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (int64_t h : lags) {
      const int64_t c = h < w ? h : w;
      lag_at.push_back(std::lower_bound(at.begin(), at.end(), c) - at.begin());
      rest_at.push_back(
          std::lower_bound(at.begin(), at.end(), w - std::min(h, w)) -
          at.begin());
    }
  }
};

// The columns taken at a time down the rows: as many as keep the rows
// held (512 Ki samples, 1 MiB as u) in the processor's nearest cache
// but one, at least 16.
int64_t strip_columns(int64_t w, int64_t rows) {
  const int64_t fit = (int64_t{1} << 19) / rows;
  return std::min(w, std::max<int64_t>(16, fit / 16 * 16));
}

// Rows [first, last) of the sums of every lag into sums (pairs along the
// rows whole, pairs down from these rows less the t(a, a) terms, which
// depend on the rows alone), and each row's sum of t(a, a) into row_terms.
template <int P, class T>
void narrow_rows(const grey_view<T>& g, const std::vector<int64_t>& lags,
                 const row_cuts& cuts, int64_t first, int64_t last,
                 int64_t* row_terms, signed_wide* sums) {
  const int64_t w = g.width, h = g.height;
  std::vector<int64_t> upto(cuts.at.size());
  std::vector<int16_t> u(static_cast<size_t>(w));
  auto take_u = [](const T* r, int64_t n, int16_t* out) {
    signed_samples(r, n, out);
  };
  for (int64_t y = first; y < last; ++y) {
    take_u(g.samples + y * w, w, u.data());
    const int16_t* r = u.data();
    int64_t from = 0, running = 0;
    for (size_t c = 0; c < cuts.at.size(); ++c) {
      running += pair_terms<P>(r + from, r + from, cuts.at[c] - from);
      upto[c] = running;
      from = cuts.at[c];
    }
    row_terms[y] = running;
    for (size_t k = 0; k < lags.size(); ++k) {
      const int64_t lag = lags[k];
      if (lag >= w)
        continue;
      const int64_t along = pair_terms<P>(r, r + lag, w - lag);
      sums[k] += static_cast<signed_wide>(upto[cuts.rest_at[k]]) + running -
                 upto[cuts.lag_at[k]] - 2 * static_cast<signed_wide>(along);
    }
  }
  // Down the columns, a strip of columns at a time: the strip's rows from
  // first to the last the lags reach, as u, one after the other, so that a
  // lag's pairs are one run of the strip against itself a lag further on,
  // read from the cache rather than a row apart in the picture.
  int64_t most = 0;
  for (int64_t lag : lags)
    if (lag < h)
      most = std::max(most, lag);
  const int64_t reach = std::min(h, last + most) - first;
  const int64_t strip = strip_columns(w, reach);
  block<int16_t> column(static_cast<size_t>(reach * strip), unfilled);
  for (int64_t x0 = 0; x0 < w; x0 += strip) {
    const int64_t n = std::min(strip, w - x0);
    for (int64_t y = 0; y < reach; ++y) {
      const T* r = g.samples + (first + y) * w + x0;
      // The rows a strip apart are a stride the processor does not
      // foresee: asked for some rows ahead.
      if (y + 16 < reach)
        for (int64_t x = 0; x < n; x += 64 / static_cast<int64_t>(sizeof(T)))
          __builtin_prefetch(r + 16 * w + x);
      take_u(r, n, column.data() + y * n);
    }
    for (size_t k = 0; k < lags.size(); ++k) {
      const int64_t rows = std::min(last, h - lags[k]) - first;
      if (rows > 0) {
        const int16_t* c = column.data();
        sums[k] -= 2 * static_cast<signed_wide>(
                           pair_terms<P>(c, c + lags[k] * n, rows * n));
      }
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
    const row_cuts cuts(lags, w);
    block<int64_t> row_terms(static_cast<size_t>(h), unfilled);
    std::vector<std::vector<signed_wide>> parts(
        used, std::vector<signed_wide>(lags.size(), 0));
    run_workers(used, [&](int32_t c) {
      const auto [first, last] = share_of(h, c, used);
      if (p == 1)
        narrow_rows<1>(picture, lags, cuts, first, last, row_terms.data(),
                       parts[c].data());
      else
        narrow_rows<2>(picture, lags, cuts, first, last, row_terms.data(),
                       parts[c].data());
    });
    // The t(a, a) terms of the pairs down the columns: rows [0, h - lag)
    // and [lag, h), from the sums of the rows before each.
    std::vector<signed_wide> before(static_cast<size_t>(h) + 1, 0);
    for (int64_t y = 0; y < h; ++y)
      before[y + 1] = before[y] + row_terms[y];
    for (size_t k = 0; k < lags.size(); ++k) {
      result[k].lag = lags[k];
      result[k].pairs = pairs_at(w, h, lags[k]);
      signed_wide sum = 0;
      for (const std::vector<signed_wide>& part : parts)
        sum += part[k];
      if (lags[k] < h)
        sum += before[h - lags[k]] + (before[h] - before[lags[k]]);
      result[k].variation =
          result[k].pairs == 0
              ? std::numeric_limits<double>::quiet_NaN()
              : static_cast<double>(
                    static_cast<long double>(static_cast<wide_sum>(sum)) /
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
