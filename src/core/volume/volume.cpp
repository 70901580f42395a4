#include "volume/volume.h"

#include <algorithm>
#include <cstring>

#include "util/block.h"
#include "util/fail.h"
#include "levels/pyramid.h"

namespace {

struct extents {
  int64_t width;
  int64_t height;
  int64_t depth;
};

// The boxes of the next level that meet the array: a box of the last,
// odd column, row or plane covers one cell of the array and one of the
// padding.
extents halved(extents e) {
  return {(e.width + 1) / 2, (e.height + 1) / 2, (e.depth + 1) / 2};
}

// acc = the OR of the n rows (1, 2 or 4) of w bytes; returns the number of
// nonzero bytes in them. Each row is counted while it is still in the
// cache from the OR.
int64_t or_rows(const uint8_t* const* rows, int n, int64_t w, uint8_t* acc) {
  const uint8_t* a = rows[0];
  if (n == 1) {
    memcpy(acc, a, w);
  } else if (n == 2) {
    const uint8_t* b = rows[1];
    for (int64_t x = 0; x < w; ++x)
      acc[x] = a[x] | b[x];
  } else {
    const uint8_t *b = rows[1], *c = rows[2], *d = rows[3];
    for (int64_t x = 0; x < w; ++x)
      acc[x] = a[x] | b[x] | c[x] | d[x];
  }
  int64_t count = 0;
  for (int k = 0; k < n; ++k)
    count += count_nonzero(rows[k], w);
  return count;
}

// out[j] = 1 when acc[2j] or acc[2j + 1] is nonzero: two bytes are both
// zero exactly when the 16-bit word they make is.
void pair_columns(const uint8_t* acc, int64_t w, uint8_t* out) {
  const int64_t pairs = w / 2;
  for (int64_t j = 0; j < pairs; ++j) {
    uint16_t v;
    memcpy(&v, acc + 2 * j, 2);
    out[j] = v != 0;
  }
  if (w & 1)
    out[pairs] = acc[w - 1] != 0;
}

// Writes the next level of the cells src (extents e, nonzero = occupied)
// into dst as 0 and 1, and returns the number of nonzero cells of src. dst
// may be src: output row r is written only after the input rows it covers
// have been read, and it ends before the first input row still to be read.
// acc holds e.width bytes of scratch.
int64_t halve(const uint8_t* src, extents e, uint8_t* dst, uint8_t* acc) {
  const extents h = halved(e);
  int64_t count = 0;
  for (int64_t z = 0; z < h.depth; ++z) {
    for (int64_t y = 0; y < h.height; ++y) {
      const uint8_t* rows[4] = {};
      int n = 0;
      for (int64_t dz = 0; dz < 2 && 2 * z + dz < e.depth; ++dz)
        for (int64_t dy = 0; dy < 2 && 2 * y + dy < e.height; ++dy)
          rows[n++] = src + ((2 * z + dz) * e.height + 2 * y + dy) * e.width;
      count += or_rows(rows, n, e.width, acc);
      pair_columns(acc, e.width, dst + (z * h.height + y) * h.width);
    }
  }
  return count;
}

}  // namespace

int32_t volume_levels(int64_t width, int64_t height, int64_t depth) {
  GRIDMERE_ASSERT(width >= 1 && height >= 1 && depth >= 1);
  const int64_t largest = std::max({width, height, depth});
  GRIDMERE_ASSERT(largest <= (int64_t{1} << 62));
  return __builtin_ctzll(static_cast<uint64_t>(roundup2(largest))) + 1;
}

std::vector<int64_t> volume_counts(const byte_volume& volume) {
  const int32_t levels =
      volume_levels(volume.width, volume.height, volume.depth);
  std::vector<int64_t> counts;
  counts.reserve(levels);
  if (levels == 1) {
    counts.push_back(volume.bytes[0] != 0);
    return counts;
  }
  extents e{volume.width, volume.height, volume.depth};
  // The cells of level 1 are no more than the array's bytes, so their
  // number cannot overflow.
  const extents first = halved(e);
  block<uint8_t> cells(
      static_cast<size_t>(first.width * first.height * first.depth), unfilled);
  block<uint8_t> acc(static_cast<size_t>(e.width), unfilled);
  counts.push_back(halve(volume.bytes, e, cells.data(), acc.data()));
  e = first;
  while (static_cast<int32_t>(counts.size()) + 1 < levels) {
    counts.push_back(halve(cells.data(), e, cells.data(), acc.data()));
    e = halved(e);
  }
  GRIDMERE_ASSERT(e.width == 1 && e.height == 1 && e.depth == 1);
  counts.push_back(cells[0] != 0);
  return counts;
}
