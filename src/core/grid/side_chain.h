// The sides 1, 2, 4, ..., 2^(count - 1) at every origin, counted in one
// walk down the picture's rows instead of one pass over the table of
// windows (side_bands.h) a side.
//
// The windows of 2^j rows are L_j[x] = the OR of the picture's rows
// [x - 2^j + 1, x], rows outside the picture empty, and L_j[x] =
// L_{j-1}[x] | L_{j-1}[x - 2^(j-1)]. The walk makes every level of row x
// from the picture's rows x and x - 1 and from one ring of the last 2^j
// rows of each level j in between, and counts each as a band of side 2^j
// while it is in the cache: the picture is read once and the table of
// windows written once, with the windows the next side wants, where one
// pass a side reads and writes the whole table. Every window row of side
// n is a band of exactly one row offset (row x of (x + 1) mod n), so the
// sums are those of add_blocks, kept a row offset apart.
//
// The rows split into pieces walked on any threads: a piece starts each
// level as far above its first row as the rings it fills need, so the
// sums of any split, added up, are those of one walk.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/band_sums.h"
#include "grid/grid_origins.h"
#include "grid/side_bands.h"
#include "util/block.h"
#include "util/interrupt.h"

// One thread's part of a walk: its sums and the rows it keeps.
struct chain_share {
  // For each side 2^j, a table of xs[j].slots + 1 entries for each of its
  // 2^j row offsets, and a constant for each: the count of row offset k
  // at column offset t is constants[j][k] plus the table's entries 0 .. t.
  std::vector<block<int64_t>> diffs;
  std::vector<std::vector<int64_t>> constants;
  block<uint64_t> rings;  // the last 2^j rows of each level j in between
  block<uint64_t> row;    // the levels of the row walked, in turn
};

class side_chain {
 public:
  // The chain of xs.size() sides 2^j over the picture of bands (each side
  // at most its height), xs[j] and ys[j] the column and row origins of
  // side 2^j, every origin taken. Writes the windows of 2^level rows into
  // bands' table as it walks (level -1: none), for 2^level at most the
  // most bands was started for and the height.
  side_chain(band_rows* bands, std::vector<axis_origins> xs,
             std::vector<axis_origins> ys, int32_t level);

  // The rows walked: [0, rows()), the window rows of the largest level.
  int64_t rows() const { return rows_; }
  // The rows the rings of a thread take, which the walk's first rows
  // above a piece also grow with.
  int64_t ring_rows() const;

  // A share's tables, zero, and its rows. Throws std::bad_alloc.
  chain_share new_share() const;

  // Adds the bands of the window rows [first, last) into *share, and
  // writes those rows of the windows of 2^level into the table. Pieces
  // must not overlap; their order and threads do not matter. Leaves
  // early, the sums unfinished, when stop (which may be null) is
  // requested.
  void add_rows(int64_t first, int64_t last, chain_share* share,
                interruption* stop = nullptr) const;

  // The tallies of every side, out[j] of side 2^j, from every share's
  // sums added up (into shares[0], then cleared).
  std::vector<origin_tally> tally(std::vector<chain_share>* shares) const;

 private:
  void count_band(int32_t j, int64_t x, const uint64_t* band,
                  chain_share* share) const;

  band_rows* bands_;
  std::vector<axis_origins> xs_, ys_;
  std::vector<side_divisor> divisors_;
  int32_t count_, level_, top_;  // top: the largest level made
  int64_t rows_;
};
