#include "levels/row_pyramid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "levels/bit_rows.h"
#include "levels/pyramid.h"

namespace {

// The even bits of x gathered into its low half: bit 2j to bit j.
uint64_t even_bits(uint64_t x) {
  x &= 0x5555555555555555;
  x = (x | x >> 1) & 0x3333333333333333;
  x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0f;
  x = (x | x >> 4) & 0x00ff00ff00ff00ff;
  x = (x | x >> 8) & 0x0000ffff0000ffff;
  return (x | x >> 16) & 0x00000000ffffffff;
}

// Each pair of bits 2j, 2j + 1 of x ORed into bit j of the low half.
uint64_t pairs(uint64_t x) { return even_bits(x | x >> 1); }

// Most words of a drawing's rows are empty, and without a popcount
// instruction in the baseline instruction set each count is a call.
int64_t ones(const uint64_t* bits, int64_t words) {
  int64_t n = 0;
  for (int64_t w = 0; w < words; ++w)
    if (bits[w] != 0)
      n += std::popcount(bits[w]);
  return n;
}

}  // namespace

row_pyramid::row_pyramid(int64_t width, int64_t height) {
  if (width < 1 || height < 1)
    throw std::bad_alloc();
  const int64_t side = std::max(roundup2(width), roundup2(height));
  levels_ = std::countr_zero(static_cast<uint64_t>(side)) + 1;
  int64_t total = 0;
  for (int32_t n = 0; n < levels_; ++n) {
    words_.push_back(row_words(((width - 1) >> n) + 1));
    offset_.push_back(total);
    total += 2 * words_.back();
  }
  pending_.assign(levels_, false);
  count_.assign(levels_, 0);
  rows_ = block<uint64_t>(static_cast<size_t>(total));
}

// Level's row made from the two rows a and b of the level below, into that
// level's spare row. The bits past the lower level's width are clear, so
// an odd last column is a box of its own.
void row_pyramid::halve_into(int32_t level, const uint64_t* a, const uint64_t* b) {
  const int64_t below = words_[level - 1];
  uint64_t* out = rows_.data() + offset_[level] + words_[level];
  for (int64_t j = 0; j < words_[level]; ++j) {
    const uint64_t low = a[2 * j] | b[2 * j];
    const uint64_t high = 2 * j + 1 < below ? a[2 * j + 1] | b[2 * j + 1] : 0;
    out[j] = pairs(low) | pairs(high) << 32;
  }
}

void row_pyramid::add(int32_t level, const uint64_t* bits) {
  for (;; ++level) {
    count_[level] += ones(bits, words_[level]);
    if (level + 1 == levels_)
      return;
    uint64_t* pending = rows_.data() + offset_[level];
    if (!pending_[level]) {
      memcpy(pending, bits, static_cast<size_t>(words_[level]) * sizeof(uint64_t));
      pending_[level] = true;
      return;
    }
    halve_into(level + 1, pending, bits);
    pending_[level] = false;
    bits = rows_.data() + offset_[level + 1] + words_[level + 1];
  }
}

void row_pyramid::add_row(const uint64_t* bits) { add(0, bits); }

std::vector<int64_t> row_pyramid::counts() {
  // An odd last row of a level is a pair of its own.
  for (int32_t level = 0; level + 1 < levels_; ++level) {
    if (!pending_[level])
      continue;
    const uint64_t* pending = rows_.data() + offset_[level];
    halve_into(level + 1, pending, pending);
    pending_[level] = false;
    add(level + 1, rows_.data() + offset_[level + 1] + words_[level + 1]);
  }
  return count_;
}
