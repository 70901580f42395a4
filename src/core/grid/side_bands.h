// The counting of one box side over a picture's bits for a set of grid
// origins, on one thread: the bands of rows, their running ORs and the
// difference table over the column offsets that grid_count describes, for
// the per-object counts, which run them on each object's bounding box
// alone. grid_count keeps its own copy of this machinery, grown with
// counting by rows and on threads; the two give the same counts, which
// the per-object tests hold against count_sides.
#pragma once

#include <cstdint>

#include "grid/grid_origins.h"
#include "util/interrupt.h"

// Everything the bands of one side read: bits of width x height pixels,
// words 64-bit words a row, and for a side above 1 the running ORs that
// running_ors writes (for side 1 both may point at the bits themselves).
struct side_tables {
  int64_t side;
  int64_t width;
  int64_t height;
  int64_t words;
  const uint64_t* pre;  // row y: the OR of the rows of y's block up to y
  const uint64_t* suf;  // row y: the OR of the rows of y's block from y on
};

// Writes into pre and suf (height * words each) the ORs of the rows of
// bits within blocks of tables.side rows (0 .. s-1, s .. 2s-1, ...), for
// the word columns [first, last) of every row: the two halves from which
// the OR of any s rows in a row is one more OR.
// Leaves early, the tables unfinished, when stop (which may be null) is
// requested.
void running_ors(const side_tables& tables, const uint64_t* bits,
                 int64_t first, int64_t last, uint64_t* pre, uint64_t* suf,
                 interruption* stop = nullptr);

// Adds into *out the counts of the row offsets ys.slot[first .. last)
// against every column offset of xs, each weighted by the origins it
// stands for. diff is a table of xs.slots + 1 zeros, left zero. Leaves
// early, out unfinished, when stop (which may be null) is requested.
void count_offsets(const side_tables& tables, const axis_origins& xs,
                   const axis_origins& ys, int64_t first, int64_t last,
                   int64_t* diff, origin_tally* out,
                   interruption* stop = nullptr);
