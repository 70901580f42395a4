// The counting stages of gridmere-count against counts made box by box:
// a small mask from the fuzzer's bytes, a layout, a number of threads and
// sides anywhere from 1 to max_grid_side, in any order and repeated. The
// counts at every grid origin the layout takes (count_sides) and the
// gliding-box lacunarity must be what brute_counts.h finds the slow way,
// and the same on one thread as on several; any difference aborts.
//
// The input:
//   [0]      width - 1 (1 to 136: masks across two 64-bit words)
//   [1]      height - 1 (1 to 136, the area held to 1024 pixels: masks
//            tall enough to be packed turned, across two words too)
//   [2]      bits 0-1: corner, shape, all or lattice; bits 2-7: K - 1
//   [3]      threads - 1, modulo 4
//   [4]      the number of sides - 1, modulo 4
//   then     4 bytes a side (see side_of), then the mask one bit a pixel,
//            rows top to bottom, set bits foreground; missing bytes are
//            background.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "brute_counts.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "util/image.h"

namespace {

__extension__ typedef unsigned __int128 wide;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "counts_fuzzer: check failed: %s\n", what);
    abort();
  }
}

// A side from four bytes: mostly about the mask's size, where the grids
// fold, sometimes up to a few words, sometimes anywhere to the largest.
int64_t side_of(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                     uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  switch (v >> 30) {
    case 0:
    case 1: return 1 + v % 40;
    case 2: return 1 + v % 300;
    default: return 1 + (v & 0x7fffffff) % max_grid_side;
  }
}

// How far apart two doubles are, in units in the last place.
uint64_t ulps_apart(double a, double b) {
  if (a == b)
    return 0;
  if (std::isnan(a) || std::isnan(b) || std::signbit(a) != std::signbit(b))
    return UINT64_MAX;
  int64_t x, y;
  memcpy(&x, &a, 8);
  memcpy(&y, &b, 8);
  return static_cast<uint64_t>(x > y ? x - y : y - x);
}

// The origins of one axis of extent e for side s, each a distinct way to
// cut the axis, with the number of origins x0 = -u, 0 <= u < s, that cut
// it so: every u when s < e; else no cut inside the axis for u <= s - e,
// and one cut at s - u for each larger u.
std::vector<std::pair<int64_t, uint64_t>> every_u(int64_t s, int64_t e) {
  std::vector<std::pair<int64_t, uint64_t>> us;
  if (s < e) {
    for (int64_t u = 0; u < s; ++u)
      us.push_back({u, 1});
    return us;
  }
  us.push_back({0, static_cast<uint64_t>(s - e + 1)});
  for (int64_t p = 1; p < e; ++p)
    us.push_back({s - p, 1});
  return us;
}

// The lattice's origins of one axis: floor(a s / K), 0 <= a < K, the
// distinct ones once each.
std::vector<std::pair<int64_t, uint64_t>> lattice_u(int64_t s, int64_t k) {
  std::set<int64_t> distinct;
  for (int64_t a = 0; a < k; ++a)
    distinct.insert(a * s / k);
  std::vector<std::pair<int64_t, uint64_t>> us;
  for (int64_t u : distinct)
    us.push_back({u, 1});
  return us;
}

// What count_sides must give for side s, and whether its sd is exact: the
// counts of every pair of origins by boxes_at, weighted, the fewest, and
// the mean and population deviation from exact sums.
struct expected {
  side_count c;
  bool sd_exact = true;  // the products of the sums fit 128 bits
};

expected over(const image* mask, int64_t s,
              const std::vector<std::pair<int64_t, uint64_t>>& xs,
              const std::vector<std::pair<int64_t, uint64_t>>& ys) {
  std::vector<std::pair<int64_t, wide>> counts;
  wide sum = 0, squares = 0, n = 0;
  int64_t fewest = INT64_MAX;
  for (auto [v, wy] : ys)
    for (auto [u, wx] : xs) {
      const int64_t c = boxes_at(mask, s, -u, -v);
      const wide w = static_cast<wide>(wx) * wy;
      counts.push_back({c, w});
      fewest = std::min(fewest, c);
      sum += static_cast<wide>(c) * w;
      squares += static_cast<wide>(c) * static_cast<wide>(c) * w;
      n += w;
    }
  expected e;
  e.c.side = s;
  e.c.count = fewest;
  const long double total = static_cast<long double>(n);
  e.c.mean = static_cast<double>(static_cast<long double>(sum) / total);
  wide a, b;
  if (!__builtin_mul_overflow(n, squares, &a) &&
      !__builtin_mul_overflow(sum, sum, &b)) {
    e.c.sd =
        static_cast<double>(std::sqrt(static_cast<long double>(a - b)) / total);
  } else {
    // Each term its own square: no difference of large sums to lose the
    // spread in.
    const long double mean = static_cast<long double>(sum) / total;
    long double v = 0;
    for (auto [c, w] : counts)
      v += static_cast<long double>(w) * (c - mean) * (c - mean);
    e.c.sd = static_cast<double>(std::sqrt(v / total));
    e.sd_exact = false;
  }
  return e;
}

expected expected_count(const image* mask, int64_t s, const grid_layout& layout,
                        bool any) {
  expected e;
  e.c.side = s;
  if (!any)
    return e;  // every field 0 without foreground
  const int64_t w = mask->width, h = mask->height;
  switch (layout.kind) {
    case grid_kind::corner: return over(mask, s, {{0, 1}}, {{0, 1}});
    case grid_kind::shape: {
      int64_t left = w, top = -1;
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
          if (mask->pixels[y * w + x] == 0) {
            left = std::min(left, x);
            if (top < 0)
              top = y;
          }
      // x0 = left is the origin -u for u = -left.
      return over(mask, s, {{-left, 1}}, {{-top, 1}});
    }
    case grid_kind::all: return over(mask, s, every_u(s, w), every_u(s, h));
    case grid_kind::lattice:
      return over(mask, s, lattice_u(s, layout.lattice),
                  lattice_u(s, layout.lattice));
  }
  return e;
}

void check_count(const side_count& got, const expected& want) {
  check(got.side == want.c.side, "count_sides keeps the side");
  check(got.count == want.c.count, "the fewest boxes, as counted box by box");
  check(ulps_apart(got.mean, want.c.mean) <= 4, "the mean of the counts");
  if (want.sd_exact)
    check(ulps_apart(got.sd, want.c.sd) <= 4, "the spread of the counts");
  else
    // The fast sums are taken apart in long double: near 2^-32 of the mean.
    check(std::fabs(got.sd - want.c.sd) <= 0x1p-30 * want.c.mean + 1e-300,
          "the spread of the counts, to long double's precision");
}

bool same(const side_count& a, const side_count& b) {
  return a.side == b.side && a.count == b.count &&
         ulps_apart(a.mean, b.mean) == 0 && ulps_apart(a.sd, b.sd) == 0;
}

// The 64-bit words a row of n pixels takes.
int64_t words_of(int64_t n) { return (n + 63) / 64; }

// foreground_bits of the mask must hold exactly its foreground, turned
// over the diagonal when that takes less than three quarters of the words,
// and the bits of bytes whose every nonzero value is foreground the same.
void check_packing(const image* mask, const foreground_bits& bits) {
  const int64_t w = mask->width, h = mask->height;
  check(bits.turned == (4 * words_of(h) * w < 3 * words_of(w) * h),
        "pack_foreground turns a mask exactly when that saves a quarter");
  const int64_t bw = bits.turned ? h : w, bh = bits.turned ? w : h;
  check(bits.width == bw && bits.height == bh && bits.words == words_of(bw),
        "pack_foreground keeps the size, turned or not");
  bool any = false;
  std::vector<uint8_t> nonzero(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < bh; ++y)
    for (int64_t i = 0; i < bits.words * 64; ++i) {
      const bool set = bits.row(y)[i / 64] >> (i % 64) & 1;
      // Bit (i, y) is pixel (i, y) of the mask, or (y, i) when turned.
      const int64_t px = bits.turned ? y : i, py = bits.turned ? i : y;
      const bool inside = i < bw;
      const bool fg = inside && mask->pixels[py * w + px] == 0;
      check(set == fg, "one bit a pixel, set for foreground, clear past width");
      if (inside)
        nonzero[py * w + px] =
            fg ? static_cast<uint8_t>(1 + (px + py) % 255) : 0;
      any |= fg;
    }
  check(any_foreground(bits) == any, "any_foreground");
  const foreground_bits other = pack_nonzero(nonzero.data(), w, h);
  check(other.turned == bits.turned &&
            memcmp(other.bits.data(), bits.bits.data(),
                   static_cast<size_t>(bh * bits.words) * 8) == 0,
        "pack_nonzero gives the same bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5)
    return -1;
  const int64_t w = 1 + data[0] % 136;
  const int64_t h =
      std::min<int64_t>(1 + data[1] % 136, std::max<int64_t>(1, 1024 / w));
  static const grid_kind kinds[] = {grid_kind::corner, grid_kind::shape,
                                    grid_kind::all, grid_kind::lattice};
  const grid_layout layout{.kind = kinds[data[2] & 3],
                           .lattice = 1 + (data[2] >> 2)};
  const int32_t workers = 1 + data[3] % 4;
  const size_t n = 1 + data[4] % 4;
  size_t at = 5;
  if (size < at + 4 * n)
    return -1;
  std::vector<int64_t> sides;
  for (size_t k = 0; k < n; ++k, at += 4)
    sides.push_back(side_of(data + at));

  image_ptr mask = image_new(w, h, 1);
  for (int64_t i = 0; i < w * h; ++i) {
    const size_t byte = at + static_cast<size_t>(i / 8);
    const bool fg = byte < size && (data[byte] >> (i % 8) & 1);
    mask->pixels[i] = fg ? 0 : 255;
  }
  const foreground_bits bits = pack_foreground(mask->pixels, w, h);
  check_packing(mask.get(), bits);
  const bool any = any_foreground(bits);

  const std::vector<side_count> got = count_sides(bits, sides, layout, workers);
  const std::vector<side_count> one = count_sides(bits, sides, layout, 1);
  check(got.size() == sides.size() && one.size() == sides.size(),
        "one record a side");
  for (size_t k = 0; k < sides.size(); ++k) {
    check(same(got[k], one[k]), "the counts do not depend on the threads");
    check_count(got[k], expected_count(mask.get(), sides[k], layout, any));
  }

  const std::vector<double> lambda = lacunarity(bits, sides, workers);
  const std::vector<double> lambda_one = lacunarity(bits, sides, 1);
  check(lambda.size() == sides.size() && lambda_one.size() == sides.size(),
        "one lacunarity a side");
  for (size_t k = 0; k < sides.size(); ++k) {
    check(ulps_apart(lambda[k], lambda_one[k]) == 0 ||
              (std::isnan(lambda[k]) && std::isnan(lambda_one[k])),
          "the lacunarity does not depend on the threads");
    const double want = brute_lacunarity(mask.get(), sides[k]);
    check(std::isnan(want) ? std::isnan(lambda[k])
                           : ulps_apart(lambda[k], want) <= 4,
          "the lacunarity, as added up box by box");
  }
  return 0;
}
