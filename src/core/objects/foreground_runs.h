// The runs of foreground along the rows of an array whose components are
// the objects, held either as bytes (a volume, or a picture given so) or
// as a picture's bits (foreground_bits.h, grid/), turned or not: the one
// reading the labelling and the filling of components share.
//
// Rows are those of the array as it is stored, whatever the bits' layout:
// row (y, z) is columns 0 .. width - 1 of row y of plane z. A run is
// found a word (bits) or eight bytes a step; in bits turned over their
// diagonal, which only a picture far taller than wide is packed as, a
// row's pixels lie one a word apart and are read one by one.
#pragma once

#include <cstdint>

#include "grid/foreground_bits.h"

struct foreground_runs {
  const uint8_t* bytes = nullptr;        // or:
  const foreground_bits* bits = nullptr;
  uint8_t background = 0;                // bytes: the value not foreground
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 1;                     // 1 with bits

  // Whether element x of row (y, z) is foreground.
  bool at(int64_t x, int64_t y, int64_t z) const;

  // The first run of row (y, z) that starts at column from or after it and
  // no later than last: its first and last column into *x0 and *x1. False
  // when there is none.
  bool next(int64_t y, int64_t z, int64_t from, int64_t last, int64_t* x0,
            int64_t* x1) const;

  // The first column of the run that holds foreground element x of row
  // (y, z).
  int64_t run_start(int64_t x, int64_t y, int64_t z) const;
};
