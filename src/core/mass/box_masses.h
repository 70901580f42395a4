// The masses of the boxes of the corner grid at each side, kept as a
// histogram: which masses occur and in how many boxes, so that a sum over
// the boxes is a sum over the distinct masses.
//
// At side s the boxes are [i*s, (i+1)*s) x [j*s, (j+1)*s) (x [k*s,
// (k+1)*s) in a volume) for every box that meets the picture, cut to it:
// the corner grid of gridmere-count, whose occupied boxes at side 2^n are
// gridmere's level n. A box's mass is the exact sum of its pixels' masses.
// Empty boxes are left out.
#pragma once

#include <cstdint>
#include <vector>

#include "mass/summed_table.h"

// One mass and the number of boxes that have it.
struct mass_count {
  uint64_t mass = 0;   // at least 1
  int64_t boxes = 0;   // at least 1
};

// The histogram of one side: its masses ascending, each once.
struct side_masses {
  int64_t side = 0;
  std::vector<mass_count> counts;

  // The number of occupied boxes.
  int64_t occupied() const;
};

// The histograms of table's corner grid at every side of sides (each at
// least 1), in the order of sides, using up to workers threads (at least
// 1); the histograms do not depend on workers. Throws std::bad_alloc when
// the working tables cannot be had: per worker, the masses of its share of
// the boxes, or a count for every mass up to the largest a box can hold
// when that is fewer.
std::vector<side_masses> corner_masses(const summed_table& table,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers);
