#include "grid/grid_count.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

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
  // When not null, the changes to diff kept as (slot, change) instead,
  // while there are at most limit of them; past that they go into diff
  // and marks becomes null.
  std::vector<std::pair<int64_t, int64_t>>* marks = nullptr;
  size_t limit = 0;

  void mark(int64_t at, int64_t change) {
    if (marks) {
      if (marks->size() < limit) {
        marks->emplace_back(at, change);
        return;
      }
      for (const auto& [slot, c] : *marks)
        diff[slot] += c;
      marks = nullptr;
    }
    diff[at] += change;
  }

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
    mark(start, 1);
    if (end <= s) {
      mark(end, -1);
    } else {
      constant += 1;
      mark(end - s, -1);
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

// True when every column offset is taken and no count's square can pass
// 64 bits: the sums of tally_offset's one pass.
bool dense_offsets(const side_tables& tables, const axis_origins& xs) {
  const int64_t s = tables.side;
  const wide_sum most = static_cast<wide_sum>(tables.width / s + 2) *
                        static_cast<wide_sum>(tables.height / s + 2);
  return xs.every && most < (wide_sum{1} << 32);
}

// Adds to *out the counts of one row offset of weight wy against every
// column offset of xs, from its sums: the count at column offset t is
// constant + diff[0] + ... + diff[t]. Leaves diff (xs.slots + 1 entries)
// zero.
void tally_offset(const side_tables& tables, const axis_origins& xs,
                  uint64_t wy, int64_t constant, int64_t* diff,
                  origin_tally* out) {
  // Every slot taken, all but slot 0 once: the running sum goes straight
  // into the totals, a count squared in 64 bits when no grid can have
  // 2^32 boxes.
  const bool dense = dense_offsets(tables, xs);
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

// Counts the row offsets [first, last) of ys against every column offset
// of xs into *out, with diff as the worker's table of xs.slots + 1 zeros,
// which it leaves zero; leaves early, out unfinished, when stop is
// requested. A row offset whose bands change the count at few column
// offsets (a large side over a picture whose bands hold few runs) is
// summed stretch by stretch instead of slot by slot.
void count_offsets(const side_tables& tables, const axis_origins& xs,
                   const axis_origins& ys, int64_t first, int64_t last,
                   int64_t* diff, origin_tally* out, interruption* stop) {
  const bool dense = dense_offsets(tables, xs);
  std::vector<std::pair<int64_t, int64_t>> marks;
  const size_t limit = static_cast<size_t>(std::max<int64_t>(4, xs.slots / 16));
  for (int64_t k = first; k < last; ++k) {
    if (stop_requested(stop))
      return;
    offset_sums sums{&tables, diff};
    if (dense) {
      marks.clear();
      sums.marks = &marks;
      sums.limit = limit;
    }
    sums.add_bands(ys.slot_at(k));
    if (sums.marks)
      tally_marks(xs, ys.weight_at(k), sums.constant, &marks, out);
    else
      tally_offset(tables, xs, ys.weight_at(k), sums.constant, diff, out);
  }
}

// The running ORs of one block of s rows from row b0 (n rows, the last
// block cut by the bottom): pre[i] the OR of its rows up to b0 + i, suf[i]
// of its rows from b0 + i on.
void block_ors(const foreground_bits& bits, int64_t b0, int64_t n,
               uint64_t* pre, uint64_t* suf) {
  const int64_t w = bits.words;
  std::copy(bits.row(b0), bits.row(b0) + w, pre);
  for (int64_t i = 1; i < n; ++i) {
    const uint64_t* r = bits.row(b0 + i);
    for (int64_t j = 0; j < w; ++j)
      pre[i * w + j] = pre[(i - 1) * w + j] | r[j];
  }
  std::copy(bits.row(b0 + n - 1), bits.row(b0 + n - 1) + w,
            suf + (n - 1) * w);
  for (int64_t i = n - 2; i >= 0; --i) {
    const uint64_t* r = bits.row(b0 + i);
    for (int64_t j = 0; j < w; ++j)
      suf[i * w + j] = suf[(i + 1) * w + j] | r[j];
  }
}

// One thread's share of a side counted by rows: the bands that start in
// its blocks of s rows, for every row offset, each offset's sums kept
// apart (a table of slots + 1 and a constant each) to be added to the
// other threads' in order. The running ORs are those of the block at
// hand and the next, made as the blocks are reached.
struct row_share {
  block<uint64_t> ors;      // pre and suf of the block, pre and suf of the next
  block<int64_t> diffs;     // taken tables of slots + 1
  std::vector<int64_t> constants;

  // rows: the rows of the tallest block, min(s, the picture's height).
  row_share(int64_t rows, int64_t words, int64_t taken, int64_t slots)
      : ors(static_cast<size_t>(4 * rows * words), unfilled),
        diffs(static_cast<size_t>(taken * (slots + 1))),
        constants(static_cast<size_t>(taken)) {}

  void count(const foreground_bits& bits, const side_tables& tables,
             const axis_origins& xs, const axis_origins& ys, int64_t first,
             int64_t last, interruption* stop) {
    const int64_t s = tables.side, w = bits.words, h = bits.height;
    const int64_t m = std::min(s, h) * w;
    uint64_t* pre = ors.data();
    uint64_t* suf = pre + m;
    uint64_t* next_pre = suf + m;
    uint64_t* next_suf = next_pre + m;
    const int64_t nb = (h + s - 1) / s;
    if (first < last)
      block_ors(bits, first * s, std::min(s, h - first * s), pre, suf);
    for (int64_t b = first; b < last; ++b) {
      if (stop_requested(stop))
        return;
      const int64_t b0 = b * s, n = std::min(s, h - b0);
      if (b + 1 < nb)
        block_ors(bits, b0 + s, std::min(s, h - b0 - s), next_pre, next_suf);
      for (int64_t k = 0; k < ys.taken(); ++k) {
        offset_sums sums{&tables, diffs.data() + k * (xs.slots + 1)};
        const int64_t t = ys.slot_at(k);
        if (t == 0) {
          const uint64_t* a = pre + (n - 1) * w;
          sums.add_band(a, a);
        } else {
          if (b == 0) {  // the band above the first boundary
            const uint64_t* a = pre + (std::min(t, n) - 1) * w;
            sums.add_band(a, a);
          }
          if (t < n) {
            const uint64_t* a = suf + t * w;
            const uint64_t* c =
                b + 1 < nb ? next_pre + (std::min(t, h - b0 - s) - 1) * w : a;
            sums.add_band(a, c);
          }
        }
        constants[k] += sums.constant;
      }
      std::swap(pre, next_pre);
      std::swap(suf, next_suf);
    }
  }
};

// A side counted by rows on up to workers threads: the blocks of s rows
// shared among them, then the offsets' sums added up in the order of the
// threads and tallied, the offsets shared among them. Leaves early, out
// unfinished, when stop is requested.
void count_by_rows(const foreground_bits& bits, const side_tables& tables,
                   const axis_origins& xs, const axis_origins& ys,
                   int32_t used, origin_tally* out, interruption* stop) {
  const int64_t s = tables.side, taken = ys.taken();
  const int64_t nb = (bits.height + s - 1) / s;
  std::vector<std::unique_ptr<row_share>> shares;
  for (int32_t k = 0; k < used; ++k)
    shares.push_back(
        std::make_unique<row_share>(std::min(s, bits.height), bits.words,
                                    taken, xs.slots));
  run_workers(
      used,
      [&](int32_t k) {
        const auto [first, last] = share_of(nb, k, used);
        shares[k]->count(bits, tables, xs, ys, first, last, stop);
      },
      stop);
  if (stop_requested(stop))
    return;
  std::vector<origin_tally> parts(used);
  const int64_t table = xs.slots + 1;
  run_workers(
      used,
      [&](int32_t k) {
        const auto [first, last] = share_of(taken, k, used);
        for (int64_t j = first; j < last; ++j) {
          int64_t* diff = shares[0]->diffs.data() + j * table;
          int64_t constant = shares[0]->constants[j];
          for (int32_t o = 1; o < used; ++o) {
            const int64_t* other = shares[o]->diffs.data() + j * table;
            for (int64_t i = 0; i < table; ++i)
              diff[i] += other[i];
            constant += shares[o]->constants[j];
          }
          tally_offset(tables, xs, ys.weight_at(j), constant, diff,
                       &parts[k]);
        }
      },
      stop);
  for (const origin_tally& t : parts)
    out->merge(t);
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
                                    int32_t workers, interruption* stop,
                                    uint64_t row_words) {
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

  // The picture-sized running ORs, made only for a side whose tables by
  // rows would hold more (see below).
  const size_t table_words = static_cast<size_t>(bits.words * bits.height);
  block<uint64_t> pre, suf;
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
    const axis_origins xs = origins_of(s, bits.width, layout, x0);
    const axis_origins ys = origins_of(s, bits.height, layout, y0);
    const int64_t rows = ys.taken();
    origin_tally all;

    // By rows: the blocks of s rows shared among the threads, each
    // holding the running ORs of two blocks and the sums of every row
    // offset, while that stays within row_words; a small side has few row
    // offsets but many blocks.
    const int64_t blocks = (bits.height + s - 1) / s;
    const int32_t by_rows = workers_for(
        workers, blocks,
        (2 * bits.height + rows * blocks) * bits.words + rows * xs.slots);
    const wide_sum share_words =
        static_cast<wide_sum>(4 * std::min(s, bits.height)) * bits.words +
        static_cast<wide_sum>(rows) * (xs.slots + 1);
    const wide_sum budget =
        row_words ? row_words
                  : 2 * static_cast<wide_sum>(table_words) + (wide_sum{1} << 20);
    if (share_words * by_rows <= budget) {
      count_by_rows(bits, tables, xs, ys, by_rows, &all, stop);
      check_interruption(stop);
      finish_tally(all, &out[k]);
      continue;
    }

    if (!pre.size()) {
      pre = block<uint64_t>(table_words, unfilled);
      suf = block<uint64_t>(table_words, unfilled);
    }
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
    for (const origin_tally& t : parts)
      all.merge(t);
    finish_tally(all, &out[k]);
  }
  return out;
}
