/*
 * Packs a mask of bytes into 64-bit words, one bit a pixel, set where the byte is 0. Each row
 * starts on a fresh word, so a width of 65 takes two words a row. any_foreground ORs whole words,
 * padding included, so it relies on the packer leaving the bits past the width clear.
 */
#include "foreground_bits.h"

#include <new>

foreground_bits pack_foreground(const uint8_t* mask, int64_t width,
                                int64_t height) {
  if (width < 0 || height < 0)
    throw std::bad_alloc();
  foreground_bits out;
  out.width = width;
  out.height = height;
  out.words = width / 64 + (width % 64 != 0);
  uint64_t count;
  if (__builtin_mul_overflow(static_cast<uint64_t>(out.words),
                             static_cast<uint64_t>(height), &count))
    throw std::bad_alloc();
  out.bits = block<uint64_t>(count);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = mask + y * width;
    uint64_t* dst = out.bits.data() + y * out.words;
    const int64_t whole = width / 64;
    // A fixed count of 64 bytes a word, and no branch: the compiler turns
    // the comparisons into byte masks.
    for (int64_t w = 0; w < whole; ++w) {
      uint64_t word = 0;
      for (int b = 0; b < 64; ++b)
        word |= static_cast<uint64_t>(src[64 * w + b] == 0) << b;
      dst[w] = word;
    }
    // Only the width % 64 bytes left are read, so the last row stays within the mask.
    if (whole < out.words) {
      uint64_t word = 0;
      for (int64_t b = 0; b < width % 64; ++b)
        word |= static_cast<uint64_t>(src[64 * whole + b] == 0) << b;
      dst[whole] = word;
    }
  }
  return out;
}

bool any_foreground(const foreground_bits& bits) {
  const uint64_t* p = bits.bits.data();
  const int64_t n = bits.words * bits.height;
  uint64_t any = 0;
  for (int64_t i = 0; i < n; ++i)
    any |= p[i];
  return any != 0;
}
