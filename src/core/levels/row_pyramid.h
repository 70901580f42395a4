// The counts of every level of the pyramid (pyramid.h) of a mask that
// arrives a row at a time, as bit rows (bit_rows.h), without holding the
// mask or any level: each level keeps one pending bit row, the first of
// the pair of its rows that makes the next level's row, and the count of
// its occupied boxes so far. Memory is about two rows of the picture's
// bits, whatever its height.
//
// The counts are exactly those of build_scales and count_boxes on the same
// mask: level n + 1's row is the OR of two rows of level n with each pair
// of their bits ORed, an odd last column or row a box of its own, and the
// levels run to the one whose single box covers the padded square.
#pragma once

#include <cstdint>
#include <vector>

#include "util/block.h"

class row_pyramid {
 public:
  // For a width x height mask, both at least 1. Throws std::bad_alloc when
  // the rows cannot be had.
  row_pyramid(int64_t width, int64_t height);

  // Takes the next row of level 0, row_words(width) words (bit_rows.h),
  // top to bottom; the caller keeps it. At most height rows.
  void add_row(const uint64_t* bits);

  // After the last of the height rows: the count of every level, level 0
  // first, as level_counts (pyramid.h) gives them.
  std::vector<int64_t> counts();

 private:
  void add(int32_t level, const uint64_t* bits);
  void halve_into(int32_t level, const uint64_t* a, const uint64_t* b);

  int32_t levels_;
  std::vector<int64_t> words_;   // words of a row, level by level
  std::vector<int64_t> offset_;  // where each level's pending row starts
  std::vector<bool> pending_;    // a level's first row of a pair is waiting
  std::vector<int64_t> count_;
  block<uint64_t> rows_;         // every level's pending row, then one
                                 // row of each level to make the next in
};
