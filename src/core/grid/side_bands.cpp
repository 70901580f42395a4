#include "grid/side_bands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "grid/band_sums.h"
#include "util/fail.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

// The first window row of the bands of row offset t: t - 1 modulo n.
int64_t first_band(int64_t t, int64_t n) { return t == 0 ? n - 1 : t - 1; }

// The window rows of n from the table's rows of p (p <= n <= 2p): row r
// is the OR of the table's rows r and r - (n - p), either missing past
// the table's ends, then the other twice.
struct side_rows {
  const band_rows* bands;
  int64_t n;     // min(side, height)
  int64_t d;     // n - p
  int64_t rows;  // height + n - 1
  int64_t held;  // the table's rows

  side_rows(const band_rows& b, int64_t side)
      : bands(&b),
        n(std::min(side, b.picture().height)),
        d(n - b.window()),
        rows(b.picture().height + n - 1),
        held(b.rows()) {
    GRIDMERE_ASSERT(0 <= d && d <= b.window());
  }

  std::pair<const uint64_t*, const uint64_t*> band(int64_t r) const {
    const uint64_t* a = r < held ? bands->row(r) : nullptr;
    const uint64_t* b = r >= d ? bands->row(r - d) : nullptr;
    return {a ? a : b, b ? b : a};
  }
};

// True when every column offset is taken and no count's square can pass
// 64 bits: the sums of tally_offset's one pass.
bool dense_offsets(const band_rows& bands, int64_t s, const axis_origins& xs) {
  const wide_sum most =
      static_cast<wide_sum>(bands.picture().width / s + 2) *
      static_cast<wide_sum>(bands.picture().height / s + 2);
  return xs.every && most < (wide_sum{1} << 32);
}

// tally_offset for a dense row offset whose counts change at few column
// offsets, from its marks: the count is constant between two marked
// slots, so each stretch adds its length times the count, and its square.
// Sorts marks.
void tally_marks(const axis_origins& xs, uint64_t wy, int64_t constant,
                 std::vector<std::pair<int64_t, int64_t>>* marks,
                 origin_tally* out) {
  std::sort(marks->begin(), marks->end());
  const auto& m = *marks;
  size_t e = 0;
  int64_t count = constant;
  auto reach = [&](int64_t slot) {
    for (; e < m.size() && m[e].first <= slot; ++e)
      count += m[e].second;
  };
  reach(0);
  int64_t fewest = count;
  wide_sum sum = static_cast<wide_sum>(count) * xs.weight_at(0);
  wide_sum squares = sum * static_cast<uint64_t>(count);
  for (int64_t t = 1; t < xs.slots;) {
    reach(t);
    const int64_t next =
        e < m.size() ? std::min(m[e].first, xs.slots) : xs.slots;
    const uint64_t c = static_cast<uint64_t>(count);
    const uint64_t length = static_cast<uint64_t>(next - t);
    fewest = std::min(fewest, count);
    sum += static_cast<wide_sum>(c) * length;
    squares += static_cast<wide_sum>(c * c) * length;
    t = next;
  }
  out->fewest = std::min(out->fewest, fewest);
  out->sum += sum * wy;
  out->squares += squares * wy;
  out->weight += static_cast<wide_sum>(xs.total) * wy;
}

}  // namespace

void band_rows::start(const bits_view& picture, int64_t most,
                      int32_t workers, bool fill) {
  GRIDMERE_ASSERT(most >= 1);
  picture_ = picture;
  window_ = 1;
  const int64_t h = picture.height, w = picture.words;
  const int64_t capacity = h + std::min(most, h) - 1;
  const size_t row_bytes = static_cast<size_t>(w) * sizeof(uint64_t);
  const int32_t used = workers_for(workers, capacity, capacity * w);
  if (used == 1 && parts_.size() == 1 &&
      parts_[0].size() >= static_cast<size_t>(capacity * w)) {
    rows_.resize(static_cast<size_t>(capacity));
    for (int64_t r = 0; r < capacity; ++r)
      rows_[r] = parts_[0].data() + r * w;
    for (int64_t r = 0; fill && r < h; ++r)
      std::memcpy(rows_[r], picture.bits + r * w, row_bytes);
    return;
  }
  parts_.clear();
  rows_.clear();
  parts_.resize(static_cast<size_t>(used));
  rows_.resize(static_cast<size_t>(capacity));
  std::vector<char> failed(static_cast<size_t>(used), 0);
  run_workers(used, [&](int32_t k) {
    const auto [first, last] = share_of(capacity, k, used);
    try {
      parts_[k] = block<uint64_t>(static_cast<size_t>((last - first) * w),
                                  unfilled);
    } catch (const std::bad_alloc&) {
      failed[k] = 1;
      return;
    }
    for (int64_t r = first; r < last; ++r) {
      rows_[r] = parts_[k].data() + (r - first) * w;
      if (fill && r < h)
        std::memcpy(rows_[r], picture.bits + r * w, row_bytes);
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
    parts_.clear();
    rows_.clear();
    throw std::bad_alloc();
  }
}

void band_rows::double_columns(int64_t first, int64_t last,
                               interruption* stop) {
  // Row r of 2p is row r of p and row r - p, a row past the table empty:
  // so from the bottom up, in place.
  const int64_t p = window_;
  const int64_t old_last = picture_.height + p - 2;
  for (int64_t r = picture_.height + 2 * p - 2; r >= p; --r) {
    if ((r & 1023) == 0 && stop_requested(stop))
      return;
    uint64_t* to = rows_[r];
    const uint64_t* from = rows_[r - p];
    if (r > old_last) {
      for (int64_t i = first; i < last; ++i)
        to[i] = from[i];
    } else {
      for (int64_t i = first; i < last; ++i)
        to[i] |= from[i];
    }
  }
}

void band_rows::begin_doubling(int32_t workers) {
  const int64_t p = window_, r0 = rows();
  GRIDMERE_ASSERT(2 * p <= picture_.height &&
                  static_cast<size_t>(r0 + p) <= rows_.size());
  // A window of 2p past the windows of p is the window of p rows before
  // it: the last p rows, moved up by p.
  const int64_t w = picture_.words;
  const int32_t used = workers_for(workers, p, p * w);
  run_workers(used, [&](int32_t k) {
    const auto [first, last] = share_of(p, k, used);
    for (int64_t r = r0 + first; r < r0 + last; ++r)
      std::memcpy(rows_[r], rows_[r - p],
                  static_cast<size_t>(w) * sizeof(uint64_t));
  });
}

void band_rows::end_doubling() { window_ *= 2; }

void band_rows::take_windows(int64_t p) {
  GRIDMERE_ASSERT(p >= 1 && p <= picture_.height &&
                  static_cast<size_t>(picture_.height + p - 1) <=
                      rows_.size());
  window_ = p;
}

void band_rows::widen(int64_t side, int32_t workers, interruption* stop) {
  const int64_t n = std::min(side, picture_.height);
  GRIDMERE_ASSERT(static_cast<size_t>(picture_.height + n - 1) <=
                  rows_.size());
  if (n < window_) {
    // Back to the rows themselves, in the table as it is.
    window_ = 1;
    for (int64_t r = 0; r < picture_.height; ++r)
      std::memcpy(rows_[r], picture_.bits + r * picture_.words,
                  static_cast<size_t>(picture_.words) * sizeof(uint64_t));
  }
  const int64_t w = picture_.words;
  while (2 * window_ < n) {
    const int32_t used =
        workers_for(workers, w, (picture_.height + 2 * window_) * w);
    run_workers(
        used,
        [&](int32_t k) {
          const auto [first, last] = share_of(w, k, used);
          double_columns(first, last, stop);
        },
        stop);
    if (stop_requested(stop))
      return;
    window_ *= 2;
  }
}

void count_offsets(band_rows& bands, int64_t side, const axis_origins& xs,
                   const axis_origins& ys, int64_t first, int64_t last,
                   int64_t* diff, origin_tally* out, interruption* stop,
                   bool doubling) {
  const side_divisor divisor(side);
  const bool dense = dense_offsets(bands, side, xs);
  std::vector<std::pair<int64_t, int64_t>> marks;
  const size_t limit = static_cast<size_t>(std::max<int64_t>(4, xs.slots / 16));
  const side_rows window(bands, side);
  const int64_t n = window.n, rows = window.rows;
  const int64_t words = bands.picture().words;
  GRIDMERE_ASSERT(!doubling || window.d == 0);
  std::vector<uint64_t> below(doubling ? static_cast<size_t>(words) : 0);
  for (int64_t k = first; k < last; ++k) {
    if (stop_requested(stop))
      return;
    offset_sums sums{&divisor, diff};
    if (dense) {
      marks.clear();
      sums.marks = &marks;
      sums.limit = limit;
    }
    const int64_t r0 = first_band(ys.slot_at(k), n);
    for (int64_t r = r0; r < rows; r += n) {
      const auto [a, b] = window.band(r);
      sums.add_band(a, b, words);
      if (!doubling)
        continue;
      // Row r of 2n is row r of n and row r - n, kept in below as it was.
      uint64_t* to = bands.row_to_double(r);
      if (r == r0) {
        std::copy(to, to + words, below.begin());
        continue;
      }
      for (int64_t i = 0; i < words; ++i) {
        const uint64_t v = to[i];
        to[i] = v | below[i];
        below[i] = v;
      }
    }
    if (sums.marks)
      tally_marks(xs, ys.weight_at(k), sums.constant, &marks, out);
    else
      tally_offset(bands, side, xs, ys.weight_at(k), sums.constant, diff,
                   out);
  }
}

void count_classes(band_rows& bands, int32_t from,
                   const std::vector<axis_origins>& xs,
                   const std::vector<axis_origins>& ys, int32_t level,
                   int64_t first, int64_t last, std::vector<uint64_t>* rows,
                   int64_t* diff, std::vector<origin_tally>* out,
                   interruption* stop) {
  const int64_t p = bands.window(), h = bands.picture().height;
  const int64_t w = bands.picture().words;
  const int32_t count = static_cast<int32_t>(xs.size());
  const int32_t end = from + count, top = std::max(end - 1, level);
  GRIDMERE_ASSERT(from >= 0 && count >= 1 && ys.size() == xs.size() &&
                  level <= end && (p << (end - 1)) <= h &&
                  (level < 0 || (p << level) <= h));
  // A class holds at most the windows at the rows below height + p - 1,
  // and 2^top - 1 more as they widen.
  const int64_t most = (h + p - 2) / p + 1;
  rows->resize(static_cast<size_t>((most + (int64_t{1} << top) - 1) * w));
  uint64_t* local = rows->data();
  std::vector<std::pair<int64_t, int64_t>> marks;
  for (int64_t c = first; c < last; ++c) {
    if (stop_requested(stop))
      return;
    // The windows of p rows at the rows c, c + p, ...: the class's own.
    const int64_t m = (h + p - 2 - c) / p + 1;
    for (int64_t e = 0; e < m; ++e)
      std::copy(bands.row(c + p * e), bands.row(c + p * e) + w,
                local + e * w);
    for (int32_t a = 0;; ++a) {
      // local holds the class's windows of n = 2^a of its rows, the
      // windows of side = n p rows at the rows c + p e, e < m + n - 1.
      const int64_t n = int64_t{1} << a, side = n * p, held = m + n - 1;
      if (a >= from && a < end) {
        const axis_origins& x = xs[a - from];
        const axis_origins& y = ys[a - from];
        origin_tally* tally = &(*out)[a - from];
        const side_divisor divisor(side);
        const bool dense = dense_offsets(bands, side, x);
        const size_t limit =
            static_cast<size_t>(std::max<int64_t>(4, x.slots / 16));
        // The rows e congruent to j modulo n are the bands of one row
        // offset: the rows c + p j + side i.
        for (int64_t j = 0; j < n; ++j) {
          const int64_t r = c + p * j;
          const int64_t k = r == side - 1 ? 0 : r + 1;
          offset_sums sums{&divisor, diff};
          if (dense) {
            marks.clear();
            sums.marks = &marks;
            sums.limit = limit;
          }
          for (int64_t e = j; e < held; e += n)
            sums.add_band(local + e * w, local + e * w, w);
          if (sums.marks)
            tally_marks(x, y.weight_at(k), sums.constant, &marks, tally);
          else
            tally_offset(bands, side, x, y.weight_at(k), sums.constant, diff,
                         tally);
        }
      }
      if (a == level)
        for (int64_t e = 0; e < held; ++e)
          std::copy(local + e * w, local + (e + 1) * w,
                    bands.row_to_double(c + p * e));
      if (a == top)
        break;
      // The windows of 2n: row e is rows e and e - n of n, from the
      // bottom up, the rows past those held the row n above alone.
      for (int64_t e = held + n - 1; e >= n; --e) {
        uint64_t* to = local + e * w;
        const uint64_t* from = local + (e - n) * w;
        if (e >= held)
          std::copy(from, from + w, to);
        else
          for (int64_t i = 0; i < w; ++i)
            to[i] |= from[i];
      }
    }
  }
}

int64_t band_blocks(const band_rows& bands, int64_t side) {
  const side_rows window(bands, side);
  return (window.rows + window.n - 1) / window.n;
}

void add_blocks(band_rows& bands, int64_t side, const axis_origins& xs,
                const axis_origins& ys, int64_t first, int64_t last,
                int64_t* diffs, int64_t* constants, interruption* stop,
                bool doubling, const uint64_t* below) {
  const side_divisor divisor(side);
  const side_rows window(bands, side);
  const int64_t n = window.n, rows = window.rows;
  const int64_t words = bands.picture().words, table = xs.slots + 1;
  GRIDMERE_ASSERT(!doubling || window.d == 0);
  // From the top block down, so that the rows of the block below are
  // still those of n when a block doubles.
  for (int64_t b = last - 1; b >= first; --b) {
    if (stop_requested(stop))
      return;
    for (int64_t k = 0; k < ys.taken(); ++k) {
      const int64_t i = first_band(ys.slot_at(k), n), r = b * n + i;
      if (r >= rows)
        continue;
      offset_sums sums{&divisor, diffs + k * table};
      const auto [x, y] = window.band(r);
      sums.add_band(x, y, words);
      constants[k] += sums.constant;
      if (!doubling || b == 0)
        continue;
      uint64_t* to = bands.row_to_double(r);
      const uint64_t* from = b > first ? bands.row(r - n) : below + i * words;
      for (int64_t j = 0; j < words; ++j)
        to[j] |= from[j];
    }
  }
}

void tally_offset(const band_rows& bands, int64_t side,
                  const axis_origins& xs, uint64_t wy, int64_t constant,
                  int64_t* diff, origin_tally* out) {
  // Every slot taken, all but slot 0 once: the running sum goes straight
  // into the totals, a count squared in 64 bits when no grid can have
  // 2^32 boxes.
  const bool dense = dense_offsets(bands, side, xs);
  int64_t running = constant;
  if (!dense) {
    // diff becomes the count at each column offset, read at the slots
    // taken, then cleared.
    for (int64_t t = 0; t < xs.slots; ++t) {
      running += diff[t];
      diff[t] = running;
    }
    for (int64_t j = 0; j < xs.taken(); ++j)
      out->add(diff[xs.slot_at(j)],
               static_cast<wide_sum>(xs.weight_at(j)) * wy);
    std::fill(diff, diff + xs.slots + 1, 0);
    return;
  }
  running += diff[0];
  diff[0] = 0;
  const int64_t c0 = running;
  int64_t fewest = c0;
  wide_sum sum = static_cast<wide_sum>(c0) * xs.weight_at(0);
  wide_sum squares = sum * static_cast<uint64_t>(c0);
  uint64_t plain = 0;
  for (int64_t t = 1; t < xs.slots; ++t) {
    running += diff[t];
    diff[t] = 0;
    fewest = std::min(fewest, running);
    plain += static_cast<uint64_t>(running);
    squares += static_cast<wide_sum>(static_cast<uint64_t>(running) *
                                     static_cast<uint64_t>(running));
  }
  sum += plain;
  diff[xs.slots] = 0;
  out->fewest = std::min(out->fewest, fewest);
  out->sum += sum * wy;
  out->squares += squares * wy;
  out->weight += static_cast<wide_sum>(xs.total) * wy;
}
