// The summed-area table of a picture's masses, or the summed-volume table
// of a volume's: every box's mass in a handful of lookups, exactly.
//
// Masses are whole numbers, one a pixel (voxel): 1 for foreground and 0
// for background, or a sample value. Entry (x, y) of a picture's table is
// the total mass of the pixels [0, x) x [0, y); a volume's entry (x, y, z)
// that of [0, x) x [0, y) x [0, z). Row 0 and column 0 (and plane 0) are
// zero, so no lookup needs a test. The sums are 64-bit: the total mass of
// the picture must fit, and the builders refuse a picture whose does not.
#pragma once

#include <cstdint>

#include "util/block.h"

struct summed_table {
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 1;    // 1 for a picture
  bool volume = false;  // three dimensions: depth planes, boxes are cubes
  uint64_t total = 0;   // the mass of the whole picture
  uint64_t heaviest = 0;  // the largest mass of one pixel
  block<uint64_t> sums; // (width + 1) * (height + 1) entries a plane, one
                        // plane for a picture, depth + 1 for a volume

  // The sum over [0, x) x [0, y) x [0, z); z is ignored for a picture.
  uint64_t at(int64_t x, int64_t y, int64_t z) const {
    const int64_t row = width + 1;
    const int64_t plane = volume ? z * (height + 1) * row : 0;
    return sums[plane + y * row + x];
  }

  // The mass of the box [x, x + s) x [y, y + s) (x [z, z + s) in a volume)
  // cut to the picture: parts outside it weigh nothing. Any x, y, z.
  uint64_t box(int64_t x, int64_t y, int64_t z, int64_t s) const;

  // The mass of the single pixel (x, y) (voxel (x, y, z)) inside the picture.
  uint64_t pixel(int64_t x, int64_t y, int64_t z) const {
    return box(x, y, z, 1);
  }
};

// Builds the table of width * height * depth masses, rows left to right,
// top to bottom, planes one after the other, contiguous (depth 1 and
// volume false for a picture; volume true is a volume even of one plane).
// The caller keeps masses. Throws std::bad_alloc when the table's size
// overflows or the memory cannot be had, and std::overflow_error when the
// total mass does not fit 64 bits.
summed_table sum_masses(const uint8_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume);
summed_table sum_masses(const uint16_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume);
summed_table sum_masses(const uint32_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume);
