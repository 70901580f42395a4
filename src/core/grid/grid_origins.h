// The grid origins of one axis that a layout takes, folded to the classes
// that lay different boxes: shared by the counts over pictures and over
// volumes, which treat each axis alone.
//
// For a side s on an axis of extent e, box boundaries fall at the
// positions congruent to the offset t = x0 mod s. With s >= e every offset
// from e up puts no boundary inside the axis, exactly like offset 0, so the
// offsets are folded to the m = min(s, e) slots 0 .. m - 1 and slot 0
// stands for all of those.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "grid/grid_count.h"
#include "util/wide_sum.h"

// The slots taken and how many origins each stands for. Every slot is
// taken by the layouts of many origins, and a side as long as a long axis
// would make a list of them as long as the axis, so that case is kept as
// a flag: slot k is k, standing for one origin, but slot 0 for first.
struct axis_origins {
  int64_t slots = 0;             // m
  bool every = false;            // every slot taken, the lists empty
  uint64_t first = 0;            // with every: the origins of slot 0
  std::vector<int64_t> slot;     // otherwise: the slots taken, ascending
  std::vector<uint64_t> weight;  // how many origins each stands for
  uint64_t total = 0;            // the sum of the weights

  int64_t taken() const {
    return every ? slots : static_cast<int64_t>(slot.size());
  }
  int64_t slot_at(int64_t k) const { return every ? k : slot[k]; }
  uint64_t weight_at(int64_t k) const {
    return every ? (k == 0 ? first : 1) : weight[k];
  }
};

// The counts of one side over the origins taken, merged from any number of
// parts in any order: the fewest, and the exact sums behind the mean and
// the spread, each origin class weighted by the origins it stands for.
struct origin_tally {
  int64_t fewest = INT64_MAX;
  wide_sum sum = 0;      // of weight * count
  wide_sum squares = 0;  // of weight * count^2
  wide_sum weight = 0;

  void add(int64_t count, wide_sum w);
  void merge(const origin_tally& o);
};

// Sets out's count (the fewest), mean and population standard deviation
// from t, from its exact sums where their products fit, else in long
// double. out's side is left as it is.
void finish_tally(const origin_tally& t, side_count* out);

// The origins that layout takes along an axis of extent e (at least 1) for
// the side s (1 .. max_grid_side); shape_first is the first foreground
// position along the axis, which the shape layout starts its grid at.
axis_origins origins_of(int64_t s, int64_t e, const grid_layout& layout,
                        int64_t shape_first);

// The same origins seen from a window of the axis: the e positions from
// start (0 or more) on, with shape_first and the layout's origins still
// positions of the whole axis. A shape that lies wholly in the window
// gets there the counts it gets on the whole axis, so each object of a
// picture can be counted on its own bounding box.
axis_origins origins_within(int64_t s, int64_t e, const grid_layout& layout,
                            int64_t shape_first, int64_t start);
