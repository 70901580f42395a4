// The summed-area table of a picture's masses, or the summed-volume table
// of a volume's: every box's mass in a handful of lookups, exactly.
//
// Masses are whole numbers, one a pixel (voxel): 1 for foreground and 0
// for background, or a sample value. Entry (x, y) of a picture's table is
// the total mass of the pixels [0, x) x [0, y); a volume's entry (x, y, z)
// that of [0, x) x [0, y) x [0, z). Row 0 and column 0 (and plane 0) are
// zero, so no lookup needs a test. The sums are 32-bit while the total mass
// fits 32 bits (the table then takes half the memory and half the reading),
// 64-bit otherwise; a total past 64 bits is refused. Arithmetic on either
// is modulo its width, exact because every box's mass fits.
#pragma once

#include <cstdint>
#include <vector>

#include "util/block.h"

struct summed_table {
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 1;    // 1 for a picture
  bool volume = false;  // three dimensions: depth planes, boxes are cubes
  uint64_t total = 0;   // the mass of the whole picture
  uint64_t heaviest = 0;  // the largest mass of one pixel
  // (width + 1) * (height + 1) entries a plane, one plane for a picture,
  // depth + 1 for a volume: in narrow_sums when narrow, else in wide_sums.
  bool narrow = false;
  block<uint32_t> narrow_sums;
  block<uint64_t> wide_sums;
  // Which pixels weigh anything: bit x % 64 of word x / 64 of a row, rows
  // of every plane one after the other, words_a_row words each.
  int64_t words_a_row = 0;
  block<uint64_t> weighing;

  // The entries of row y of plane z, from x = 0, as E (uint32_t when
  // narrow, uint64_t otherwise); z is ignored for a picture.
  template <class E>
  const E* row(int64_t y, int64_t z) const {
    const int64_t plane = volume ? z * (height + 1) * (width + 1) : 0;
    if constexpr (sizeof(E) == 4)
      return narrow_sums.data() + plane + y * (width + 1);
    else
      return wide_sums.data() + plane + y * (width + 1);
  }

  // The sum over [0, x) x [0, y) x [0, z); z is ignored for a picture.
  uint64_t at(int64_t x, int64_t y, int64_t z) const {
    return narrow ? row<uint32_t>(y, z)[x] : row<uint64_t>(y, z)[x];
  }

  // The mass of the box [x, x + s) x [y, y + s) (x [z, z + s) in a volume)
  // cut to the picture: parts outside it weigh nothing. Any x, y, z.
  uint64_t box(int64_t x, int64_t y, int64_t z, int64_t s) const;

  // The mass of the single pixel (x, y) (voxel (x, y, z)) inside the picture.
  uint64_t pixel(int64_t x, int64_t y, int64_t z) const {
    return box(x, y, z, 1);
  }

  // The words of weighing of row y of plane z (0 for a picture).
  const uint64_t* weighing_row(int64_t y, int64_t z) const {
    return weighing.data() + (z * height + y) * words_a_row;
  }
};

// Builds the table of width * height * depth masses, rows left to right,
// top to bottom, planes one after the other, contiguous (depth 1 and
// volume false for a picture; volume true is a volume even of one plane),
// with the bits of the pixels that weigh anything in the same pass.
// A picture is summed on up to workers threads (at least 1), a volume on
// one; the table does not depend on workers. The caller keeps masses. Throws std::bad_alloc when the table's size
// overflows or the memory cannot be had, and std::overflow_error when the
// total mass does not fit 64 bits.
summed_table sum_masses(const uint8_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume, int32_t workers = 1);
summed_table sum_masses(const uint16_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume, int32_t workers = 1);
summed_table sum_masses(const uint32_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume, int32_t workers = 1);
