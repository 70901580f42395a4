#include "surface/surface_count.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "grid/grid_origins.h"
#include "grid/side_series.h"
#include "util/block.h"
#include "util/fail.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

// The passes over a picture's rows, inlined into the entry points below
// that are built twice on x86-64 with GCC, for its baseline and for AVX2,
// the one the processor has chosen when the program loads: the extremes
// and the quotients of 16 samples a vector rather than 8.
#define GRIDMERE_PASS [[gnu::always_inline]] inline
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRIDMERE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define GRIDMERE_WIDE_VECTORS
#endif

constexpr double most_integer_levels = 4294967296.0;  // 2^32

// n of one box from its extremes, for one side. Integer samples: every
// quotient in 64-bit integers, through a table of the quotients of each
// level above base when the picture's spread is small.
template <class T>
struct box_heights {
  static constexpr bool floats = std::is_floating_point_v<T>;
  surface_method method = surface_method::dbc;
  T base = 0;
  uint64_t scale = 0;    // M
  uint64_t divisor = 0;  // s * G
  long double fdivisor = 0;
  std::vector<int64_t> table;  // level above base (dbc) or spread (sdbc)
  // When h is a power of two, 2^down, or 1 / h is, 2^up (as with the
  // type's range of levels on a picture whose side is a power of two), a
  // quotient is a shift, which runs on vectors where a lookup does not;
  // shifts is false otherwise.
  bool shifts = false;
  int32_t down = 0, up = 0;

  int64_t direct(T hi, T lo) const {
    if constexpr (floats) {
      const long double m = static_cast<long double>(scale);
      if (method == surface_method::dbc)
        return static_cast<int64_t>(
            std::floor((static_cast<long double>(hi) - base) * m / fdivisor) -
            std::floor((static_cast<long double>(lo) - base) * m / fdivisor)) +
               1;
      return static_cast<int64_t>(std::ceil(
          (static_cast<long double>(hi) - lo + 1) * m / fdivisor));
    } else {
      if (method == surface_method::dbc)
        return static_cast<int64_t>(
                   static_cast<uint64_t>(hi - base) * scale / divisor -
                   static_cast<uint64_t>(lo - base) * scale / divisor) +
               1;
      return static_cast<int64_t>(
          ((static_cast<uint64_t>(hi - lo) + 1) * scale + divisor - 1) /
          divisor);
    }
  }
};

// The running extremes of blocks of s along rows of a table: for the
// columns [first, last) of rows [0, rows), head[y] the extreme of y's block
// from its start to y, tail[y] from y to its end; stride between rows.
template <class T>
GRIDMERE_PASS
void running_extremes(const T* z, int64_t rows, int64_t stride, int64_t first,
                      int64_t last, int64_t s, T* head_max, T* head_min,
                      T* tail_max, T* tail_min) {
  for (int64_t b0 = 0; b0 < rows; b0 += s) {
    const int64_t b1 = std::min(b0 + s, rows) - 1;
    for (int64_t i = first; i < last; ++i)
      head_max[b0 * stride + i] = head_min[b0 * stride + i] =
          z[b0 * stride + i];
    for (int64_t y = b0 + 1; y <= b1; ++y) {
      const T* r = z + y * stride;
      const T* pa = head_max + (y - 1) * stride;
      const T* pi = head_min + (y - 1) * stride;
      T* a = head_max + y * stride;
      T* b = head_min + y * stride;
      for (int64_t i = first; i < last; ++i) {
        a[i] = std::max(pa[i], r[i]);
        b[i] = std::min(pi[i], r[i]);
      }
    }
    for (int64_t i = first; i < last; ++i)
      tail_max[b1 * stride + i] = tail_min[b1 * stride + i] =
          z[b1 * stride + i];
    for (int64_t y = b1 - 1; y >= b0; --y) {
      const T* r = z + y * stride;
      const T* na = tail_max + (y + 1) * stride;
      const T* ni = tail_min + (y + 1) * stride;
      T* a = tail_max + y * stride;
      T* b = tail_min + y * stride;
      for (int64_t i = first; i < last; ++i) {
        a[i] = std::max(na[i], r[i]);
        b[i] = std::min(ni[i], r[i]);
      }
    }
  }
}

// Widens the extremes of rows [y0, y1) of maxima and minima, columns
// [first, last), by the extremes of one row, row_max and row_min.
template <class T>
GRIDMERE_PASS
void widen_rows(T* maxima, T* minima, const T* row_max, const T* row_min,
                int64_t y0, int64_t y1, int64_t stride, int64_t first,
                int64_t last) {
  for (int64_t y = y0; y < y1; ++y) {
    T* a = maxima + y * stride;
    T* b = minima + y * stride;
    for (int64_t i = first; i < last; ++i) {
      a[i] = std::max(a[i], row_max[i]);
      b[i] = std::min(b[i], row_min[i]);
    }
  }
}

// The running extremes of blocks of 2s from those of blocks of s, in
// place, for the columns [first, last): a block's second half is the
// block of s after its first, so the heads there take the extremes of the
// whole first half (the head of its last row) and the tails of the first
// half those of the whole second half (the tail of its first row), rows
// that this leaves as they are. Half of each table read and written once
// costs less than the tables written from the picture.
template <class T>
GRIDMERE_PASS
void doubled_extremes(int64_t rows, int64_t stride, int64_t first,
                      int64_t last, int64_t s, T* head_max, T* head_min,
                      T* tail_max, T* tail_min) {
  for (int64_t b0 = 0; b0 + s < rows; b0 += 2 * s) {
    const int64_t mid = b0 + s, end = std::min(b0 + 2 * s, rows);
    widen_rows(head_max, head_min, head_max + (mid - 1) * stride,
               head_min + (mid - 1) * stride, mid, end, stride, first, last);
    widen_rows(tail_max, tail_min, tail_max + mid * stride,
               tail_min + mid * stride, b0, mid, stride, first, last);
  }
}

// One worker's rows: a band's column extremes and their running extremes
// along the band.
template <class T>
struct band_scratch {
  int64_t width;
  // Level j of a band: the extremes of the 2^j columns from each column,
  // cut at the band's end; level 0 is the band itself.
  block<T> level_max, level_min;  // levels rows of width
  block<T> box_max, box_min;      // the boxes of one side from each column
  block<int64_t> sums;            // per column slot

  band_scratch(int64_t w, int32_t levels, int64_t slots)
      : width(w),
        level_max(static_cast<size_t>(w) * levels, unfilled),
        level_min(static_cast<size_t>(w) * levels, unfilled),
        box_max(w, unfilled), box_min(w, unfilled), sums(slots) {}
  // Level 0 as fill_levels was given it: the band's extremes read where
  // they lie, not copied.
  const T* zero_max = nullptr;
  const T* zero_min = nullptr;
  T* max_at(int32_t j) { return level_max.data() + j * width; }
  T* min_at(int32_t j) { return level_min.data() + j * width; }
  const T* read_max(int32_t j) { return j == 0 ? zero_max : max_at(j); }
  const T* read_min(int32_t j) { return j == 0 ? zero_min : min_at(j); }
};

// The levels a band of width w needs for the side s: 0 up to the largest j
// with 2^j <= s, and no further than the first with 2^j >= w, where every
// box is cut at the end.
int32_t top_level(int64_t s, int64_t w) {
  int32_t j = 0;
  while ((int64_t{2} << j) <= s && (int64_t{1} << j) < w)
    ++j;
  return j;
}

template <class T>
struct side_work {
  int64_t s, width, height;
  const T* head_max;  // the running extremes down the columns, rows of width
  const T* head_min;
  const T* tail_max;
  const T* tail_min;
  const box_heights<T>* heights;
  const axis_origins* xs;
  const axis_origins* ys;
};

// Fills the levels of the band whose column extremes are hi and lo up to
// level top, each from the one before by one maximum and one minimum a
// column (no chain from column to column, so they run on vectors).
template <class T>
GRIDMERE_PASS
void fill_levels(band_scratch<T>* b, const T* hi, const T* lo, int32_t top) {
  const int64_t w = b->width;
  b->zero_max = hi;
  b->zero_min = lo;
  for (int32_t j = 1; j <= top; ++j) {
    const int64_t half = int64_t{1} << (j - 1);
    const T* pa = b->read_max(j - 1);
    const T* pi = b->read_min(j - 1);
    T* a = b->max_at(j);
    T* c = b->min_at(j);
    const int64_t whole = std::max<int64_t>(w - half, 0);
    for (int64_t x = 0; x < whole; ++x) {
      a[x] = std::max(pa[x], pa[x + half]);
      c[x] = std::min(pi[x], pi[x + half]);
    }
    std::copy(pa + whole, pa + w, a + whole);
    std::copy(pi + whole, pi + w, c + whole);
  }
}

// Calls run(r0, hi, lo, count) with the extremes hi[r] and lo[r] of the
// box at slot r0 + r, r < count: for each block of s columns along the
// band, from x0, the boxes starting at x = x0 + r, cut at w; then, from
// slot 1, the boxes [0, t) that a grid at slot t, 1 <= t < min(s, w),
// cuts off at the start. A box of s columns is two overlapping boxes of
// the level 2^j <= s below it.
template <class T, class Run>
GRIDMERE_PASS
void each_box_runs(band_scratch<T>* b, int64_t s, Run&& run) {
  const int64_t w = b->width;
  const int32_t top = top_level(s, w);
  const int64_t k = int64_t{1} << top;
  const T* la = b->read_max(top);
  const T* li = b->read_min(top);
  T* ba = b->box_max.data();
  T* bi = b->box_min.data();
  // Where the level is the boxes, they are read where they lie.
  const T* ra = ba;
  const T* ri = bi;
  if (k >= s || k >= w) {
    ra = la;
    ri = li;
  } else {
    const int64_t d = s - k;
    const int64_t whole = std::max<int64_t>(w - d, 0);
    for (int64_t x = 0; x < whole; ++x) {
      ba[x] = std::max(la[x], la[x + d]);
      bi[x] = std::min(li[x], li[x + d]);
    }
    std::copy(la + whole, la + w, ba + whole);
    std::copy(li + whole, li + w, bi + whole);
  }
  for (int64_t x0 = 0; x0 < w; x0 += s)
    run(0, ra + x0, ri + x0, std::min(s, w - x0));
  // The boxes cut off at the start, into the rows of boxes now read: those
  // of 2^j <= t < 2^(j+1) columns from the level j, a loop a level.
  const int64_t slots = std::min(s, w);
  for (int32_t j = 0; (int64_t{1} << j) < slots; ++j) {
    const int64_t kt = int64_t{1} << j;
    const int64_t end = std::min(2 * kt, slots);
    const T* la = b->read_max(j);
    const T* li = b->read_min(j);
    for (int64_t t = kt; t < end; ++t) {
      ba[t] = std::max(la[0], la[t - kt]);
      bi[t] = std::min(li[0], li[t - kt]);
    }
  }
  if (slots > 1)
    run(1, ba + 1, bi + 1, slots - 1);
}

// each_box_runs calling box(slot, hi, lo) for each box.
template <class T, class Box>
GRIDMERE_PASS
void each_box(band_scratch<T>* b, int64_t s, Box&& box) {
  each_box_runs(
      b, s,
      [&](int64_t r0, const T* hi, const T* lo, int64_t count) {
        for (int64_t r = 0; r < count; ++r)
          box(r0 + r, hi[r], lo[r]);
      });
}

enum class shift_rule { dbc_down, dbc_up, sdbc_down, sdbc_up };

// n of one box by shifts (box_heights::shifts).
template <shift_rule R, class T>
GRIDMERE_PASS
int64_t shifted_n(T a, T c, T base, int32_t k) {
  if constexpr (R == shift_rule::dbc_down)
    return static_cast<int64_t>(static_cast<T>(a - base) >> k) -
           static_cast<int64_t>(static_cast<T>(c - base) >> k) + 1;
  else if constexpr (R == shift_rule::dbc_up)
    return ((static_cast<int64_t>(a) - static_cast<int64_t>(c)) << k) + 1;
  else if constexpr (R == shift_rule::sdbc_down)
    return static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<T>(a - c)) + 1 +
         ((uint64_t{1} << k) - 1)) >>
        k);
  else
    return static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<T>(a - c)) + 1) << k);
}

// Adds n of the boxes of one block to their slots: a loop of its own, on
// locals, so that it runs on vectors.
template <shift_rule R, class T>
GRIDMERE_PASS
void add_shifted(int64_t* sums, const T* hi, const T* lo, int64_t count,
                 T base, int32_t k) {
  for (int64_t r = 0; r < count; ++r)
    sums[r] += shifted_n<R>(hi[r], lo[r], base, k);
}

template <shift_rule R, class T>
GRIDMERE_PASS
void add_band_shifted(band_scratch<T>* b, int64_t s, int64_t* sums, T base,
                      int32_t k) {
  each_box_runs(
      b, s,
      [=](int64_t r0, const T* hi, const T* lo, int64_t count) {
        add_shifted<R>(sums + r0, hi, lo, count, base, k);
      });
}

// Adds n of every box of the band of rows [low, high] to sums at its
// column slot: the box starting at x to slot x mod s, and the box [0, t)
// that a grid at slot t cuts off at the left edge to slot t.
template <class T>
GRIDMERE_PASS
void add_band(const side_work<T>& g, band_scratch<T>* b, int64_t* sums,
              int64_t low, int64_t high) {
  const int64_t w = g.width, s = g.s;
  const int32_t top = top_level(s, w);
  if (low % s == 0 || low / s == high / s) {
    const int64_t row = low % s == 0 ? high : low;
    const bool head = low % s == 0;
    fill_levels(b, (head ? g.head_max : g.tail_max) + row * w,
                (head ? g.head_min : g.tail_min) + row * w, top);
  } else {
    const T* ta = g.tail_max + low * w;
    const T* ti = g.tail_min + low * w;
    const T* ha = g.head_max + high * w;
    const T* hn = g.head_min + high * w;
    T* la = b->max_at(0);
    T* li = b->min_at(0);
    for (int64_t x = 0; x < w; ++x) {
      la[x] = std::max(ta[x], ha[x]);
      li[x] = std::min(ti[x], hn[x]);
    }
    fill_levels(b, la, li, top);
  }
  const box_heights<T>& n = *g.heights;
  if constexpr (!std::is_floating_point_v<T>) {
    const T base = n.base;
    if (n.shifts) {
      const bool dbc = n.method == surface_method::dbc;
      if (dbc && n.up == 0)
        add_band_shifted<shift_rule::dbc_down>(b, s, sums, base, n.down);
      else if (dbc)
        add_band_shifted<shift_rule::dbc_up>(b, s, sums, base, n.up);
      else if (n.up == 0)
        add_band_shifted<shift_rule::sdbc_down>(b, s, sums, base, n.down);
      else
        add_band_shifted<shift_rule::sdbc_up>(b, s, sums, base, n.up);
      return;
    }
    const int64_t* q = n.table.data();
    if (!n.table.empty() && n.method == surface_method::sdbc) {
      each_box(b, s, [&](int64_t r, T a, T c) { sums[r] += q[a - c]; });
      return;
    }
    if (!n.table.empty() && base == 0) {
      each_box(b, s,
               [&](int64_t r, T a, T c) { sums[r] += q[a] - q[c] + 1; });
      return;
    }
    if (!n.table.empty()) {
      each_box(b, s, [&](int64_t r, T a, T c) {
        sums[r] += q[a - base] - q[c - base] + 1;
      });
      return;
    }
  }
  each_box(b, s, [&](int64_t r, T a, T c) { sums[r] += n.direct(a, c); });
}

}  // namespace

std::vector<int64_t> surface_sides(int64_t extent) {
  std::vector<int64_t> sides = power_of_two_sides(extent);
  if (sides.size() > 1)
    sides.erase(sides.begin());
  return sides;
}

std::string read_surface_method(std::string_view text,
                                surface_method* method) {
  if (text == "dbc")
    *method = surface_method::dbc;
  else if (text == "sdbc")
    *method = surface_method::sdbc;
  else
    return "bad surface '" + std::string(text) +
           "': the rule must be dbc or sdbc";
  return "";
}

std::string read_levels(std::string_view text, surface_levels* levels) {
  if (text == "auto") {
    *levels = {.automatic = true, .value = 0};
    return "";
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result r =
      std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !(value > 0) ||
      !std::isfinite(value))
    return "bad levels '" + std::string(text) +
           "': the levels must be auto or a number above 0";
  *levels = {.automatic = false, .value = value};
  return "";
}

namespace {

template <class T>
std::string find_range(const grey_view<T>& picture, const surface_levels& l,
                       surface_range* range) {
  constexpr bool floats = std::is_floating_point_v<T>;
  const size_t count = static_cast<size_t>(picture.width * picture.height);
  T least = picture.samples[0], greatest = picture.samples[0];
  bool finite = true;
  for (size_t i = 0; i < count; ++i) {
    const T v = picture.samples[i];
    if constexpr (floats)
      finite = finite && std::isfinite(v);
    least = std::min(least, v);
    greatest = std::max(greatest, v);
  }
  if (!finite)
    return "a sample of the picture is not a finite number";
  range->least = static_cast<double>(least);
  range->greatest = static_cast<double>(greatest);
  range->base = 0;
  if (floats && (l.automatic || l.value == 0))
    return "float samples need a number of levels";
  if (l.automatic) {
    range->levels = range->greatest - range->least + 1;
    range->base = range->least;
  } else if (l.value == 0) {
    range->levels = std::ldexp(1.0, 8 * static_cast<int>(sizeof(T)));
  } else {
    range->levels = l.value;
    if (!floats && (l.value != std::floor(l.value) ||
                    l.value > most_integer_levels))
      return "integer samples need a whole number of levels from 1 to "
             "4294967296";
  }
  return "";
}

template <class T>
box_heights<T> heights_of(const surface_range& range, surface_method method,
                          int64_t s, int64_t extent) {
  box_heights<T> n;
  n.method = method;
  n.base = static_cast<T>(range.base);
  n.scale = static_cast<uint64_t>(extent);
  if constexpr (std::is_floating_point_v<T>) {
    n.fdivisor = static_cast<long double>(s) * range.levels;
  } else {
    n.divisor = static_cast<uint64_t>(s) * static_cast<uint64_t>(range.levels);
    const bool coarse = n.divisor >= n.scale;
    const uint64_t big = coarse ? n.divisor : n.scale;
    const uint64_t small = coarse ? n.scale : n.divisor;
    if (big % small == 0 && std::has_single_bit(big / small)) {
      n.shifts = true;
      const int32_t k = std::countr_zero(big / small);
      (coarse ? n.down : n.up) = k;
      if (coarse && k >= 8 * static_cast<int32_t>(sizeof(T)))
        n.shifts = false;  // every quotient 0: left to the table
    }
    const uint64_t span = static_cast<uint64_t>(range.greatest - range.base);
    if (!n.shifts && span < (uint64_t{1} << 20)) {
      n.table.resize(span + 1);
      for (uint64_t v = 0; v <= span; ++v)
        n.table[v] = method == surface_method::dbc
                         ? static_cast<int64_t>(v * n.scale / n.divisor)
                         : static_cast<int64_t>(
                               ((v + 1) * n.scale + n.divisor - 1) / n.divisor);
    }
  }
  return n;
}

// The n of the tallest box the picture can hold: n only grows with the
// spread of a box.
template <class T>
long double most_n(const box_heights<T>& n, const surface_range& range) {
  const T hi = static_cast<T>(range.greatest), lo = static_cast<T>(range.least);
  if constexpr (std::is_floating_point_v<T>) {
    const long double m = static_cast<long double>(n.scale);
    if (n.method == surface_method::dbc)
      return std::floor((static_cast<long double>(hi) - n.base) * m /
                        n.fdivisor) -
             std::floor((static_cast<long double>(lo) - n.base) * m /
                        n.fdivisor) +
             1;
    return std::ceil((static_cast<long double>(hi) - lo + 1) * m / n.fdivisor);
  } else {
    return static_cast<long double>(n.direct(hi, lo));
  }
}

// The bands of rows a grid at row slot t lays, in order: [0, t) that it
// cuts off at the top when t > 0, then one every s rows from t.
int64_t bands_of(int64_t t, int64_t s, int64_t height) {
  return (t > 0 ? 1 : 0) + (height - t + s - 1) / s;
}

// Adds to sums n of the bands [first, last) of row slot t.
template <class T>
GRIDMERE_PASS
void add_bands(const side_work<T>& g, band_scratch<T>* b, int64_t t,
               int64_t first, int64_t last, int64_t* sums) {
  const int64_t s = g.s;
  for (int64_t i = first; i < last; ++i) {
    if (t > 0 && i == 0) {
      add_band(g, b, sums, 0, t - 1);
      continue;
    }
    const int64_t low = t + (t > 0 ? i - 1 : i) * s;
    add_band(g, b, sums, low, std::min(low + s, g.height) - 1);
  }
}

// Hands the counts of a row of grids, sums at their column slots, to the
// tally, each weighted by the origins it stands for times wk.
void tally_row(const axis_origins& xs, wide_sum wk, const int64_t* sums,
               origin_tally* out) {
  if (!xs.every) {
    for (int64_t j = 0; j < xs.taken(); ++j)
      out->add(sums[xs.slot_at(j)],
               static_cast<wide_sum>(xs.weight_at(j)) * wk);
    return;
  }
  // Every slot past 0 stands for one origin: their counts are summed
  // here and handed to the tally once, as many adds of the same weight
  // would (a side as long as the picture has as many slots as pixels).
  out->add(sums[0], static_cast<wide_sum>(xs.first) * wk);
  int64_t fewest = INT64_MAX;
  wide_sum sum = 0, squares = 0;
  for (int64_t j = 1; j < xs.slots; ++j) {
    const int64_t c = sums[j];
    fewest = std::min(fewest, c);
    sum += static_cast<uint64_t>(c);
    squares += static_cast<wide_sum>(static_cast<uint64_t>(c)) *
               static_cast<uint64_t>(c);
  }
  out->fewest = std::min(out->fewest, fewest);
  out->sum += sum * wk;
  out->squares += squares * wk;
  out->weight += static_cast<wide_sum>(xs.slots - 1) * wk;
}

// The entry points of the passes: built twice for integer samples, once
// for floats, whose long double quotients no vector holds.
template <class T>
void column_extremes(const T* z, int64_t rows, int64_t stride, int64_t first,
                     int64_t last, int64_t s, T* head_max, T* head_min,
                     T* tail_max, T* tail_min) {
  running_extremes(z, rows, stride, first, last, s, head_max, head_min,
                   tail_max, tail_min);
}

template <class T>
void doubled_columns(int64_t rows, int64_t stride, int64_t first,
                     int64_t last, int64_t s, T* head_max, T* head_min,
                     T* tail_max, T* tail_min) {
  doubled_extremes(rows, stride, first, last, s, head_max, head_min, tail_max,
                   tail_min);
}

template <class T>
void band_sums(const side_work<T>& g, band_scratch<T>* b, int64_t t,
               int64_t first, int64_t last, int64_t* sums) {
  add_bands(g, b, t, first, last, sums);
}

#define GRIDMERE_WIDE_ENTRIES(T)                                              \
  GRIDMERE_WIDE_VECTORS void column_extremes(                                 \
      const T* z, int64_t rows, int64_t stride, int64_t first, int64_t last,  \
      int64_t s, T* head_max, T* head_min, T* tail_max, T* tail_min) {        \
    running_extremes(z, rows, stride, first, last, s, head_max, head_min,     \
                     tail_max, tail_min);                                     \
  }                                                                           \
  GRIDMERE_WIDE_VECTORS void doubled_columns(                                 \
      int64_t rows, int64_t stride, int64_t first, int64_t last, int64_t s,   \
      T* head_max, T* head_min, T* tail_max, T* tail_min) {                   \
    doubled_extremes(rows, stride, first, last, s, head_max, head_min,        \
                     tail_max, tail_min);                                     \
  }                                                                           \
  GRIDMERE_WIDE_VECTORS void band_sums(const side_work<T>& g,                 \
                                       band_scratch<T>* b, int64_t t,         \
                                       int64_t first, int64_t last,           \
                                       int64_t* sums) {                       \
    add_bands(g, b, t, first, last, sums);                                    \
  }
GRIDMERE_WIDE_ENTRIES(uint8_t)
GRIDMERE_WIDE_ENTRIES(uint16_t)
GRIDMERE_WIDE_ENTRIES(uint32_t)
#undef GRIDMERE_WIDE_ENTRIES

}  // namespace

template <class T>
std::string surface_counts(const grey_view<T>& picture,
                           const std::vector<int64_t>& sides,
                           const grid_layout& layout, const surface_rule& rule,
                           int32_t workers, std::vector<side_count>* out,
                           surface_range* range) {
  GRIDMERE_ASSERT(workers >= 1);
  GRIDMERE_ASSERT(picture.width >= 1 && picture.height >= 1);
  GRIDMERE_ASSERT(layout.kind != grid_kind::lattice || layout.lattice >= 1);
  surface_range found;
  const std::string refusal = find_range(picture, rule.levels, &found);
  if (!refusal.empty())
    return refusal;
  const int64_t w = picture.width, h = picture.height;
  const int64_t extent = std::max(w, h);
  std::vector<side_count> counts(sides.size());

  const bool any_wide = std::any_of(sides.begin(), sides.end(),
                                    [](int64_t s) { return s > 1; });
  const size_t cells = any_wide ? static_cast<size_t>(w * h) : 0;
  block<T> head_max(cells, unfilled), head_min(cells, unfilled);
  block<T> tail_max(cells, unfilled), tail_min(cells, unfilled);
  const int64_t slots_most =
      sides.empty() ? 1
                    : std::min(*std::max_element(sides.begin(), sides.end()), w);
  const int32_t levels_most =
      sides.empty() ? 1
                    : top_level(*std::max_element(sides.begin(), sides.end()),
                                w) +
                          1;
  std::vector<band_scratch<T>> scratch;
  for (int32_t k = 0; k < workers; ++k)
    scratch.emplace_back(w, levels_most, slots_most);

  int64_t tables_side = 0;  // the side whose blocks the tables hold
  for (size_t k = 0; k < sides.size(); ++k) {
    const int64_t s = sides[k];
    GRIDMERE_ASSERT(1 <= s && s <= max_grid_side);
    counts[k].side = s;
    const box_heights<T> n = heights_of<T>(found, rule.method, s, extent);
    const axis_origins xs = origins_of(s, w, layout, 0);
    const axis_origins ys = origins_of(s, h, layout, 0);
    const long double boxes = static_cast<long double>(w / s + 2) *
                              static_cast<long double>(h / s + 2);
    const long double most = boxes * most_n(n, found);
    const long double grids = static_cast<long double>(xs.total) *
                              static_cast<long double>(ys.total);
    if (!(most < 0x1p62L) || !(most * most * grids < 0x1p126L))
      return "the counts would not fit 64 bits: too few levels for the "
             "picture's spread";

    side_work<T> g{s, w, h, picture.samples, picture.samples,
                   picture.samples, picture.samples, &n, &xs, &ys};
    if (s > 1 && s != tables_side) {
      // Sides that double, as the powers of two do, each from the last.
      const bool doubled = tables_side > 1 && s == 2 * tables_side;
      const int32_t columns = workers_for(workers, w, 4 * w * h);
      run_workers(columns, [&](int32_t c) {
        const auto [first, last] = share_of(w, c, columns);
        if (doubled)
          doubled_columns(h, w, first, last, tables_side, head_max.data(),
                          head_min.data(), tail_max.data(), tail_min.data());
        else
          column_extremes(picture.samples, h, w, first, last, s,
                           head_max.data(), head_min.data(), tail_max.data(),
                           tail_min.data());
      });
      tables_side = s;
    }
    if (s > 1) {
      g.head_max = head_max.data();
      g.head_min = head_min.data();
      g.tail_max = tail_max.data();
      g.tail_min = tail_min.data();
    }
    // The work is shared as pieces: a row of grids, or, where there are
    // too few rows to keep every worker busy (the small sides of every
    // grid position, a single row for the corner), a run of its bands,
    // whose sums at the column slots are added up before the row is
    // tallied. The sums are integers, so the pieces change nothing.
    const int64_t rows = ys.taken();
    const int32_t used =
        workers_for(workers, rows * (h / s + 2),
                    rows * (h / s + 2) * w * 4 + rows * xs.slots);
    const int64_t runs =
        rows >= 4 * int64_t{used} ? 1 : (4 * int64_t{used} + rows - 1) / rows;
    const int64_t pieces = rows * runs;
    block<int64_t> run_sums(
        runs > 1 ? static_cast<size_t>(pieces * xs.slots) : 0, unfilled);
    std::vector<origin_tally> parts(used);
    run_workers(used, [&](int32_t c) {
      const auto [first, last] = share_of(pieces, c, used);
      for (int64_t p = first; p < last; ++p) {
        const int64_t row = p / runs;
        const int64_t t = ys.slot_at(row);
        const auto [b0, b1] = share_of(bands_of(t, s, h),
                                       static_cast<int32_t>(p % runs),
                                       static_cast<int32_t>(runs));
        int64_t* sums =
            runs > 1 ? run_sums.data() + p * xs.slots : scratch[c].sums.data();
        std::fill(sums, sums + xs.slots, 0);
        band_sums(g, &scratch[c], t, b0, b1, sums);
        if (runs == 1)
          tally_row(xs, ys.weight_at(row), sums, &parts[c]);
      }
    });
    origin_tally all;
    for (const origin_tally& t : parts)
      all.merge(t);
    for (int64_t row = 0; runs > 1 && row < rows; ++row) {
      int64_t* sums = run_sums.data() + row * runs * xs.slots;
      for (int64_t r = 1; r < runs; ++r)
        for (int64_t j = 0; j < xs.slots; ++j)
          sums[j] += sums[r * xs.slots + j];
      tally_row(xs, ys.weight_at(row), sums, &all);
    }
    finish_tally(all, &counts[k]);
  }
  *out = std::move(counts);
  if (range)
    *range = found;
  return "";
}

template std::string surface_counts(const grey_view<uint8_t>&,
                                    const std::vector<int64_t>&,
                                    const grid_layout&, const surface_rule&,
                                    int32_t, std::vector<side_count>*,
                                    surface_range*);
template std::string surface_counts(const grey_view<uint16_t>&,
                                    const std::vector<int64_t>&,
                                    const grid_layout&, const surface_rule&,
                                    int32_t, std::vector<side_count>*,
                                    surface_range*);
template std::string surface_counts(const grey_view<uint32_t>&,
                                    const std::vector<int64_t>&,
                                    const grid_layout&, const surface_rule&,
                                    int32_t, std::vector<side_count>*,
                                    surface_range*);
template std::string surface_counts(const grey_view<float>&,
                                    const std::vector<int64_t>&,
                                    const grid_layout&, const surface_rule&,
                                    int32_t, std::vector<side_count>*,
                                    surface_range*);
template std::string surface_counts(const grey_view<double>&,
                                    const std::vector<int64_t>&,
                                    const grid_layout&, const surface_rule&,
                                    int32_t, std::vector<side_count>*,
                                    surface_range*);
