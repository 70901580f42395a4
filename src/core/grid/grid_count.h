// Box counts at any box side, for one grid, or for every position of the
// grid with the fewest boxes, their mean and their spread.
//
// For a side s and a grid origin (x0, y0), the boxes are the squares
// [x0 + i*s, x0 + (i+1)*s) x [y0 + j*s, y0 + (j+1)*s) for all integers i and
// j, and the count is the number of boxes that hold a foreground pixel.
// Only x0 and y0 modulo s matter. The layouts:
//   corner    x0 = y0 = 0: for s = 2^n the count of level n of the pyramid
//   shape     x0, y0 = the left column and top row of the foreground's
//             bounding box
//   all       every origin x0 = -u, y0 = -v for 0 <= u, v < s
//   lattice   the origins u = floor(a*s/K), v = floor(b*s/K) for a, b in
//             0 .. K - 1, each distinct origin once (every origin when
//             K >= s)
//
// How: the boxes of a grid cut the rows into bands of s rows; the columns a
// band occupies are the OR of its rows, 64 pixels a word, read from a
// table of the ORs of every window of rows (side_bands.h) that widens from
// side to side, or made in the cache for several doubling sides at once
// (side_chain.h, count_classes) so that the table is read and written once
// for all of them. Each run of set bits in a band adds to the count of a
// column offset through a difference table over the s offsets, so one
// pass over a band's words and runs serves every column offset. Offsets past the picture give the same counts as offset 0 and
// are counted once with their multiplicity, so no table is larger than the
// picture however large the side.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/foreground_bits.h"
#include "util/interrupt.h"

enum class grid_kind { corner, shape, all, lattice };

struct grid_layout {
  grid_kind kind = grid_kind::all;
  int64_t lattice = 1;  // K of grid_kind::lattice, at least 1
};

// True for the layouts of many origins (all, lattice), whose tables give
// the mean and the spread of the counts beside the fewest.
inline bool has_spread(const grid_layout& layout) {
  return layout.kind == grid_kind::all || layout.kind == grid_kind::lattice;
}

// The largest side the counting takes: a PNG's largest width or height.
constexpr int64_t max_grid_side = 2147483647;

// The counts of one side. For corner and shape, count is the grid's count,
// mean the same and sd 0; for all and lattice, count is the fewest boxes
// over the origins, mean their mean and sd their population standard
// deviation. Every field is 0 when there is no foreground.
struct side_count {
  int64_t side = 0;
  int64_t count = 0;
  double mean = 0;
  double sd = 0;
};

// The counts of bits at every side of sides (each 1 .. max_grid_side, in
// any order, repeats allowed), in the order of sides, using up to workers
// threads (at least 1); the results do not depend on workers.
//
// The windows of rows take at most twice the bits (height + min(the
// largest side, height) - 1 rows of words), in parts taken on the
// threads. With every origin taken, the sides 1, 2, 4, ... that open the
// sides are counted in one walk down the picture's rows (side_chain.h),
// while each thread's tables of them stay within min(row_words, 2^17)
// words and its rings of rows within min(row_words, 2^16); the doubling
// sides from the table's window on a class of rows at a time
// (count_classes), while a class's windows stay within min(row_words,
// 2^17) words a thread. Of the rest, a side of few row offsets is counted
// by blocks of rows, each thread that the side puts to work (at most one
// per 2^18 steps of the side's rows and words) keeping a table of column
// offsets for every row offset, while those tables stay within row_words
// words (0: 2^20); every other side by row offsets, a table of at most
// the picture's width per thread. Throws std::bad_alloc when the working tables cannot be
// had. With stop, asks it between sides and between blocks or rows
// (interrupt.h), and throws stage_interrupted when it is requested.
std::vector<side_count> count_sides(const foreground_bits& bits,
                                    const std::vector<int64_t>& sides,
                                    const grid_layout& layout,
                                    int32_t workers,
                                    interruption* stop = nullptr,
                                    uint64_t row_words = 0);
