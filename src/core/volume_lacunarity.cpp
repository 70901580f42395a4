/*
 * Measures how unevenly the nonzero bytes of a volume fill the s x s x s cubes inside it, one
 * ratio for each side. plane_sums reduces a plane to the sums of its s x s squares, and
 * lacunarity_of_side slides along the depth, adding the squares of the plane that enters and
 * taking off those of the plane s back. The totals of the cube sums and of their squares then give
 * the ratio.
 */
#include "volume_lacunarity.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fail.h"

namespace {

// 64 bits are too few for the squares: a full cube of side 2048 holds 2^33 bytes, whose square is
// 2^66.
__extension__ typedef unsigned __int128 wide;

// The sums of every s x s square lying wholly inside plane z: out holds
// (height - s + 1) rows of (width - s + 1). rows is scratch for the sums
// along the rows, height rows of width - s + 1.
void plane_sums(const byte_volume& v, int64_t z, int64_t s,
                std::vector<int32_t>* rows, std::vector<int64_t>* out) {
  const int64_t w = v.width, h = v.height, ow = w - s + 1, oh = h - s + 1;
  const uint8_t* plane = v.bytes + z * w * h;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = plane + y * w;
    int32_t* r = rows->data() + y * ow;
    int32_t sum = 0;
    for (int64_t x = 0; x < s; ++x)
      sum += row[x] != 0;
    r[0] = sum;
    for (int64_t x = 1; x < ow; ++x) {
      sum += (row[x + s - 1] != 0) - (row[x - 1] != 0);
      r[x] = sum;
    }
  }
  int64_t* o = out->data();
  std::fill(o, o + ow, 0);
  for (int64_t y = 0; y < s; ++y)
    for (int64_t x = 0; x < ow; ++x)
      o[x] += (*rows)[y * ow + x];
  // Each row of squares comes from the one above: for s = 3, row 1 adds picture row 3 and drops
  // row 0.
  for (int64_t y = 1; y < oh; ++y) {
    const int32_t* enter = rows->data() + (y + s - 1) * ow;
    const int32_t* leave = rows->data() + (y - 1) * ow;
    const int64_t* above = o + (y - 1) * ow;
    int64_t* here = o + y * ow;
    for (int64_t x = 0; x < ow; ++x)
      here[x] = above[x] + enter[x] - leave[x];
  }
}

double lacunarity_of_side(const byte_volume& v, int64_t s) {
  const int64_t ow = v.width - s + 1, oh = v.height - s + 1,
                od = v.depth - s + 1;
  std::vector<int32_t> rows(v.height * ow);
  std::vector<int64_t> entering(oh * ow), leaving(oh * ow), cubes(oh * ow, 0);
  wide sum = 0, squares = 0;
  for (int64_t z = 0; z < v.depth; ++z) {
    plane_sums(v, z, s, &rows, &entering);
    // The leaving plane is summed again instead of being kept, so the tables do not grow to s
    // planes.
    if (z >= s)
      plane_sums(v, z - s, s, &rows, &leaving);
    for (int64_t i = 0; i < oh * ow; ++i)
      cubes[i] += entering[i] - (z >= s ? leaving[i] : 0);
    if (z < s - 1)
      continue;
    for (int64_t i = 0; i < oh * ow; ++i) {
      const uint64_t m = static_cast<uint64_t>(cubes[i]);
      sum += m;
      squares += static_cast<wide>(m) * m;
    }
  }
  // Without foreground the ratio below would be 0 / 0.
  if (sum == 0)
    return std::nan("");
  // Equals mean(M^2) / mean(M)^2 with one division: cubes holding 1 and 3 give 2 * 10 / 4^2 =
  // 1.25.
  const long double n = static_cast<long double>(oh) *
                        static_cast<long double>(ow) *
                        static_cast<long double>(od);
  const long double total = static_cast<long double>(sum);
  return static_cast<double>(n * static_cast<long double>(squares) /
                             (total * total));
}

}  // namespace

std::vector<double> volume_lacunarity(const byte_volume& volume,
                                      const std::vector<int64_t>& sides) {
  GRIDMERE_ASSERT(volume.width >= 1 && volume.height >= 1 && volume.depth >= 1);
  std::vector<double> out;
  for (int64_t s : sides) {
    GRIDMERE_ASSERT(s >= 1);
    if (s > volume.width || s > volume.height || s > volume.depth)
      out.push_back(std::nan(""));
    else
      out.push_back(lacunarity_of_side(volume, s));
  }
  return out;
}
