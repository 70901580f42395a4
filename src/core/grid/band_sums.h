// The adding up of the bands of one side: the runs of set bits of a band
// of rows, turned into the boxes they occupy at every column offset of the
// side at once, through a difference table over the offsets. Shared by
// the counts of one side at a time (side_bands) and of a chain of sides
// in one walk over the rows (side_chain).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "util/wide_sum.h"

// Division by the side of positions within a row: a multiply instead of a
// divide for every run of a band. Exact for a divisor from 2 and a
// dividend below 2^32 (Lemire, Kaser and Kurz), which the sides
// (max_grid_side) and the positions of a row of at most max_grid_side
// pixels, rounded up to words, are; side 1 (magic 0) divides nothing.
struct side_divisor {
  uint64_t s;
  uint64_t magic;

  explicit side_divisor(int64_t side)
      : s(static_cast<uint64_t>(side)), magic(UINT64_MAX / s + 1) {}

  uint64_t quotient(uint64_t x) const {
    if (magic == 0)
      return x;
    return static_cast<uint64_t>((static_cast<wide_sum>(magic) * x) >> 64);
  }
};

// Calls run(first, last) for each run of set bits of (a | b), words 64-bit
// words, in order, the bits of the last word cut to last_mask; a run
// that reaches the end ends at words * 64 - 1.
template <class Run>
inline void for_each_run(const uint64_t* a, const uint64_t* b, int64_t words,
                         uint64_t last_mask, Run&& run) {
  bool inside = false;
  int64_t start = 0;
  for (int64_t i = 0; i < words; ++i) {
    uint64_t v = a[i] | b[i];
    if (i + 1 == words)
      v &= last_mask;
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
    run(start, words * 64 - 1);
}

// The adding up of one row offset: the count at every column offset t is
// constant + diff[0] + ... + diff[t].
struct offset_sums {
  const side_divisor* side;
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
  void add_span(int64_t low, int64_t high);

  // A band holding the runs of set bits of (a | b), words words: a box
  // holds a run's first pixel x as its first occupied pixel when a
  // boundary lies between the previous run's end p and x, and every later
  // pixel of the run when a boundary lies right before it.
  void add_band(const uint64_t* a, const uint64_t* b, int64_t words);
};
