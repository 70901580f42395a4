#include "mass/sandbox.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "util/fail.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

struct partial {
  wide_sum mass = 0;
  int64_t centres = 0;
};

// The centres whose boxes fit along an extent: [before, extent - after).
struct span {
  int64_t first;
  int64_t end;
};

span centres_along(int64_t extent, int64_t side) {
  const int64_t before = (side - 1) / 2;
  const int64_t after = side - 1 - before;
  return {before, extent - after};
}

// The centres of the rows [first, last) of the span of rows (rows of
// every plane, one after the other): for each, its box's mass from two
// rows of the table (four in a volume).
template <class E>
partial sum_rows(const summed_table& t, int64_t side,
                 span xs, span ys, span zs, int64_t first, int64_t last) {
  partial p;
  const int64_t before = (side - 1) / 2;
  const int64_t rows = ys.end - ys.first;
  const bool per_word = t.total <= UINT64_MAX / 64;
  for (int64_t r = first; r < last; ++r) {
    const int64_t y = ys.first + r % rows;
    const int64_t z = t.volume ? zs.first + r / rows : 0;
    const int64_t y0 = y - before, z0 = t.volume ? z - before : 0;
    const E* a = t.row<E>(y0 + side, t.volume ? z0 + side : 0);
    const E* b = t.row<E>(y0, t.volume ? z0 + side : 0);
    const E* c = t.row<E>(y0 + side, z0);
    const E* d = t.row<E>(y0, z0);
    const uint64_t* row = t.weighing_row(y, z);
    for (int64_t w = xs.first >> 6; w <= (xs.end - 1) >> 6; ++w) {
      uint64_t word = row[w];
      if (w == xs.first >> 6)
        word &= ~uint64_t{0} << (xs.first & 63);
      if (w == (xs.end - 1) >> 6 && (xs.end & 63))
        word &= ~(~uint64_t{0} << (xs.end & 63));
      // A word of 64 centres sums in a 64-bit total while 64 pictures'
      // masses fit, a box weighing at most the picture; the words of a
      // filled region go in one sweep.
      uint64_t sum = 0;
      if (word == ~uint64_t{0} && per_word) {
        const int64_t x0 = w * 64 - before;
        for (int64_t j = x0; j < x0 + 64; ++j) {
          E m = a[j + side] - a[j] - b[j + side] + b[j];
          if (t.volume)
            m -= c[j + side] - c[j] - d[j + side] + d[j];
          sum += m;
        }
        p.centres += 64;
      } else {
        p.centres += __builtin_popcountll(word);
        while (word) {
          const int64_t x0 = w * 64 + __builtin_ctzll(word) - before;
          word &= word - 1;
          E m = a[x0 + side] - a[x0] - b[x0 + side] + b[x0];
          if (t.volume)
            m -= c[x0 + side] - c[x0] - d[x0 + side] + d[x0];
          if (per_word)
            sum += m;
          else
            p.mass += m;
        }
      }
      p.mass += sum;
    }
  }
  return p;
}

sandbox_row sandbox_at(const summed_table& t, int64_t side,
                       int32_t workers) {
  const span xs = centres_along(t.width, side);
  const span ys = centres_along(t.height, side);
  const span zs = t.volume ? centres_along(t.depth, side) : span{0, 1};
  sandbox_row row;
  row.side = side;
  row.mass = NAN;
  if (xs.end <= xs.first || ys.end <= ys.first || zs.end <= zs.first)
    return row;
  const int64_t rows = (ys.end - ys.first) * (zs.end - zs.first);
  const int32_t n = workers_for(workers, rows, rows * (xs.end - xs.first));
  std::vector<partial> parts(n);
  run_workers(n, [&](int32_t k) {
    const auto [first, last] = share_of(rows, k, n);
    parts[k] = t.narrow ? sum_rows<uint32_t>(t, side, xs, ys, zs, first, last)
                        : sum_rows<uint64_t>(t, side, xs, ys, zs, first, last);
  });
  partial all;
  for (const partial& p : parts) {
    all.mass += p.mass;
    all.centres += p.centres;
  }
  row.centres = all.centres;
  if (all.centres)
    row.mass = static_cast<double>(static_cast<long double>(all.mass) /
                                   static_cast<long double>(all.centres));
  return row;
}

}  // namespace

std::vector<sandbox_row> sandbox(const summed_table& table,
                                 const std::vector<int64_t>& sides,
                                 int32_t workers) {
  GRIDMERE_ASSERT(workers >= 1);
  std::vector<sandbox_row> out;
  for (const int64_t side : sides) {
    GRIDMERE_ASSERT(side >= 1);
    out.push_back(sandbox_at(table, side, workers));
  }
  return out;
}
