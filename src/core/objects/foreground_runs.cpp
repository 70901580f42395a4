/*
 * Answers queries about a row's foreground through one of three readings: bytes when that pointer
 * is set, else turned bits, else plain bits. Searches skip uniform words or groups of eight bytes,
 * then settle the exact column. No state is kept between calls, and only last is cut to the row,
 * so other coordinates must lie inside the array.
 */
#include "objects/foreground_runs.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether any of the 8 bytes of v is 0.
bool any_zero_byte(uint64_t v) {
  // A borrow can flag a byte wrongly only above a byte that really is 0, so the yes or no is
  // exact.
  return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0;
}

bool turned_at(const foreground_bits& bits, int64_t x, int64_t y) {
  return bits.row(x)[y >> 6] >> (y & 63) & 1;
}

}  // namespace

bool foreground_runs::at(int64_t x, int64_t y, int64_t z) const {
  if (bytes)
    return bytes[(z * height + y) * width + x] != background;
  if (bits->turned)
    return turned_at(*bits, x, y);
  return bits->row(y)[x >> 6] >> (x & 63) & 1;
}

bool foreground_runs::next(int64_t y, int64_t z, int64_t from, int64_t last,
                           int64_t* x0, int64_t* x1) const {
  last = std::min(last, width - 1);
  if (from > last)
    return false;
  if (bytes) {
    const uint8_t* row = bytes + (z * height + y) * width;
    const uint64_t all = 0x0101010101010101u * background;
    int64_t at = from;
    uint64_t v;
    while (at + 8 <= last + 1 && (memcpy(&v, row + at, 8), v == all))
      at += 8;
    while (at <= last && row[at] == background)
      ++at;
    if (at > last)
      return false;
    *x0 = at;
    // Bounded by width, not last: only the run's start is limited by last.
    while (at + 8 <= width &&
           (memcpy(&v, row + at, 8), !any_zero_byte(v ^ all)))
      at += 8;
    while (at < width && row[at] != background)
      ++at;
    *x1 = at - 1;
    return true;
  }
  if (bits->turned) {
    int64_t at = from;
    while (at <= last && !turned_at(*bits, at, y))
      ++at;
    if (at > last)
      return false;
    *x0 = at;
    while (at + 1 < width && turned_at(*bits, at + 1, y))
      ++at;
    *x1 = at;
    return true;
  }
  const uint64_t* row = bits->row(y);
  int64_t i = from >> 6;
  // Bits before from are masked off, so a run already under way there is reported as starting at
  // from.
  uint64_t v = row[i] & (~uint64_t{0} << (from & 63));
  while (!v) {
    if (++i > last >> 6)
      return false;
    v = row[i];
  }
  const int64_t start = i * 64 + __builtin_ctzll(v);
  if (start > last)
    return false;
  *x0 = start;
  // The bits past the width are clear, so a run ends by the last word.
  uint64_t clear = ~row[i] & (~uint64_t{0} << (start & 63));
  while (!clear) {
    if (++i == bits->words) {
      *x1 = width - 1;
      return true;
    }
    clear = ~row[i];
  }
  *x1 = std::min(i * 64 + __builtin_ctzll(clear), width) - 1;
  return true;
}

int64_t foreground_runs::run_start(int64_t x, int64_t y, int64_t z) const {
  if (bytes) {
    const uint8_t* row = bytes + (z * height + y) * width;
    while (x > 0 && row[x - 1] != background)
      --x;
    return x;
  }
  if (bits->turned) {
    while (x > 0 && turned_at(*bits, x - 1, y))
      --x;
    return x;
  }
  const uint64_t* row = bits->row(y);
  int64_t i = x >> 6;
  // At a multiple of 64 the shift would be by 64, which is undefined, so 0 sends the loop to the
  // word before.
  uint64_t clear =
      (x & 63) ? ~row[i] & (~uint64_t{0} >> (64 - (x & 63))) : 0;
  while (!clear) {
    if (i == 0)
      return 0;
    clear = ~row[--i];
  }
  // The column after the nearest clear bit: with i = 0 and bit 60 clear, 64 - 3 = 61.
  return i * 64 + 64 - __builtin_clzll(clear);
}
