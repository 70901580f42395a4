// The counting of one box side over a picture's bits, band by band: the
// machinery grid_count describes, the one path of the counts of a whole
// picture (grid_count, on threads) and of each object on its bounding box
// (object_counts, on one thread).
//
// The bands of the grids of a side s are windows of n = min(s, height)
// rows cut by the picture's top and bottom: the window from row a, for
// -(n - 1) <= a <= height - 1, is the OR of the rows
// [max(a, 0), min(a + n, height)), and window row r = a + n - 1 of n. A
// row offset t (the grids whose row boundaries fall at the rows congruent
// to t modulo s, folded as grid_origins folds them) has for bands the
// window rows congruent to t - 1 modulo n: each is a band of exactly one
// row offset. band_rows keeps the windows of one p, and the windows of
// any n from p to 2p are those of p at r and at r - (n - p), [a, a + n)
// being [a, a + p) and [a + n - p, a + n): one more OR a word as a band is
// read. The table doubles p in place when a side needs more, holding at
// most twice the bits.
//
// A band adds to the count of every column offset through a difference
// table over the column offsets (grid_count.h), so one pass over a
// band's words and runs serves every column offset.
#pragma once

#include <cstdint>
#include <vector>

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
  // (at least 1). On one thread keeps the table it has when that is large
  // enough; on more (up to workers) takes the table in parts, each mapped
  // and filled on a thread of its own, since mapping a fresh table's
  // pages costs as much as a pass over it. Without fill the table's rows
  // are left as they are, for a walk that reads the picture and writes
  // its own windows (side_chain.h, then take_windows). Throws
  // std::bad_alloc when the table cannot be had.
  void start(const bits_view& picture, int64_t most, int32_t workers = 1,
             bool fill = true);

  // Makes the windows held serve side (1 .. the most given to start):
  // doubles them, using up to workers threads over the words of the rows,
  // while they are under half of min(side, height) rows; a side below them
  // starts over from the picture's rows. Leaves early, the table
  // unfinished, when stop (which may be null) is requested.
  void widen(int64_t side, int32_t workers, interruption* stop = nullptr);

  const bits_view& picture() const { return picture_; }
  int64_t window() const { return window_; }
  int64_t rows() const { return picture_.height + window_ - 1; }
  const uint64_t* row(int64_t r) const { return rows_[r]; }

  // Doubling while counting: the windows of 2p are those of p from row r
  // and from row r - p, rows of the same row offset of a side of p rows,
  // so the scans of such a side whose every row offset is taken
  // (count_offsets and add_blocks with doubling) can double the table as
  // they read it, one pass instead of two. begin_doubling (2 * window()
  // at most the most given to start and the height) writes the rows past
  // the table that the doubled windows add, end_doubling, once every scan
  // has ended, takes the windows of 2p. begin_doubling copies those rows
  // on up to workers threads.
  void begin_doubling(int32_t workers = 1);
  void end_doubling();
  uint64_t* row_to_double(int64_t r) { return rows_[r]; }

  // Takes the rows written through row_to_double, the first height + p - 1
  // of them, as the windows of p rows (p at most the most given to start
  // and the height).
  void take_windows(int64_t p);

 private:
  // Doubles the windows for the word columns [first, last).
  void double_columns(int64_t first, int64_t last, interruption* stop);

  bits_view picture_;
  std::vector<block<uint64_t>> parts_;  // the table, in runs of whole rows
  std::vector<uint64_t*> rows_;         // where each row of the table is
  int64_t window_ = 1;
};

// The counts of the bands of side, which bands serves (widen), for the
// row offsets ys.slot_at(k), k in [first, last), against every column
// offset of xs, each weighted by the origins it stands for, added into
// *out. diff is a table of xs.slots + 1 zeros, left zero. With doubling
// (between begin_doubling and end_doubling, side's rows those held,
// every row offset of ys taken) each of its rows becomes its window of
// twice the rows. A row offset whose bands change the count at few column
// offsets (a large side over a picture whose bands hold few runs) is
// summed stretch by stretch instead of slot by slot. Leaves early, out unfinished, when stop (which may be
// null) is requested.
void count_offsets(band_rows& bands, int64_t side, const axis_origins& xs,
                   const axis_origins& ys, int64_t first, int64_t last,
                   int64_t* diff, origin_tally* out,
                   interruption* stop = nullptr, bool doubling = false);

// The sides 2^a p for a in [from, from + count), p = bands.window() (count
// = xs.size(), each side at most the height, every origin taken on both
// axes: xs[i] and ys[i] those of side 2^(from + i) p), counted a class of
// rows at a time, for the classes c in [first, last) of 0 .. p - 1: the
// windows of p rows at the rows congruent to c modulo p, read once into
// rows (a thread's own), hold every band of 2^a row offsets of each side
// as their windows of 2^a, doubled there in the cache instead of in the
// table. Adds the counts of side 2^(from + i) p into (*out)[i]; diff is a
// table of the largest xs[i].slots + 1 zeros, left zero. With level (0 ..
// from + count, -1 none) writes the class's windows of 2^level p back to
// its rows of the table: once every class has, the table holds the
// windows of 2^level p rows (take_windows), for 2^level p at most the most
// given to start and the height. Leaves early, out unfinished, when stop
// (which may be null) is requested.
void count_classes(band_rows& bands, int32_t from,
                   const std::vector<axis_origins>& xs,
                   const std::vector<axis_origins>& ys, int32_t level,
                   int64_t first, int64_t last, std::vector<uint64_t>* rows,
                   int64_t* diff, std::vector<origin_tally>* out,
                   interruption* stop = nullptr);

// The blocks of the window rows of side: n = min(side, height) rows each,
// the last cut short. Each block holds at most one band of every row
// offset.
int64_t band_blocks(const band_rows& bands, int64_t side);

// The sums of the bands of the blocks [first, last) of side (which bands
// serves) for every row offset of ys, kept apart to be added to those of
// other blocks: into diffs, a
// table of xs.slots + 1 entries for each row offset taken (ys.taken()
// tables, in order), and constants, one for each, which the counts of an
// offset at every column offset t are the sum of with diff[0 .. t]. Both
// must start zero or hold earlier blocks' sums. With doubling (as for
// count_offsets) the rows of the blocks become their windows of twice the
// rows, from the top block down; below holds the rows of block first - 1
// as they were before any doubling began (another thread's, which it may
// have doubled already), and is not read when first is 0. Leaves early,
// the sums unfinished, when stop (which may be null) is requested.
void add_blocks(band_rows& bands, int64_t side, const axis_origins& xs,
                const axis_origins& ys, int64_t first, int64_t last,
                int64_t* diffs, int64_t* constants,
                interruption* stop = nullptr, bool doubling = false,
                const uint64_t* below = nullptr);

// Adds into *out the counts of one row offset of weight wy against every
// column offset of xs from its sums (add_blocks'), and clears diff.
void tally_offset(const band_rows& bands, int64_t side,
                  const axis_origins& xs, uint64_t wy, int64_t constant,
                  int64_t* diff, origin_tally* out);
