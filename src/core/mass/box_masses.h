// The masses of the boxes of the corner grid at each side, kept as a
// histogram: which masses occur and in how many boxes, so that a sum over
// the boxes is a sum over the distinct masses.
//
// At side s the boxes are [i*s, (i+1)*s) x [j*s, (j+1)*s) (x [k*s,
// (k+1)*s) in a volume) for every box that meets the picture, cut to it:
// the corner grid of gridmere-count, whose occupied boxes at side 2^n are
// gridmere's level n. A box's mass is the exact sum of its pixels' masses.
// Empty boxes are left out.
//
// How: the boxes of a side are summed from the pixels, a band of box rows
// at a time through a row of column sums, or, when the side is a multiple
// of the side before it in the list, from that side's boxes, which it
// unites whole (the boxes cut at the picture's edges included). The
// powers of two then cost a pass over the picture and a third of one.
#pragma once

#include <cstdint>
#include <vector>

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

  // The total mass of the boxes: the picture's, at every side.
  uint64_t total() const;
};

// The histograms of the corner grid at every side of sides (each at least
// 1), in the order of sides, of width * height * depth masses, rows left
// to right, top to bottom, planes one after the other, contiguous (depth
// 1 and volume false for a picture), using up to workers threads (at
// least 1); the histograms do not depend on workers. The caller keeps
// masses. Throws std::bad_alloc when the working tables cannot be had (at
// most the boxes of two sides, 8 bytes each, and a row of column sums a
// worker), and std::overflow_error when the total mass does not fit 64
// bits.
std::vector<side_masses> corner_masses(const uint8_t* masses, int64_t width,
                                       int64_t height, int64_t depth,
                                       bool volume,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers);
std::vector<side_masses> corner_masses(const uint16_t* masses, int64_t width,
                                       int64_t height, int64_t depth,
                                       bool volume,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers);
std::vector<side_masses> corner_masses(const uint32_t* masses, int64_t width,
                                       int64_t height, int64_t depth,
                                       bool volume,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers);
