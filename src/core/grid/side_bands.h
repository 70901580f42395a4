// The counting of one box side over a picture's bits, band by band: the
// machinery grid_count describes, the one path of the counts of a whole
// picture (grid_count, on threads) and of each object on its bounding box
// (object_counts, on one thread).
//
// The bands of the grids of a side s are windows of n = min(s, height)
// rows cut by the picture's top and bottom: the window from row a, for
// -(n - 1) <= a <= height - 1, holds the OR of the rows
// [max(a, 0), min(a + n, height)). band_rows keeps every window of one n
// as the table row r = a + n - 1, so a row offset t (the grids whose row
// boundaries fall at the rows congruent to t modulo s, folded as
// grid_origins folds them) has for bands the table rows congruent to
// t - 1 modulo n: each table row is a band of exactly one row offset. The
// windows of n follow from those of any p >= n / 2 by one OR a word,
// [a, a + n) being [a, a + p) and [a + n - p, a + n), so the table widens
// in place from side to side, ascending, and holds at most twice the bits.
//
// A band adds to the count of every column offset through a difference
// table over the column offsets (grid_count.h), so one pass over a
// band's words and runs serves every column offset.
#pragma once

#include <cstdint>

#include "grid/grid_origins.h"
#include "util/block.h"
#include "util/interrupt.h"

// Bits of width x height pixels, words 64-bit words a row, the bits past
// the width clear.
struct bits_view {
  const uint64_t* bits = nullptr;
  int64_t width = 0;
  int64_t height = 0;
  int64_t words = 0;
};

// The windows of rows of one picture at one n.
class band_rows {
 public:
  // Starts over on picture (which must outlive the use) at n = 1, the
  // rows themselves, with room for the windows of every side up to most
  // (at least 1). Keeps the table it has when that is large enough.
  // Throws std::bad_alloc when the table cannot be had.
  void start(const bits_view& picture, int64_t most);

  // Widens the windows to those of side (1 .. the most given to start),
  // using up to workers threads over the words of the rows; a side below
  // the windows held starts over from the picture's rows. Leaves early,
  // the table unfinished, when stop (which may be null) is requested.
  void widen(int64_t side, int32_t workers, interruption* stop = nullptr);

  const bits_view& picture() const { return picture_; }
  int64_t window() const { return window_; }
  int64_t rows() const { return picture_.height + window_ - 1; }
  const uint64_t* row(int64_t r) const {
    return table_.data() + r * picture_.words;
  }

 private:
  // One step to n <= 2 * window_: for the word columns [first, last).
  void step(int64_t n, int64_t first, int64_t last, interruption* stop);

  bits_view picture_;
  block<uint64_t> table_;
  int64_t window_ = 1;
};

// The counts of the bands of side, whose windows bands holds, for the
// row offsets ys.slot_at(k), k in [first, last), against every column
// offset of xs, each weighted by the origins it stands for, added into
// *out. diff is a table of xs.slots + 1 zeros, left zero. A row offset
// whose bands change the count at few column offsets (a large side over a
// picture whose bands hold few runs) is summed stretch by stretch instead
// of slot by slot. Leaves early, out unfinished, when stop (which may be
// null) is requested.
void count_offsets(const band_rows& bands, int64_t side,
                   const axis_origins& xs, const axis_origins& ys,
                   int64_t first, int64_t last, int64_t* diff,
                   origin_tally* out, interruption* stop = nullptr);

// The blocks of the table: its rows in runs of window() rows, the last
// cut short. Each block holds at most one band of every row offset.
int64_t band_blocks(const band_rows& bands);

// The sums of the bands of the blocks [first, last) for every row offset
// of ys, kept apart to be added to those of other blocks: into diffs, a
// table of xs.slots + 1 entries for each row offset taken (ys.taken()
// tables, in order), and constants, one for each, which the counts of an
// offset at every column offset t are the sum of with diff[0 .. t]. Both
// must start zero or hold earlier blocks' sums. Leaves early, the sums
// unfinished, when stop (which may be null) is requested.
void add_blocks(const band_rows& bands, int64_t side, const axis_origins& xs,
                const axis_origins& ys, int64_t first, int64_t last,
                int64_t* diffs, int64_t* constants,
                interruption* stop = nullptr);

// Adds into *out the counts of one row offset of weight wy against every
// column offset of xs from its sums (add_blocks'), and clears diff.
void tally_offset(const band_rows& bands, int64_t side,
                  const axis_origins& xs, uint64_t wy, int64_t constant,
                  int64_t* diff, origin_tally* out);
