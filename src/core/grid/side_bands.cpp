#include "grid/side_bands.h"

#include <algorithm>

#include "util/wide_sum.h"

namespace {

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

}  // namespace

void running_ors(const side_tables& tables, const uint64_t* bits,
                 int64_t first, int64_t last, uint64_t* pre, uint64_t* suf,
                 interruption* stop) {
  const int64_t w = tables.words, s = tables.side, height = tables.height;
  for (int64_t b0 = 0; b0 < height; b0 += s) {
    if (stop_requested(stop))
      return;
    const int64_t b1 = std::min(b0 + s, height) - 1;
    for (int64_t i = first; i < last; ++i)
      pre[b0 * w + i] = bits[b0 * w + i];
    for (int64_t y = b0 + 1; y <= b1; ++y)
      for (int64_t i = first; i < last; ++i)
        pre[y * w + i] = pre[(y - 1) * w + i] | bits[y * w + i];
    for (int64_t i = first; i < last; ++i)
      suf[b1 * w + i] = bits[b1 * w + i];
    for (int64_t y = b1 - 1; y >= b0; --y)
      for (int64_t i = first; i < last; ++i)
        suf[y * w + i] = suf[(y + 1) * w + i] | bits[y * w + i];
  }
}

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

