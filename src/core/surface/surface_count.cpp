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
  // Every box of the picture, from the lowest level to the highest, has
  // n = 1: h is at least the picture's spread plus one level.
  bool ones = false;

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

// sums[r] += n of the box whose extremes are hi[r] and lo[r], r < count,
// the rule chosen once for the whole run.
template <class T>
GRIDMERE_PASS
void add_boxes(const box_heights<T>& n, const T* hi, const T* lo,
               int64_t count, int64_t* sums) {
  if constexpr (!std::is_floating_point_v<T>) {
    const T base = n.base;
    if (n.ones) {
      for (int64_t r = 0; r < count; ++r)
        sums[r] += 1;
      return;
    }
    if (n.shifts) {
      const bool dbc = n.method == surface_method::dbc;
      if (dbc && n.up == 0)
        add_shifted<shift_rule::dbc_down>(sums, hi, lo, count, base, n.down);
      else if (dbc)
        add_shifted<shift_rule::dbc_up>(sums, hi, lo, count, base, n.up);
      else if (n.up == 0)
        add_shifted<shift_rule::sdbc_down>(sums, hi, lo, count, base, n.down);
      else
        add_shifted<shift_rule::sdbc_up>(sums, hi, lo, count, base, n.up);
      return;
    }
    const int64_t* q = n.table.data();
    if (!n.table.empty() && n.method == surface_method::sdbc) {
      for (int64_t r = 0; r < count; ++r)
        sums[r] += q[hi[r] - lo[r]];
      return;
    }
    if (!n.table.empty() && base == 0) {
      for (int64_t r = 0; r < count; ++r)
        sums[r] += q[hi[r]] - q[lo[r]] + 1;
      return;
    }
    if (!n.table.empty()) {
      for (int64_t r = 0; r < count; ++r)
        sums[r] += q[hi[r] - base] - q[lo[r] - base] + 1;
      return;
    }
  }
  for (int64_t r = 0; r < count; ++r)
    sums[r] += n.direct(hi[r], lo[r]);
}

// Sides of fewer columns add a row's boxes to one sum a column, folded
// into the sums at the column slots once a run of rows: a block of a few
// columns would not fill a vector.
constexpr int64_t narrow_side = 64;

// Adds n of a row of boxes, the one starting at x from hi[x] and lo[x],
// x < w, to sums at slot x mod s, or to column_sums at x when s is narrow.
template <class T>
GRIDMERE_PASS
void add_box_row(const box_heights<T>& n, const T* hi, const T* lo, int64_t w,
                 int64_t s, int64_t* column_sums, int64_t* sums) {
  if (s < narrow_side && s < w) {
    add_boxes(n, hi, lo, w, column_sums);
    return;
  }
  for (int64_t x0 = 0; x0 < w; x0 += s)
    add_boxes(n, hi + x0, lo + x0, std::min(s, w - x0), sums);
}

// Adds the sums at each column x < w to sums at slot x mod s.
void fold_columns(const int64_t* column_sums, int64_t w, int64_t s,
                  int64_t* sums) {
  for (int64_t x0 = 0; x0 < w; x0 += s) {
    const int64_t m = std::min(s, w - x0);
    for (int64_t r = 0; r < m; ++r)
      sums[r] += column_sums[x0 + r];
  }
}

// The boxes of one level k, a power of two: hi and lo, rows of width w,
// hold at (y, x) the extremes of the rows [y, y + k) and the columns
// [x, x + k); left_hi and left_lo, rows of left_stride, hold at (y, u),
// 1 <= u < min(k, w), those of the rows [y, y + k) and the columns
// [0, u), the boxes a grid at column slot u cuts off at the left edge.
// Every box is cut where the picture ends. Level 1 is the picture, with
// no left boxes.
template <class T>
struct level_rows {
  int64_t k = 1;
  const T* hi = nullptr;
  const T* lo = nullptr;
  const T* left_hi = nullptr;
  const T* left_lo = nullptr;
  int64_t left_stride = 0;
};

// Row y of a level's tables, and its left boxes (null at level 1).
template <class T>
struct level_row {
  const T* hi = nullptr;
  const T* lo = nullptr;
  const T* left_hi = nullptr;
  const T* left_lo = nullptr;
};

template <class T>
level_row<T> row_of(const level_rows<T>& l, int64_t w, int64_t y) {
  level_row<T> r{l.hi + y * w, l.lo + y * w, nullptr, nullptr};
  if (l.left_hi) {
    r.left_hi = l.left_hi + y * l.left_stride;
    r.left_lo = l.left_lo + y * l.left_stride;
  }
  return r;
}

// The boxes of side k + d, 0 < d <= k, at a row y from those of level k
// at y (row) and y + d (next, its hi null past the picture's end): both
// rows' boxes merged into a_hi and a_lo, each box of k + d columns from
// those of k at x and x + d, each left box of u columns from level k's
// below k, and from the boxes [0, k) and [u - k, u) from k on. The
// results may be written over row (the pass that doubles, d = k): row is
// read before.
template <class T>
GRIDMERE_PASS
void widen_row(const level_row<T>& row, const level_row<T>& next, int64_t w,
               int64_t k, int64_t d, T* a_hi, T* a_lo, T* box_hi, T* box_lo,
               T* left_hi, T* left_lo) {
  if (next.hi) {
    for (int64_t x = 0; x < w; ++x) {
      a_hi[x] = std::max(row.hi[x], next.hi[x]);
      a_lo[x] = std::min(row.lo[x], next.lo[x]);
    }
  } else {
    std::copy(row.hi, row.hi + w, a_hi);
    std::copy(row.lo, row.lo + w, a_lo);
  }
  const int64_t below = std::min(k, w), end = std::min(k + d, w);
  if (next.hi) {
    for (int64_t u = 1; u < below; ++u) {
      left_hi[u] = std::max(row.left_hi[u], next.left_hi[u]);
      left_lo[u] = std::min(row.left_lo[u], next.left_lo[u]);
    }
  } else if (left_hi != row.left_hi) {
    for (int64_t u = 1; u < below; ++u) {
      left_hi[u] = row.left_hi[u];
      left_lo[u] = row.left_lo[u];
    }
  }
  for (int64_t u = k; u < end; ++u) {
    left_hi[u] = std::max(a_hi[0], a_hi[u - k]);
    left_lo[u] = std::min(a_lo[0], a_lo[u - k]);
  }
  const int64_t whole = std::max<int64_t>(w - d, 0);
  for (int64_t x = 0; x < whole; ++x) {
    box_hi[x] = std::max(a_hi[x], a_hi[x + d]);
    box_lo[x] = std::min(a_lo[x], a_lo[x + d]);
  }
  std::copy(a_hi + whole, a_hi + w, box_hi + whole);
  std::copy(a_lo + whole, a_lo + w, box_lo + whole);
}

// From a row of column extremes r_hi and r_lo, w wide: box_* at x the
// extremes of r over [x, x + s), cut at w, and head_* at x those of the
// block of s from floor(x / s) * s to x, so that head_*[u - 1] is the
// left box [0, u) for u <= s (van Herk and Gil-Werman along the row: a
// window is a block's tail and the next block's head).
template <class T>
GRIDMERE_PASS
void window_row(const T* r_hi, const T* r_lo, int64_t w, int64_t s,
                T* head_hi, T* head_lo, T* box_hi, T* box_lo) {
  for (int64_t b = 0; b < w; b += s) {
    const int64_t e = std::min(b + s, w);
    T a = r_hi[b], c = r_lo[b];
    head_hi[b] = a;
    head_lo[b] = c;
    for (int64_t x = b + 1; x < e; ++x) {
      a = std::max(a, r_hi[x]);
      c = std::min(c, r_lo[x]);
      head_hi[x] = a;
      head_lo[x] = c;
    }
    a = r_hi[e - 1];
    c = r_lo[e - 1];
    box_hi[e - 1] = a;
    box_lo[e - 1] = c;
    for (int64_t x = e - 2; x >= b; --x) {
      a = std::max(a, r_hi[x]);
      c = std::min(c, r_lo[x]);
      box_hi[x] = a;
      box_lo[x] = c;
    }
  }
  // A window from inside a block with one after it ends in that one.
  for (int64_t b = 0; b + s < w; b += s) {
    const int64_t e = b + s, whole = std::min(e, w - s + 1);
    for (int64_t x = b + 1; x < whole; ++x) {
      box_hi[x] = std::max(box_hi[x], head_hi[x + s - 1]);
      box_lo[x] = std::min(box_lo[x], head_lo[x + s - 1]);
    }
    for (int64_t x = std::max(b + 1, whole); x < e; ++x) {
      box_hi[x] = std::max(box_hi[x], head_hi[w - 1]);
      box_lo[x] = std::min(box_lo[x], head_lo[w - 1]);
    }
  }
}

// The extremes of each column over the rows above a row, [0, t), kept
// for every t a multiple of mark_step: any row's are then a few rows'
// merge away. Row j - 1 holds those of t = j * mark_step.
constexpr int64_t mark_step = 64;

template <class T>
struct column_marks {
  block<T> hi, lo;
};

// One worker's rows.
template <class T>
struct row_scratch {
  block<T> a_hi, a_lo;        // two rows of boxes merged
  block<T> box_hi, box_lo;    // a row of boxes made here
  block<T> left_hi, left_lo;  // its left boxes, at u
  block<T> head_hi, head_lo;  // heads of blocks along a row
  block<T> above_hi, above_lo;
  int64_t above = 0;  // above_* hold the extremes of the rows [0, above)
  block<int64_t> column_sums;
  block<int64_t> sums;  // per column slot

  explicit row_scratch(int64_t w)
      : a_hi(w, unfilled), a_lo(w, unfilled), box_hi(w, unfilled),
        box_lo(w, unfilled), left_hi(w, unfilled), left_lo(w, unfilled),
        head_hi(w, unfilled), head_lo(w, unfilled), above_hi(w, unfilled),
        above_lo(w, unfilled), column_sums(w, unfilled), sums(w, unfilled) {}
};

// Sets r's above_* to the extremes of the picture z's columns over the
// rows [0, t), 1 <= t < height, from the last it held or a mark.
template <class T>
GRIDMERE_PASS
void columns_above(const T* z, int64_t w, const column_marks<T>& marks,
                   int64_t t, row_scratch<T>* r) {
  T* a = r->above_hi.data();
  T* c = r->above_lo.data();
  if (r->above < 1 || r->above > t || t - r->above > mark_step) {
    const int64_t j = t / mark_step;
    const T* from_hi = j == 0 ? z : marks.hi.data() + (j - 1) * w;
    const T* from_lo = j == 0 ? z : marks.lo.data() + (j - 1) * w;
    std::copy(from_hi, from_hi + w, a);
    std::copy(from_lo, from_lo + w, c);
    r->above = j == 0 ? 1 : j * mark_step;
  }
  for (; r->above < t; ++r->above) {
    const T* row = z + r->above * w;
    for (int64_t x = 0; x < w; ++x) {
      a[x] = std::max(a[x], row[x]);
      c[x] = std::min(c[x], row[x]);
    }
  }
}

// One pass over the rows of a level: the counts of side s and, when it
// doubles, level 2k written in place of level k.
template <class T>
struct side_pass {
  int64_t w, h;
  int64_t s;               // the side counted: from.k + d, 0 <= d < from.k
  level_rows<T> from;      // level k
  bool counts = false;     // adds side s's boxes
  bool doubles = false;    // s = k, and writes level 2k into out_*
  T* out_hi = nullptr;     // rows of w
  T* out_lo = nullptr;
  T* out_left_hi = nullptr;  // rows of out_left_stride
  T* out_left_lo = nullptr;
  int64_t out_left_stride = 0;
  // The side is as long as the picture or longer: from.hi and from.lo
  // hold at (y, x) the extremes of column x over the rows [y, height),
  // and its boxes and left boxes are those of their rows along x.
  bool quadrants = false;
  const box_heights<T>* heights = nullptr;
  const T* picture = nullptr;
  const column_marks<T>* marks = nullptr;
};

// The rows y = t + i * s, i0 <= i < i1, of the grids at row slot t:
// n of each of their boxes and left boxes added to sums at its column
// slot when sums is not null, with the top band's [0, t) when top; and
// when the pass doubles, level 2k written over level k at each. saved,
// when not null, holds the row after the last, t + i1 * s, as it was
// before the pass (another worker may have written over it).
template <class T>
GRIDMERE_PASS
void add_chain(const side_pass<T>& g, row_scratch<T>* r, int64_t t,
               int64_t i0, int64_t i1, bool top, const level_row<T>* saved,
               int64_t* sums) {
  const int64_t w = g.w, h = g.h, s = g.s, k = g.from.k, d = s - k;
  const int64_t m = std::min(s, w);
  const box_heights<T>& n = *g.heights;
  int64_t* cs = r->column_sums.data();
  const bool narrow = sums && s < narrow_side && s < w;
  if (narrow)
    std::fill(cs, cs + w, 0);
  for (int64_t i = i0; i < i1; ++i) {
    const int64_t y = t + i * s;
    const level_row<T> row = row_of(g.from, w, y);
    if (sums) {
      const T* bh = row.hi;
      const T* bl = row.lo;
      const T* lh = row.left_hi ? row.left_hi + 1 : nullptr;  // at u = 1
      const T* ll = row.left_lo ? row.left_lo + 1 : nullptr;
      if (g.quadrants) {
        window_row(row.hi, row.lo, w, s, r->head_hi.data(), r->head_lo.data(),
                   r->box_hi.data(), r->box_lo.data());
        bh = r->box_hi.data();
        bl = r->box_lo.data();
        lh = r->head_hi.data();
        ll = r->head_lo.data();
      } else if (d > 0) {
        const level_row<T> next =
            y + d < h ? row_of(g.from, w, y + d) : level_row<T>{};
        widen_row(row, next, w, k, d, r->a_hi.data(), r->a_lo.data(),
                  r->box_hi.data(), r->box_lo.data(), r->left_hi.data(),
                  r->left_lo.data());
        bh = r->box_hi.data();
        bl = r->box_lo.data();
        lh = r->left_hi.data() + 1;
        ll = r->left_lo.data() + 1;
      }
      add_box_row(n, bh, bl, w, s, cs, sums);
      if (m > 1)
        add_boxes(n, lh, ll, m - 1, sums + 1);
    }
    if (g.doubles) {
      level_row<T> next;
      if (y + k < h)
        next = i + 1 == i1 && saved ? *saved : row_of(g.from, w, y + k);
      const int64_t at = y * g.out_left_stride;
      widen_row(row, next, w, k, k, r->a_hi.data(), r->a_lo.data(),
                g.out_hi + y * w, g.out_lo + y * w, g.out_left_hi + at,
                g.out_left_lo + at);
    }
  }
  if (sums && top && t > 0) {
    columns_above(g.picture, w, *g.marks, t, r);
    window_row(r->above_hi.data(), r->above_lo.data(), w, s,
               r->head_hi.data(), r->head_lo.data(), r->box_hi.data(),
               r->box_lo.data());
    add_box_row(n, r->box_hi.data(), r->box_lo.data(), w, s, cs, sums);
    if (m > 1)
      add_boxes(n, r->head_hi.data(), r->head_lo.data(), m - 1, sums + 1);
  }
  if (narrow)
    fold_columns(cs, w, s, sums);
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
                       int32_t workers, surface_range* range) {
  constexpr bool floats = std::is_floating_point_v<T>;
  const int64_t count = picture.width * picture.height;
  struct extremes {
    T least, greatest;
    bool finite = true;
  };
  const int32_t used = workers_for(workers, count, count);
  std::vector<extremes> parts(used);
  run_workers(used, [&](int32_t c) {
    const auto [first, last] = share_of(count, c, used);
    const T* z = picture.samples;
    T least = z[first], greatest = z[first];
    bool finite = true;
    for (int64_t i = first; i < last; ++i) {
      const T v = z[i];
      if constexpr (floats)
        finite = finite && std::isfinite(v);
      least = std::min(least, v);
      greatest = std::max(greatest, v);
    }
    parts[c] = {least, greatest, finite};
  });
  T least = parts[0].least, greatest = parts[0].greatest;
  bool finite = true;
  for (const extremes& e : parts) {
    least = std::min(least, e.least);
    greatest = std::max(greatest, e.greatest);
    finite = finite && e.finite;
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
    n.ones = span + 1 <= n.divisor / n.scale;
    if (!n.shifts && !n.ones && span < (uint64_t{1} << 20)) {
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
  int64_t fewest = INT64_MAX, most = 0;
  for (int64_t j = 1; j < xs.slots; ++j) {
    fewest = std::min(fewest, sums[j]);
    most = std::max(most, sums[j]);
  }
  wide_sum sum = 0, squares = 0;
  if (most < (int64_t{1} << 32)) {
    // Counts below 2^32 are summed, with their squares, in 64 bits, as
    // many at a time as cannot overflow them.
    const uint64_t square = static_cast<uint64_t>(most) * most;
    const int64_t run =
        square == 0 ? xs.slots : static_cast<int64_t>(std::min<uint64_t>(
                                     UINT64_MAX / square, INT64_MAX));
    for (int64_t j0 = 1; j0 < xs.slots; j0 += run) {
      const int64_t j1 = j0 + std::min(run, xs.slots - j0);
      uint64_t s1 = 0, s2 = 0;
      for (int64_t j = j0; j < j1; ++j) {
        const uint64_t c = static_cast<uint32_t>(sums[j]);
        s1 += c;
        s2 += c * c;
      }
      sum += s1;
      squares += s2;
    }
  } else {
    for (int64_t j = 1; j < xs.slots; ++j) {
      const uint64_t c = static_cast<uint64_t>(sums[j]);
      sum += c;
      squares += static_cast<wide_sum>(c) * c;
    }
  }
  out->fewest = std::min(out->fewest, fewest);
  out->sum += sum * wk;
  out->squares += squares * wk;
  out->weight += static_cast<wide_sum>(xs.slots - 1) * wk;
}

// The entry point of the passes: built twice for integer samples, once
// for floats, whose long double quotients no vector holds.
template <class T>
void chain_sums(const side_pass<T>& g, row_scratch<T>* r, int64_t t,
                int64_t i0, int64_t i1, bool top, const level_row<T>* saved,
                int64_t* sums) {
  add_chain(g, r, t, i0, i1, top, saved, sums);
}

#define GRIDMERE_WIDE_ENTRIES(T)                                            \
  GRIDMERE_WIDE_VECTORS void chain_sums(                                    \
      const side_pass<T>& g, row_scratch<T>* r, int64_t t, int64_t i0,      \
      int64_t i1, bool top, const level_row<T>* saved, int64_t* sums) {     \
    add_chain(g, r, t, i0, i1, top, saved, sums);                           \
  }
GRIDMERE_WIDE_ENTRIES(uint8_t)
GRIDMERE_WIDE_ENTRIES(uint16_t)
GRIDMERE_WIDE_ENTRIES(uint32_t)
#undef GRIDMERE_WIDE_ENTRIES

// The column marks of the picture z, w x h, h >= 2, on up to workers
// threads, each down a share of the columns.
template <class T>
column_marks<T> marks_of(const T* z, int64_t w, int64_t h, int32_t workers) {
  const int64_t count = (h - 1) / mark_step;
  column_marks<T> marks{block<T>(static_cast<size_t>(count * w), unfilled),
                        block<T>(static_cast<size_t>(count * w), unfilled)};
  const int32_t used = workers_for(workers, w, count * mark_step * w);
  run_workers(used, [&](int32_t c) {
    const auto [first, last] = share_of(w, c, used);
    for (int64_t j = 1; j <= count; ++j) {
      T* a = marks.hi.data() + (j - 1) * w;
      T* b = marks.lo.data() + (j - 1) * w;
      const int64_t y0 = (j - 1) * mark_step;
      const T* pa = j == 1 ? z : a - w;
      const T* pb = j == 1 ? z : b - w;
      std::copy(pa + first, pa + last, a + first);
      std::copy(pb + first, pb + last, b + first);
      for (int64_t y = j == 1 ? 1 : y0; y < y0 + mark_step; ++y) {
        const T* row = z + y * w;
        for (int64_t x = first; x < last; ++x) {
          a[x] = std::max(a[x], row[x]);
          b[x] = std::min(b[x], row[x]);
        }
      }
    }
  });
  return marks;
}

// Writes into hi and lo, w x h, the extremes of each column of z over the
// rows from each row to the last, on up to workers threads.
template <class T>
void columns_below(const T* z, int64_t w, int64_t h, int32_t workers, T* hi,
                   T* lo) {
  const int32_t used = workers_for(workers, w, w * h);
  run_workers(used, [&](int32_t c) {
    const auto [first, last] = share_of(w, c, used);
    const int64_t end = (h - 1) * w;
    std::copy(z + end + first, z + end + last, hi + end + first);
    std::copy(z + end + first, z + end + last, lo + end + first);
    for (int64_t y = h - 2; y >= 0; --y) {
      const T* row = z + y * w;
      const T* na = hi + (y + 1) * w;
      const T* nb = lo + (y + 1) * w;
      T* a = hi + y * w;
      T* b = lo + y * w;
      for (int64_t x = first; x < last; ++x) {
        a[x] = std::max(na[x], row[x]);
        b[x] = std::min(nb[x], row[x]);
      }
    }
  });
}

// Runs the pass g over the rows of grids at the slots of ys (every slot
// of s when it doubles, counting those of ys), merging side s's counts
// into all when it counts. The work is shared as pieces: a chain of rows
// t, t + s, ..., or, where there are too few chains to keep every worker
// busy (the small sides, a single row slot for the corner), a run of
// one, whose sums at the column slots are added up before the row is
// tallied; the sums are integers, so the pieces change nothing.
template <class T>
void run_pass(const side_pass<T>& g, const axis_origins& xs,
              const axis_origins& ys, int32_t workers,
              std::vector<row_scratch<T>>* scratch, origin_tally* all) {
  const int64_t w = g.w, h = g.h, s = g.s;
  std::vector<int64_t> slot, row;  // row: the index in ys, -1 not counted
  if (g.doubles) {
    for (int64_t t = 0; t < std::min(s, h); ++t) {
      slot.push_back(t);
      row.push_back(-1);
    }
    for (int64_t j = 0; g.counts && j < ys.taken(); ++j)
      row[ys.slot_at(j)] = j;
  } else {
    for (int64_t j = 0; j < ys.taken(); ++j) {
      slot.push_back(ys.slot_at(j));
      row.push_back(j);
    }
  }
  const int64_t chains = static_cast<int64_t>(slot.size());
  if (chains == 0)
    return;
  const auto length = [&](int64_t t) { return (h - t + s - 1) / s; };
  const int64_t longest = length(slot[0]);
  const int32_t used =
      workers_for(workers, chains * longest, chains * longest * w * 4);
  const int64_t runs = std::min(
      longest, chains >= 4 * int64_t{used}
                   ? int64_t{1}
                   : (4 * int64_t{used} + chains - 1) / chains);
  const int64_t pieces = chains * runs;
  const int64_t slots = xs.slots;
  const auto rows_of = [&](int64_t p) {
    return share_of(length(slot[p / runs]), static_cast<int32_t>(p % runs),
                    static_cast<int32_t>(runs));
  };
  block<int64_t> run_sums(
      g.counts && runs > 1 ? static_cast<size_t>(pieces * slots) : 0,
      unfilled);
  // A pass that doubles in place reads, at a run's last row, the next
  // run's first as it was: kept aside before any is written.
  const bool keeps = g.doubles && runs > 1 && g.out_hi == g.from.hi;
  const int64_t ls = g.from.left_stride;
  const int64_t kept = 2 * (w + ls);
  block<T> keep(keeps ? static_cast<size_t>(pieces * kept) : 0, unfilled);
  std::vector<level_row<T>> saved(keeps ? pieces : 0);
  for (int64_t p = 0; keeps && p < pieces; ++p) {
    const int64_t t = slot[p / runs], i1 = rows_of(p).second;
    if (i1 >= length(t))
      continue;
    const level_row<T> r = row_of(g.from, w, t + i1 * s);
    T* at = keep.data() + p * kept;
    std::copy(r.hi, r.hi + w, at);
    std::copy(r.lo, r.lo + w, at + w);
    std::copy(r.left_hi, r.left_hi + ls, at + 2 * w);
    std::copy(r.left_lo, r.left_lo + ls, at + 2 * w + ls);
    saved[p] = {at, at + w, at + 2 * w, at + 2 * w + ls};
  }
  std::vector<origin_tally> parts(used);
  run_workers(used, [&](int32_t c) {
    const auto [first, last] = share_of(pieces, c, used);
    row_scratch<T>& r = (*scratch)[c];
    for (int64_t p = first; p < last; ++p) {
      const int64_t chain = p / runs, j = row[chain];
      const auto [i0, i1] = rows_of(p);
      int64_t* sums = nullptr;
      if (g.counts && j >= 0) {
        sums = runs > 1 ? run_sums.data() + p * slots : r.sums.data();
        std::fill(sums, sums + slots, 0);
      }
      chain_sums(g, &r, slot[chain], i0, i1, p % runs == 0,
                 keeps && saved[p].hi ? &saved[p] : nullptr, sums);
      if (sums && runs == 1)
        tally_row(xs, ys.weight_at(j), sums, &parts[c]);
    }
  });
  for (const origin_tally& t : parts)
    all->merge(t);
  for (int64_t chain = 0; g.counts && runs > 1 && chain < chains; ++chain) {
    if (row[chain] < 0)
      continue;
    int64_t* sums = run_sums.data() + chain * runs * slots;
    for (int64_t q = 1; q < runs; ++q)
      for (int64_t j = 0; j < slots; ++j)
        sums[j] += sums[q * slots + j];
    tally_row(xs, ys.weight_at(row[chain]), sums, all);
  }
}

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
  const int64_t w = picture.width, h = picture.height;
  workers = workers_for(workers, 2 * h, 8 * w * h);
  surface_range found;
  const std::string refusal = find_range(picture, rule.levels, workers, &found);
  if (!refusal.empty())
    return refusal;
  const int64_t extent = std::max(w, h);
  for (const int64_t s : sides) {
    GRIDMERE_ASSERT(1 <= s && s <= max_grid_side);
    const box_heights<T> n = heights_of<T>(found, rule.method, s, extent);
    const long double boxes = static_cast<long double>(w / s + 2) *
                              static_cast<long double>(h / s + 2);
    const long double most = boxes * most_n(n, found);
    const long double grids =
        static_cast<long double>(origins_of(s, w, layout, 0).total) *
        static_cast<long double>(origins_of(s, h, layout, 0).total);
    if (!(most < 0x1p62L) || !(most * most * grids < 0x1p126L))
      return "the counts would not fit 64 bits: too few levels for the "
             "picture's spread";
  }

  if (sides.empty()) {
    out->clear();
    if (range)
      *range = found;
    return "";
  }
  // Each distinct side once, in order: those shorter than the picture
  // from the levels below them, the others from the columns' extremes.
  std::vector<int64_t> order(sides);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<side_count> done(order.size());
  int64_t top = 0;  // the highest level a side shorter than the picture needs
  for (const int64_t s : order)
    if (s < extent)
      top = std::max<int64_t>(top, static_cast<int64_t>(std::bit_floor(
                                       static_cast<uint64_t>(s))));
  const bool quadrants = order.back() >= extent;
  const size_t cells = static_cast<size_t>(w * h);
  const int64_t ls = std::min(top, w);
  // Written first by the passes' workers, side by side.
  block<T> table_hi(top > 1 || quadrants ? cells : 0, spread);
  block<T> table_lo(top > 1 || quadrants ? cells : 0, spread);
  block<T> left_hi(top > 1 ? static_cast<size_t>(h * ls) : 0, spread);
  block<T> left_lo(top > 1 ? static_cast<size_t>(h * ls) : 0, spread);
  const column_marks<T> marks =
      h > 1 && order.back() > 1 ? marks_of(picture.samples, w, h, workers)
                                : column_marks<T>{};
  std::vector<row_scratch<T>> scratch;
  for (int32_t c = 0; c < workers; ++c)
    scratch.emplace_back(w);

  const auto count_side = [&](side_pass<T> g) {
    const box_heights<T> n = heights_of<T>(found, rule.method, g.s, extent);
    g.heights = &n;
    g.picture = picture.samples;
    g.marks = &marks;
    const axis_origins xs = origins_of(g.s, w, layout, 0);
    const axis_origins ys = origins_of(g.s, h, layout, 0);
    origin_tally all;
    run_pass(g, xs, ys, workers, &scratch, &all);
    if (g.counts) {
      const size_t at = static_cast<size_t>(
          std::lower_bound(order.begin(), order.end(), g.s) - order.begin());
      done[at].side = g.s;
      finish_tally(all, &done[at]);
    }
  };
  level_rows<T> level{1, picture.samples, picture.samples, nullptr, nullptr, 0};
  for (int64_t k = 1; k <= top; k *= 2) {
    for (const int64_t s : order)
      if (k < s && s < 2 * k && s < extent)
        count_side({.w = w, .h = h, .s = s, .from = level, .counts = true});
    const bool wanted = std::binary_search(order.begin(), order.end(), k);
    const bool doubles = 2 * k <= top;
    if (wanted || doubles)
      count_side({.w = w,
                  .h = h,
                  .s = k,
                  .from = level,
                  .counts = wanted,
                  .doubles = doubles,
                  .out_hi = table_hi.data(),
                  .out_lo = table_lo.data(),
                  .out_left_hi = left_hi.data(),
                  .out_left_lo = left_lo.data(),
                  .out_left_stride = ls});
    if (doubles)
      level = {2 * k,          table_hi.data(), table_lo.data(),
               left_hi.data(), left_lo.data(),  ls};
  }
  if (quadrants) {
    left_hi = block<T>();
    left_lo = block<T>();
    columns_below(picture.samples, w, h, workers, table_hi.data(),
                  table_lo.data());
    const level_rows<T> below{1, table_hi.data(), table_lo.data(),
                              nullptr, nullptr, 0};
    for (const int64_t s : order) {
      if (s < extent)
        continue;
      level_rows<T> from = below;
      from.k = s;
      count_side({.w = w,
                  .h = h,
                  .s = s,
                  .from = from,
                  .counts = true,
                  .quadrants = true});
    }
  }
  std::vector<side_count> counts(sides.size());
  for (size_t k = 0; k < sides.size(); ++k)
    counts[k] = done[static_cast<size_t>(
        std::lower_bound(order.begin(), order.end(), sides[k]) -
        order.begin())];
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
