// The foreground of a mask as bits, one a pixel: the form the counting
// stages read. A box slid along a row then covers 64 pixels a step, and a
// picture takes an eighth of its mask's bytes, so the mask can be released
// before the counting starts.
//
// A row takes whole words, so a mask much taller than wide would take a
// word a row whatever its width (64 times its pixels for one column, and
// as much again for each table of the counting stages). Such a mask is
// packed turned over its diagonal, its columns as the rows of the bits:
// every count of grid_count and lacunarity treats the two axes alike
// (each layout takes the same origins along both, the shape grid starts
// at the first foreground column and row, a gliding box is a square), so
// the counts of the turned bits are those of the mask.
#pragma once

#include <cstdint>

#include "util/block.h"

struct foreground_bits {
  int64_t width = 0;      // of the bits: the mask's height when turned
  int64_t height = 0;     // of the bits: the mask's width when turned
  int64_t words = 0;      // 64-bit words a row: width / 64, rounded up
  bool turned = false;    // bit (x, y) is the mask's pixel (y, x)
  block<uint64_t> bits;   // height * words: bit x % 64 of word x / 64 of a
                          // row is set when pixel x is foreground; the bits
                          // past width are clear

  const uint64_t* row(int64_t y) const { return bits.data() + y * words; }
};

// Packs a mask of width * height bytes, rows top to bottom, contiguous, in
// which 0 is foreground and every other value background (255 in the
// family's masks), turned when that takes less than three quarters of the
// words it takes as it is. The caller keeps mask. Throws std::bad_alloc
// when the size overflows or the memory cannot be had.
foreground_bits pack_foreground(const uint8_t* mask, int64_t width,
                                int64_t height);

// The same for bytes in which every nonzero value is foreground, as in a
// boolean array of numpy's.
foreground_bits pack_nonzero(const uint8_t* bytes, int64_t width,
                             int64_t height);

// Packs one row of width bytes, every nonzero value foreground, into
// width / 64 words rounded up, as pack_nonzero packs a row of a picture it
// leaves unturned: the bits past width clear.
void pack_nonzero_row(const uint8_t* bytes, int64_t width, uint64_t* words);

// The bits of a width x height mask that arrives a row at a time, as a
// reader that never holds the mask makes them: laid out as pack_foreground
// lays out that mask, turned or not, every pixel background until its row
// is put. Throws std::bad_alloc as pack_foreground does.
foreground_bits clear_foreground(int64_t width, int64_t height);

// Puts row y of the mask into bits made by clear_foreground for it: row is
// the row's bit row (bit_rows.h, levels/), the mask's width wide, its bits
// past the width clear. Each row is put once; in any order.
void put_foreground_row(foreground_bits* bits, int64_t y, const uint64_t* row);

// True when any pixel of bits is foreground.
bool any_foreground(const foreground_bits& bits);

// The number of foreground pixels of bits.
int64_t foreground_pixels(const foreground_bits& bits);
