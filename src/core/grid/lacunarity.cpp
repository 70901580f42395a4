#include "grid/lacunarity.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "util/fail.h"
#include "util/vector_state.h"
#include "util/workers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Sums of M and M^2 over box positions, merged from parts in any order.
struct box_sums {
  wide_sum sum = 0;
  wide_sum squares = 0;
};

// A worker's row: the foreground of each column within the box rows.
struct strip_rows {
  block<uint32_t> columns;  // width entries
};

#if defined(__x86_64__) && defined(__GNUC__)
#define GRIDMERE_ROWS_AVX2 1
// The eight bits of each byte as eight 32-bit lanes of 0 and 1, so that a
// byte of a row moves eight columns with one load.
struct byte_lanes {
  alignas(32) uint32_t of[256][8];
};
constexpr byte_lanes make_byte_lanes() {
  byte_lanes t{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k)
      t.of[b][k] = (b >> k) & 1;
  return t;
}
constexpr byte_lanes lanes_of_bytes = make_byte_lanes();

// move_rows for processors with AVX2: a word of more than a few changes
// (most words of a box row of a large side, whose entering and leaving
// rows have little in common) moves eight columns a step, each byte of its
// bits looked up as a register of lanes, instead of one column a set bit.
// Columns up to full, a whole number of words, may be read and written
// eight at a time.
__attribute__((target("avx2,popcnt"))) void move_rows_avx2(
    uint32_t* columns, const uint64_t* in, const uint64_t* out, int64_t words,
    int64_t full) {
  for (int64_t i = 0; i < words; ++i) {
    uint64_t enter = in[i] & ~out[i], leave = out[i] & ~in[i];
    if (i >= full || __builtin_popcountll(enter | leave) < 4) {
      for (; enter; enter &= enter - 1)
        ++columns[i * 64 + __builtin_ctzll(enter)];
      for (; leave; leave &= leave - 1)
        --columns[i * 64 + __builtin_ctzll(leave)];
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      const int e = static_cast<int>((enter >> (8 * k)) & 0xff);
      const int l = static_cast<int>((leave >> (8 * k)) & 0xff);
      if ((e | l) == 0)
        continue;
      __m256i* at = reinterpret_cast<__m256i*>(columns + i * 64 + 8 * k);
      const __m256i up = _mm256_load_si256(
          reinterpret_cast<const __m256i*>(lanes_of_bytes.of[e]));
      const __m256i down = _mm256_load_si256(
          reinterpret_cast<const __m256i*>(lanes_of_bytes.of[l]));
      _mm256_storeu_si256(
          at, _mm256_sub_epi32(_mm256_add_epi32(_mm256_loadu_si256(at), up),
                               down));
    }
  }
}
#endif

// Adds +1 to columns[x] for every set bit x of in that is clear in out,
// and -1 for every one set in out and clear in in: one row entering the
// box rows, one leaving. Drawings change little from row to row, so the
// words with no change cost one test.
void move_rows(uint32_t* columns, const uint64_t* in, const uint64_t* out,
               int64_t words, int64_t width) {
#if defined(GRIDMERE_ROWS_AVX2)
  static const bool avx2 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (avx2) {
    move_rows_avx2(columns, in, out, words, width / 64);
    return;
  }
#else
  (void)width;
#endif
  for (int64_t i = 0; i < words; ++i) {
    uint64_t enter = in[i] & ~out[i], leave = out[i] & ~in[i];
    for (; enter; enter &= enter - 1)
      ++columns[i * 64 + __builtin_ctzll(enter)];
    for (; leave; leave &= leave - 1)
      --columns[i * 64 + __builtin_ctzll(leave)];
  }
}

// Adds to *out M and M^2 at every position x of a row of boxes of side s
// (at most 32768), from M at x = 0 and the column counts:
// M(x) = M(x - 1) + columns[x + s - 1] - columns[x - 1]. The running sum
// and the squares are the whole cost of a row, so they go four positions
// a step where SSE2 is there: the four steps summed within the register,
// the last total carried into the next four, the squares taken two at a
// time in 64 bits. Four steps that change nothing (a stretch of the row
// whose columns entering and leaving hold the same, as a drawing's empty
// parts do) add four times the carried M instead. The 64-bit sums go
// into the wide ones before they can overflow: s^4 at most 2^60 a
// square, four squares a step.
// The positions [x, positions) of a row of boxes one at a time, from M at
// x - 1 (running) and the 64-bit sums so far (sum, squares), into *out:
// the end of a row after the vector steps.
void add_rest(const uint32_t* columns, int64_t s, int64_t x,
              int64_t positions, uint32_t running, uint64_t sum,
              uint64_t squares, box_sums* out) {
  for (; x < positions; ++x) {
    running += columns[x + s - 1] - columns[x - 1];
    sum += running;
    squares += static_cast<uint64_t>(running) * running;
  }
  out->sum += sum;
  out->squares += squares;
}

#if defined(GRIDMERE_ROWS_AVX2)
// add_row eight positions a step, for processors with AVX2: the running sum
// within each half of the register, the lower half's total added to the
// upper, the last total carried into the next eight. steps as add_row's,
// a step here one square in each 64-bit lane of each of the two sums; the
// masses go into 32-bit lanes, widened every mass_steps steps, before s^2
// a step can overflow them.
__attribute__((target("avx2"))) void add_row_avx2(
    const uint32_t* columns, int64_t s, int64_t positions, uint32_t first_box,
    int64_t steps, int64_t mass_steps, box_sums* out) {
  uint64_t sum = first_box;
  uint64_t squares = static_cast<uint64_t>(first_box) * first_box;
  int64_t x = 1;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i last = _mm256_set1_epi32(7);
  __m256i carry = _mm256_set1_epi32(static_cast<int>(first_box));
  while (x + 8 <= positions) {
    __m256i sums = zero, even = zero, odd = zero;
    const int64_t end = std::min(positions - 7, x + 8 * steps);
    while (x < end) {
      __m256i masses = zero;
      const int64_t widen = std::min(end, x + 8 * mass_steps);
      for (; x < widen; x += 8) {
        const __m256i in = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(columns + x + s - 1));
        const __m256i out = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(columns + x - 1));
        __m256i d = _mm256_sub_epi32(in, out);
        if (_mm256_testz_si256(d, d)) {
          const uint64_t m = static_cast<uint32_t>(_mm256_cvtsi256_si32(carry));
          sum += 8 * m;
          squares += 8 * m * m;
          continue;
        }
        d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
        d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
        const __m256i low = _mm256_shuffle_epi32(d, 0xff);
        d = _mm256_add_epi32(d, _mm256_permute2x128_si256(low, low, 0x08));
        // The carry moves on by the eight steps' total, taken from d rather
        // than from v, so one step waits on the last only for an addition.
        const __m256i v = _mm256_add_epi32(d, carry);
        carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(d, last));
        const __m256i high = _mm256_srli_epi64(v, 32);
        even = _mm256_add_epi64(even, _mm256_mul_epu32(v, v));
        odd = _mm256_add_epi64(odd, _mm256_mul_epu32(high, high));
        masses = _mm256_add_epi32(masses, v);
      }
      sums = _mm256_add_epi64(
          sums, _mm256_add_epi64(_mm256_unpacklo_epi32(masses, zero),
                                 _mm256_unpackhi_epi32(masses, zero)));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
    out->sum +=
        static_cast<wide_sum>(sum) + lanes[0] + lanes[1] + lanes[2] + lanes[3];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), even);
    wide_sum sq = static_cast<wide_sum>(squares) + lanes[0] + lanes[1] +
                  lanes[2] + lanes[3];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), odd);
    out->squares += sq + lanes[0] + lanes[1] + lanes[2] + lanes[3];
    sum = squares = 0;
  }
  add_rest(columns, s, x, positions,
           static_cast<uint32_t>(_mm256_cvtsi256_si32(carry)), sum, squares,
           out);
}

// Adds the idle positions, each holding the carried M, to the 64-bit sums,
// and leaves none idle.
__attribute__((target("avx2"))) inline void add_idle(__m256i carry,
                                                     uint64_t* idle,
                                                     uint64_t* sum,
                                                     uint64_t* squares) {
  const uint64_t m = static_cast<uint16_t>(_mm256_extract_epi16(carry, 0));
  *sum += *idle * m;
  *squares += *idle * m * m;
  *idle = 0;
}

// The largest side whose M, at most s^2, fits a signed 16-bit lane.
constexpr int64_t narrow_lane_side = 181;

// add_row_avx2 sixteen positions a step, for sides up to narrow_lane_side
// on rows of fewer than 2^32 positions: M in 16-bit lanes, each pair of
// squares and of masses added into a 32-bit lane at once (madd), the 32-bit
// lanes widened into 64-bit ones every pairs steps, before 2 s^4 a pair
// can overflow them. A row then adds up below 2^32 s^4 < 2^64 a lane.
// Steps that change nothing are only counted, tested before the changes
// are packed, and added at the carried M once it changes.
__attribute__((target("avx2"))) void add_row16_avx2(const uint32_t* columns,
                                                    int64_t s,
                                                    int64_t positions,
                                                    uint32_t first_box,
                                                    int64_t pairs,
                                                    box_sums* out) {
  uint64_t sum = first_box;
  uint64_t squares = static_cast<uint64_t>(first_box) * first_box;
  int64_t x = 1;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i carry = _mm256_set1_epi16(static_cast<int16_t>(first_box));
  __m256i sums = zero, squares_low = zero, squares_high = zero;
  uint64_t idle = 0;
  while (x + 16 <= positions) {
    __m256i sums32 = zero, squares32 = zero;
    const int64_t end = std::min(positions - 15, x + 16 * pairs);
    for (; x < end; x += 16) {
      const __m256i* in =
          reinterpret_cast<const __m256i*>(columns + x + s - 1);
      const __m256i* gone = reinterpret_cast<const __m256i*>(columns + x - 1);
      // Each change is at most s, so the 32-bit changes pack into 16 bits
      // exactly; packing interleaves the halves, the permute puts them back.
      const __m256i low =
          _mm256_sub_epi32(_mm256_loadu_si256(in), _mm256_loadu_si256(gone));
      const __m256i high = _mm256_sub_epi32(_mm256_loadu_si256(in + 1),
                                            _mm256_loadu_si256(gone + 1));
      const __m256i any = _mm256_or_si256(low, high);
      if (_mm256_testz_si256(any, any)) {
        idle += 16;
        continue;
      }
      add_idle(carry, &idle, &sum, &squares);
      __m256i d =
          _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xd8);
      d = _mm256_add_epi16(d, _mm256_slli_si256(d, 2));
      d = _mm256_add_epi16(d, _mm256_slli_si256(d, 4));
      d = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
      __m256i top = _mm256_shufflehi_epi16(d, 0xff);
      top = _mm256_unpackhi_epi64(top, top);
      d = _mm256_add_epi16(d, _mm256_permute2x128_si256(top, top, 0x08));
      const __m256i v = _mm256_add_epi16(d, carry);
      top = _mm256_shufflehi_epi16(d, 0xff);
      top = _mm256_unpackhi_epi64(top, top);
      carry =
          _mm256_add_epi16(carry, _mm256_permute2x128_si256(top, top, 0x11));
      squares32 = _mm256_add_epi32(squares32, _mm256_madd_epi16(v, v));
      sums32 = _mm256_add_epi32(sums32, _mm256_madd_epi16(v, ones));
    }
    squares_low =
        _mm256_add_epi64(squares_low, _mm256_unpacklo_epi32(squares32, zero));
    squares_high =
        _mm256_add_epi64(squares_high, _mm256_unpackhi_epi32(squares32, zero));
    sums = _mm256_add_epi64(
        sums, _mm256_add_epi64(_mm256_unpacklo_epi32(sums32, zero),
                               _mm256_unpackhi_epi32(sums32, zero)));
  }
  add_idle(carry, &idle, &sum, &squares);
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
  out->sum += static_cast<wide_sum>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), squares_low);
  wide_sum sq =
      static_cast<wide_sum>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), squares_high);
  out->squares += sq + lanes[0] + lanes[1] + lanes[2] + lanes[3];
  add_rest(columns, s, x, positions,
           static_cast<uint16_t>(_mm256_extract_epi16(carry, 0)), sum, squares,
           out);
}
#endif

void add_row(const uint32_t* columns, int64_t s, int64_t positions,
             uint32_t first_box, box_sums* out) {
  const uint64_t most = static_cast<uint64_t>(s) * static_cast<uint64_t>(s);
  const int64_t steps = static_cast<int64_t>(std::clamp<uint64_t>(
      UINT64_MAX / most / most / 8, 1, static_cast<uint64_t>(positions)));
#if defined(GRIDMERE_ROWS_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && s <= narrow_lane_side && positions < (int64_t{1} << 32)) {
    const uint64_t pair = 2 * most * most;
    add_row16_avx2(columns, s, positions, first_box,
                   static_cast<int64_t>(UINT32_MAX / pair), out);
    return;
  }
  if (avx2) {
    add_row_avx2(columns, s, positions, first_box, steps,
                 static_cast<int64_t>(UINT32_MAX / most), out);
    return;
  }
#endif
  uint64_t sum = first_box;
  uint64_t squares = static_cast<uint64_t>(first_box) * first_box;
  uint32_t running = first_box;
  int64_t x = 1;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i carry = _mm_set1_epi32(static_cast<int>(first_box));
  while (x + 4 <= positions) {
    __m128i sums = zero, even = zero, odd = zero;
    const int64_t end = std::min(positions - 3, x + 4 * steps);
    for (; x < end; x += 4) {
      const __m128i in = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(columns + x + s - 1));
      const __m128i out =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + x - 1));
      __m128i d = _mm_sub_epi32(in, out);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, zero)) == 0xffff) {
        const uint64_t m = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
        sum += 4 * m;
        squares += 4 * m * m;
        continue;
      }
      d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
      d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
      const __m128i v = _mm_add_epi32(d, carry);
      carry = _mm_add_epi32(carry, _mm_shuffle_epi32(d, 0xff));
      const __m128i high = _mm_srli_epi64(v, 32);
      even = _mm_add_epi64(even, _mm_mul_epu32(v, v));
      odd = _mm_add_epi64(odd, _mm_mul_epu32(high, high));
      sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_unpacklo_epi32(v, zero),
                                               _mm_unpackhi_epi32(v, zero)));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    out->sum += static_cast<wide_sum>(sum) + lanes[0] + lanes[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), even);
    wide_sum sq = static_cast<wide_sum>(squares) + lanes[0] + lanes[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), odd);
    out->squares += sq + lanes[0] + lanes[1];
    sum = squares = 0;
  }
  running = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
#endif
  add_rest(columns, s, x, positions, running, sum, squares, out);
}

// The set bits of row before column s.
uint64_t ones_before(const uint64_t* row, int64_t s) {
  uint64_t n = 0;
  for (int64_t i = 0; i < s / 64; ++i)
    n += static_cast<uint64_t>(__builtin_popcountll(row[i]));
  if (s % 64)
    n += static_cast<uint64_t>(
        __builtin_popcountll(row[s / 64] & ((uint64_t{1} << (s % 64)) - 1)));
  return n;
}

// The sums over the rows of boxes [first, last) of side s. The column
// counts of the first row of boxes are added up from its s rows, and every
// later row of boxes moves one row in and one out. Leaves early, the sums
// unfinished, when stop is requested.
box_sums strip_sums(const foreground_bits& bits, int64_t s, int64_t first,
                    int64_t last, strip_rows* rows, interruption* stop) {
  // The decoding before may leave the vector registers dirty
  // (vector_state.h), which would slow add_row's SSE2 threefold.
  clear_upper_vectors();
  const int64_t w = bits.width, positions = w - s + 1;
  uint32_t* columns = rows->columns.data();
  std::fill(columns, columns + w, 0);
  // Each of the s rows enters against a blank row leaving, a stretch of
  // words at a time, so that dense rows move eight columns a step too.
  static const uint64_t blank[64] = {};
  for (int64_t r = first; r < first + s; ++r)
    for (int64_t i = 0; i < bits.words; i += 64)
      move_rows(columns + i * 64, bits.row(r) + i, blank,
                std::min<int64_t>(64, bits.words - i), w - i * 64);
  // M <= s^2: its square needs the wide_sum sums on pictures of 32768 a
  // side and more.
  const bool narrow = s <= 32768;
  box_sums out;
  // M of the row's first box, moved down with the rows.
  uint64_t m = 0;
  for (int64_t x = 0; x < s; ++x)
    m += columns[x];
  for (int64_t y = first; y < last; ++y) {
    if (stop_requested(stop))
      return out;
    if (y > first) {
      move_rows(columns, bits.row(y + s - 1), bits.row(y - 1), bits.words,
                w);
      m = m + ones_before(bits.row(y + s - 1), s) -
          ones_before(bits.row(y - 1), s);
    }
    if (!narrow) {
      uint64_t here = m;
      for (int64_t x = 0;; ++x) {
        out.sum += here;
        out.squares += static_cast<wide_sum>(here) * here;
        if (x + 1 == positions)
          break;
        here = here + columns[x + s] - columns[x];
      }
      continue;
    }
    add_row(columns, s, positions, static_cast<uint32_t>(m), &out);
  }
  return out;
}

// How many of workers take the rows of boxes of side s (at most the
// height and the width): a strip starts by adding up s rows, so strips of
// at least s rows of boxes keep that below the strip's own work.
int32_t strip_workers(const foreground_bits& bits, int64_t s, int32_t workers) {
  const int64_t box_rows = bits.height - s + 1;
  return workers_for(workers, std::max<int64_t>(1, box_rows / s),
                     box_rows * bits.width);
}

// The sums of side s on the workers' rows, as many as some side puts to
// work; throws stage_interrupted when stop is requested.
gliding_sums sums_with(const foreground_bits& bits, int64_t s, int32_t workers,
                       std::vector<strip_rows>& rows, interruption* stop) {
  if (s == 1) {
    // A box of one pixel holds 1 or 0, its own square.
    const wide_sum pixels = static_cast<wide_sum>(foreground_pixels(bits));
    return {pixels, pixels};
  }
  const int64_t box_rows = bits.height - s + 1;
  const int32_t used = strip_workers(bits, s, workers);
  std::vector<box_sums> parts(used);
  run_workers(
      used,
      [&](int32_t w) {
        const auto [first, last] = share_of(box_rows, w, used);
        parts[w] = strip_sums(bits, s, first, last, &rows[w], stop);
      },
      stop);
  check_interruption(stop);
  gliding_sums all;
  for (const box_sums& p : parts) {
    all.sum += p.sum;
    all.squares += p.squares;
  }
  return all;
}

}  // namespace

std::vector<double> lacunarity(const foreground_bits& bits,
                               const std::vector<int64_t>& sides,
                               int32_t workers, interruption* stop) {
  GRIDMERE_ASSERT(workers >= 1);
  for (int64_t s : sides)
    GRIDMERE_ASSERT(s >= 1);
  std::vector<double> out(sides.size(), std::nan(""));
  const bool any_fits = std::any_of(sides.begin(), sides.end(), [&](int64_t s) {
    return s <= bits.width && s <= bits.height;
  });
  if (!any_fits || !any_foreground(bits))
    return out;
  // The rows of each worker that some side puts to work, and no more:
  // each costs a row of the picture's width.
  int32_t most_used = 0;
  for (int64_t s : sides)
    if (s <= bits.width && s <= bits.height)
      most_used = std::max(most_used, strip_workers(bits, s, workers));
  std::vector<strip_rows> rows(most_used);
  for (strip_rows& r : rows) {
    r.columns = block<uint32_t>(static_cast<size_t>(bits.width));
  }
  for (size_t k = 0; k < sides.size(); ++k) {
    check_interruption(stop);
    const int64_t s = sides[k];
    if (s > bits.width || s > bits.height)
      continue;
    const gliding_sums all = sums_with(bits, s, workers, rows, stop);
    out[k] = lacunarity_ratio(all.sum, all.squares,
                              {bits.height - s + 1, bits.width - s + 1});
  }
  return out;
}

gliding_sums lacunarity_sums(const foreground_bits& bits, int64_t s,
                             int32_t workers, interruption* stop) {
  GRIDMERE_ASSERT(workers >= 1);
  GRIDMERE_ASSERT(1 <= s && s <= bits.width && s <= bits.height);
  std::vector<strip_rows> rows(strip_workers(bits, s, workers));
  for (strip_rows& r : rows) {
    r.columns = block<uint32_t>(static_cast<size_t>(bits.width));
  }
  return sums_with(bits, s, workers, rows, stop);
}

double lacunarity_ratio(wide_sum sum, wide_sum squares,
                        std::initializer_list<int64_t> positions) {
  if (sum == 0)
    return std::nan("");
  long double n = 1;
  for (const int64_t p : positions)
    n *= static_cast<long double>(p);
  const long double total = static_cast<long double>(sum);
  return static_cast<double>(n * static_cast<long double>(squares) /
                             (total * total));
}
