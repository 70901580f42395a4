#include "lacunarity.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "fail.h"
#include "workers.h"

namespace {

__extension__ typedef unsigned __int128 wide;

// Sums of M and M^2 over box positions, merged from parts in any order.
struct box_sums {
  wide sum = 0;
  wide squares = 0;
};

// The summed-area table: entry (y, x), for 0 <= y <= height and
// 0 <= x <= width, is the number of foreground pixels above row y and left
// of column x. Entries are kept modulo 2^(8 * sizeof(T)): a box's M, a
// difference of four entries, is exact as long as M itself fits T, which
// s * s < 2^32 guarantees for 4-byte entries.
template <class T>
block<T> summed_areas(const foreground_bits& bits, int32_t workers) {
  const int64_t w = bits.width + 1, h = bits.height + 1;
  block<T> table(static_cast<size_t>(w) * static_cast<size_t>(h));
  T* sat = table.data();
  // Row by row the running counts of each row, then down the columns.
  const int32_t used = workers_for(workers, bits.height, w * h);
  run_workers(used, [&](int32_t k) {
    const auto [first, last] = share_of(bits.height, k, used);
    for (int64_t y = first; y < last; ++y) {
      const uint64_t* r = bits.row(y);
      T* out = sat + (y + 1) * w + 1;
      T running = 0;
      for (int64_t x = 0; x < bits.width; ++x) {
        running += static_cast<T>((r[x >> 6] >> (x & 63)) & 1);
        out[x] = running;
      }
    }
  });
  run_workers(used, [&](int32_t k) {
    const auto [first, last] = share_of(w, k, used);
    for (int64_t y = 1; y < h; ++y) {
      T* row = sat + y * w;
      const T* above = row - w;
      for (int64_t x = first; x < last; ++x)
        row[x] += above[x];
    }
  });
  return table;
}

// The sums over the box rows [first, last) of side s.
template <class T>
box_sums sums_of(const T* sat, int64_t width, int64_t s, int64_t first,
                 int64_t last) {
  const int64_t w = width + 1, positions = width - s + 1;
  // M^2 <= s^4 added up in 64 bits for as many positions as cannot
  // overflow them, then carried into the wide sums.
  const uint64_t most = static_cast<uint64_t>(s) * static_cast<uint64_t>(s);
  const int64_t chunk =
      most > UINT32_MAX
          ? 1
          : static_cast<int64_t>(std::min<uint64_t>(
                UINT64_MAX / std::max<uint64_t>(most * most, 1),
                static_cast<uint64_t>(positions)));
  box_sums out;
  for (int64_t y = first; y < last; ++y) {
    const T* top = sat + y * w;
    const T* bottom = top + s * w;
    for (int64_t x0 = 0; x0 < positions; x0 += chunk) {
      const int64_t x1 = std::min(positions, x0 + chunk);
      uint64_t sum = 0, squares = 0;
      if (most > UINT32_MAX) {
        for (int64_t x = x0; x < x1; ++x) {
          const uint64_t m = static_cast<T>(static_cast<T>(bottom[x + s] - bottom[x]) -
                                            static_cast<T>(top[x + s] - top[x]));
          out.squares += static_cast<wide>(m) * m;
          sum += m;
        }
      } else {
        for (int64_t x = x0; x < x1; ++x) {
          const uint64_t m = static_cast<T>(static_cast<T>(bottom[x + s] - bottom[x]) -
                                            static_cast<T>(top[x + s] - top[x]));
          sum += m;
          squares += m * m;
        }
      }
      out.sum += sum;
      out.squares += squares;
    }
  }
  return out;
}

template <class T>
std::vector<double> lacunarity_with(const foreground_bits& bits,
                                    const std::vector<int64_t>& sides,
                                    int32_t workers) {
  std::vector<double> out(sides.size(), std::nan(""));
  const bool any_fits = std::any_of(sides.begin(), sides.end(), [&](int64_t s) {
    return s <= bits.width && s <= bits.height;
  });
  if (!any_fits || !any_foreground(bits))
    return out;
  const block<T> table = summed_areas<T>(bits, workers);
  for (size_t k = 0; k < sides.size(); ++k) {
    const int64_t s = sides[k];
    if (s > bits.width || s > bits.height)
      continue;
    const int64_t rows = bits.height - s + 1;
    const int32_t used =
        workers_for(workers, rows, rows * (bits.width - s + 1));
    std::vector<box_sums> parts(used);
    run_workers(used, [&](int32_t w) {
      const auto [first, last] = share_of(rows, w, used);
      parts[w] = sums_of(table.data(), bits.width, s, first, last);
    });
    box_sums all;
    for (const box_sums& p : parts) {
      all.sum += p.sum;
      all.squares += p.squares;
    }
    if (all.sum == 0)
      continue;
    const long double n = static_cast<long double>(rows) *
                          static_cast<long double>(bits.width - s + 1);
    const long double sum = static_cast<long double>(all.sum);
    out[k] = static_cast<double>(n * static_cast<long double>(all.squares) /
                                 (sum * sum));
  }
  return out;
}

}  // namespace

std::vector<double> lacunarity(const foreground_bits& bits,
                               const std::vector<int64_t>& sides,
                               int32_t workers) {
  GRIDMERE_ASSERT(workers >= 1);
  for (int64_t s : sides)
    GRIDMERE_ASSERT(s >= 1);
  // 4-byte entries hold every box of a side below 65536 exactly, and
  // larger boxes fit only pictures at least that wide and high.
  if (std::min(bits.width, bits.height) < 65536)
    return lacunarity_with<uint32_t>(bits, sides, workers);
  return lacunarity_with<uint64_t>(bits, sides, workers);
}

std::vector<double> lacunarity(const uint8_t* mask, int64_t width,
                               int64_t height,
                               const std::vector<int64_t>& sides,
                               int32_t workers) {
  return lacunarity(pack_foreground(mask, width, height), sides, workers);
}
