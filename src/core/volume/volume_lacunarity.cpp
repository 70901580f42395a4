#include "volume/volume_lacunarity.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "grid/lacunarity.h"
#include "util/block.h"
#include "util/fail.h"

namespace {

// The sums of every s x s square of the plane columns (width * height
// counts) lying wholly inside it, added with their squares into sum and
// squares. rows is scratch for the sums along the rows, height rows of
// width - s + 1, and square one row of the squares' sums.
void add_square_sums(const int32_t* columns, int64_t w, int64_t h, int64_t s,
                     int64_t* rows, int64_t* square, wide_sum* sum,
                     wide_sum* squares) {
  const int64_t ow = w - s + 1, oh = h - s + 1;
  for (int64_t y = 0; y < h; ++y) {
    const int32_t* c = columns + y * w;
    int64_t* r = rows + y * ow;
    int64_t run = 0;
    for (int64_t x = 0; x < s; ++x)
      run += c[x];
    r[0] = run;
    for (int64_t x = 1; x < ow; ++x) {
      run += c[x + s - 1] - c[x - 1];
      r[x] = run;
    }
  }
  std::fill(square, square + ow, 0);
  for (int64_t y = 0; y < s; ++y)
    for (int64_t x = 0; x < ow; ++x)
      square[x] += rows[y * ow + x];
  for (int64_t y = 0;; ++y) {
    for (int64_t x = 0; x < ow; ++x) {
      const uint64_t m = static_cast<uint64_t>(square[x]);
      *sum += m;
      *squares += static_cast<wide_sum>(m) * m;
    }
    if (y + 1 == oh)
      break;
    const int64_t* enter = rows + (y + s) * ow;
    const int64_t* leave = rows + y * ow;
    for (int64_t x = 0; x < ow; ++x)
      square[x] += enter[x] - leave[x];
  }
}

// Each cell of a plane keeps the foreground of its column through the
// last s planes, one plane entering and one leaving a step, so every
// plane of cubes is the square sums of one plane of counts.
double lacunarity_of_side(const byte_volume& v, int64_t s,
                          interruption* stop) {
  const int64_t w = v.width, h = v.height, plane = w * h;
  const int64_t ow = w - s + 1, oh = h - s + 1, od = v.depth - s + 1;
  block<int32_t> columns(static_cast<size_t>(plane));
  block<int64_t> rows(static_cast<size_t>(h * ow));
  block<int64_t> square(static_cast<size_t>(ow));
  wide_sum sum = 0, squares = 0;
  for (int64_t z = 0; z < v.depth; ++z) {
    check_interruption(stop);
    const uint8_t* entering = v.bytes + z * plane;
    for (int64_t i = 0; i < plane; ++i)
      columns[i] += entering[i] != 0;
    if (z >= s) {
      const uint8_t* leaving = v.bytes + (z - s) * plane;
      for (int64_t i = 0; i < plane; ++i)
        columns[i] -= leaving[i] != 0;
    }
    if (z >= s - 1)
      add_square_sums(columns.data(), w, h, s, rows.data(), square.data(),
                      &sum, &squares);
  }
  return lacunarity_ratio(sum, squares, {oh, ow, od});
}

}  // namespace

std::vector<double> volume_lacunarity(const byte_volume& volume,
                                      const std::vector<int64_t>& sides,
                                      interruption* stop) {
  GRIDMERE_ASSERT(volume.width >= 1 && volume.height >= 1 && volume.depth >= 1);
  std::vector<double> out;
  for (int64_t s : sides) {
    GRIDMERE_ASSERT(s >= 1);
    if (s > volume.width || s > volume.height || s > volume.depth)
      out.push_back(std::nan(""));
    else
      out.push_back(lacunarity_of_side(volume, s, stop));
  }
  return out;
}
