#include "grid/grid_count.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "util/fail.h"
#include "grid/grid_origins.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

// Everything the bands of one side read.
struct side_tables {
  int64_t side;
  int64_t width;
  int64_t height;
  int64_t words;
  const uint64_t* pre;  // row y: the OR of the rows of y's block up to y
  const uint64_t* suf;  // row y: the OR of the rows of y's block from y on
};

// The ORs of rows within blocks of s rows (0 .. s-1, s .. 2s-1, ...), for
// the word columns [first, last) of every row: the two halves from which
// the OR of any s rows in a row is one more OR.
void running_ors(const foreground_bits& bits, int64_t s, int64_t first,
                 int64_t last, uint64_t* pre, uint64_t* suf,
                 interruption* stop) {
  const int64_t w = bits.words;
  for (int64_t b0 = 0; b0 < bits.height; b0 += s) {
    if (stop_requested(stop))
      return;
    const int64_t b1 = std::min(b0 + s, bits.height) - 1;
    for (int64_t i = first; i < last; ++i)
      pre[b0 * w + i] = bits.row(b0)[i];
    for (int64_t y = b0 + 1; y <= b1; ++y)
      for (int64_t i = first; i < last; ++i)
        pre[y * w + i] = pre[(y - 1) * w + i] | bits.row(y)[i];
    for (int64_t i = first; i < last; ++i)
      suf[b1 * w + i] = bits.row(b1)[i];
    for (int64_t y = b1 - 1; y >= b0; --y)
      for (int64_t i = first; i < last; ++i)
        suf[y * w + i] = suf[(y + 1) * w + i] | bits.row(y)[i];
  }
}

// The adding up of one row offset: the count at every column offset t is
// constant + diff[0] + ... + diff[t].
struct offset_sums {
  const side_tables* tables;
  int64_t* diff;  // slots + 1 entries
  int64_t constant = 0;

  // Adds one to every column offset t, counted with multiplicity, for each
  // position z in [low, high] with z = t (mod s): the boundaries there.
  void add_span(int64_t low, int64_t high) {
    if (high < low)
      return;
    const int64_t s = tables->side;
    const int64_t length = high - low + 1;
    const int64_t full = length / s, rest = length - full * s;
    constant += full;
    if (rest == 0)
      return;
    // With s >= width, low >= 1 and high <= width - 1: the span never
    // wraps and stays within the slots 1 .. width - 1.
    const int64_t start = low % s, end = start + rest;
    diff[start] += 1;
    if (end <= s) {
      diff[end] -= 1;
    } else {
      constant += 1;
      diff[end - s] -= 1;
    }
  }

  // A band holding the runs of set bits in (a | b), in order: a box holds
  // a run's first pixel x as its first occupied pixel when a boundary lies
  // between the previous run's end p and x, and every later pixel of the
  // run when a boundary lies right before it.
  void add_band(const uint64_t* a, const uint64_t* b) {
    const int64_t s = tables->side;
    int64_t previous_end = 0;
    bool any_before = false;
    auto run = [&](int64_t first, int64_t last) {
      if (!any_before || first - previous_end >= s) {
        constant += 1;
        add_span(first + 1, last);
      } else {
        add_span(previous_end + 1, last);
      }
      previous_end = last;
      any_before = true;
    };
    bool inside = false;
    int64_t start = 0;
    for (int64_t i = 0; i < tables->words; ++i) {
      const uint64_t v = a[i] | b[i];
      uint64_t changes = v ^ ((v << 1) | (inside ? 1 : 0));
      while (changes) {
        const int64_t at = i * 64 + __builtin_ctzll(changes);
        changes &= changes - 1;
        if (!inside)
          start = at;
        else
          run(start, at - 1);
        inside = !inside;
      }
    }
    if (inside)
      run(start, tables->words * 64 - 1);
  }

  // Every band of the grids whose row boundaries fall at the rows
  // congruent to t (mod s).
  void add_bands(int64_t t) {
    const side_tables& g = *tables;
    const int64_t s = g.side;
    int64_t low = 0, next = t == 0 ? s : t;
    while (low < g.height) {
      const int64_t high = std::min(next, g.height) - 1;
      const uint64_t* a;
      const uint64_t* b;
      if (low % s == 0) {
        a = b = g.pre + high * g.words;
      } else if (low / s == high / s) {
        a = b = g.suf + low * g.words;  // the last band, cut by the bottom
      } else {
        a = g.suf + low * g.words;
        b = g.pre + high * g.words;
      }
      add_band(a, b);
      low = next;
      next += s;
    }
  }
};

// Counts the row offsets [first, last) of ys against every column offset
// of xs into *out, with diff as the worker's table of xs.slots + 1 zeros,
// which it leaves zero; leaves early, out unfinished, when stop is
// requested.
void count_offsets(const side_tables& tables, const axis_origins& xs,
                   const axis_origins& ys, int64_t first, int64_t last,
                   int64_t* diff, origin_tally* out, interruption* stop) {
  // Every slot taken, all but slot 0 once: the running sum goes straight
  // into the totals, a count squared in 64 bits when no grid can have
  // 2^32 boxes.
  const int64_t s = tables.side;
  const wide_sum most = static_cast<wide_sum>(tables.width / s + 2) *
                        static_cast<wide_sum>(tables.height / s + 2);
  const bool dense = xs.every && most < (wide_sum{1} << 32);
  for (int64_t k = first; k < last; ++k) {
    if (stop_requested(stop))
      return;
    offset_sums sums{&tables, diff};
    sums.add_bands(ys.slot_at(k));
    const uint64_t wy = ys.weight_at(k);
    int64_t running = sums.constant;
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
      continue;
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
}

// The first foreground column and row: the origin of the shape layout.
void bounding_origin(const foreground_bits& bits, int64_t* x0, int64_t* y0) {
  *x0 = bits.width;
  *y0 = -1;
  for (int64_t y = 0; y < bits.height; ++y) {
    const uint64_t* r = bits.row(y);
    for (int64_t i = 0; i < bits.words && i * 64 < *x0; ++i) {
      if (r[i]) {
        *x0 = std::min(*x0, i * 64 + __builtin_ctzll(r[i]));
        if (*y0 < 0)
          *y0 = y;
        break;
      }
    }
  }
}

}  // namespace

std::vector<side_count> count_sides(const foreground_bits& bits,
                                    const std::vector<int64_t>& sides,
                                    const grid_layout& layout,
                                    int32_t workers, interruption* stop) {
  GRIDMERE_ASSERT(workers >= 1);
  std::vector<side_count> out(sides.size());
  for (size_t k = 0; k < sides.size(); ++k) {
    GRIDMERE_ASSERT(1 <= sides[k] && sides[k] <= max_grid_side);
    out[k].side = sides[k];
  }
  if (!any_foreground(bits))
    return out;
  GRIDMERE_ASSERT(layout.kind != grid_kind::lattice || layout.lattice >= 1);
  int64_t x0 = 0, y0 = 0;
  if (layout.kind == grid_kind::shape)
    bounding_origin(bits, &x0, &y0);

  const bool any_wide = std::any_of(sides.begin(), sides.end(),
                                    [](int64_t s) { return s > 1; });
  const size_t table_words = static_cast<size_t>(bits.words * bits.height);
  block<uint64_t> pre(any_wide ? table_words : 0);
  block<uint64_t> suf(any_wide ? table_words : 0);
  // A table of offsets for each worker that a side puts to work, taken
  // when a side first needs it: a wide picture of few rows splits into
  // few shares, and tables for threads that would get none cost the
  // picture's width each.
  const int64_t slots_most = std::min(
      *std::max_element(sides.begin(), sides.end()), bits.width);
  std::vector<block<int64_t>> diffs;

  for (size_t k = 0; k < sides.size(); ++k) {
    check_interruption(stop);
    const int64_t s = sides[k];
    side_tables tables{s, bits.width, bits.height, bits.words,
                       bits.bits.data(), bits.bits.data()};
    if (s > 1) {
      const int32_t columns = workers_for(workers, bits.words,
                                          2 * bits.words * bits.height);
      run_workers(
          columns,
          [&](int32_t w) {
            const auto [first, last] = share_of(bits.words, w, columns);
            running_ors(bits, s, first, last, pre.data(), suf.data(), stop);
          },
          stop);
      check_interruption(stop);
      tables.pre = pre.data();
      tables.suf = suf.data();
    }
    const axis_origins xs = origins_of(s, bits.width, layout, x0);
    const axis_origins ys = origins_of(s, bits.height, layout, y0);
    const int64_t rows = ys.taken();
    // The bands' words and the sums over the column offsets.
    const int32_t used = workers_for(
        workers, rows, (bits.height + rows) * bits.words + rows * xs.slots);
    while (diffs.size() < static_cast<size_t>(used))
      diffs.emplace_back(static_cast<size_t>(slots_most) + 1);
    std::vector<origin_tally> parts(used);
    run_workers(
        used,
        [&](int32_t w) {
          const auto [first, last] = share_of(rows, w, used);
          count_offsets(tables, xs, ys, first, last, diffs[w].data(),
                        &parts[w], stop);
        },
        stop);
    check_interruption(stop);
    origin_tally all;
    for (const origin_tally& t : parts)
      all.merge(t);
    finish_tally(all, &out[k]);
  }
  return out;
}
