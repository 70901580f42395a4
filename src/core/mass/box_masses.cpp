#include "mass/box_masses.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "util/block.h"
#include "util/fail.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

int64_t boxes_along(int64_t extent, int64_t side) {
  return extent / side + (extent % side != 0);
}

// A grid of values: the pixels themselves, or the masses of the boxes of
// one side. Row r of the grid is row r % rows of plane r / rows.
template <class V>
struct grid {
  const V* values;
  int64_t across;  // values a row
  int64_t rows;    // rows a plane
  int64_t planes;  // 1 for a picture
};

// The masses of the boxes of one side, as a grid of their own.
struct box_grid {
  int64_t side = 0;
  int64_t across = 0, rows = 0, planes = 0;
  block<uint64_t> masses;

  grid<uint64_t> as_grid() const {
    return {masses.data(), across, rows, planes};
  }
};

// Unites the cells of g, k x k (x k) at a time from index 0, cut at the
// edges: the boxes of side k * s from the boxes, or pixels, of side s. A
// band of k rows (of k planes) is summed through a row of column sums, of
// C: 32 bits where no column of a band can outweigh them, as twice as
// many of them fit a register.
template <class C, class V>
box_grid unite(const grid<V>& g, int64_t k, bool volume, int64_t side,
               int32_t workers) {
  box_grid out;
  out.side = side;
  out.across = boxes_along(g.across, k);
  out.rows = boxes_along(g.rows, k);
  out.planes = volume ? boxes_along(g.planes, k) : 1;
  const int64_t box_rows = out.rows * out.planes;
  out.masses = block<uint64_t>(static_cast<size_t>(box_rows) *
                                   static_cast<size_t>(out.across),
                               unfilled);
  const int64_t cells = g.across * g.rows * g.planes;
  const int32_t n = workers_for(workers, box_rows, cells);
  run_workers(n, [&](int32_t w) {
    std::vector<C> column(g.across);
    const auto [first, last] = share_of(box_rows, w, n);
    for (int64_t r = first; r < last; ++r) {
      const int64_t y0 = (r % out.rows) * k;
      const int64_t y1 = std::min(y0 + k, g.rows);
      const int64_t z0 = volume ? (r / out.rows) * k : 0;
      const int64_t z1 = volume ? std::min(z0 + k, g.planes) : 1;
      std::fill(column.begin(), column.end(), 0);
      for (int64_t z = z0; z < z1; ++z)
        for (int64_t y = y0; y < y1; ++y) {
          const V* row = g.values + (z * g.rows + y) * g.across;
          for (int64_t x = 0; x < g.across; ++x)
            column[x] += row[x];
        }
      uint64_t* o = out.masses.data() + r * out.across;
      for (int64_t i = 0; i < out.across; ++i) {
        const int64_t x1 = std::min((i + 1) * k, g.across);
        uint64_t m = 0;
        for (int64_t x = i * k; x < x1; ++x)
          m += column[x];
        o[i] = m;
      }
    }
  });
  return out;
}

// The histogram of count values, none heavier than heaviest, the zeros
// left out: a count for every possible value when there are fewer of them
// than values (a worker each, added up), else the values sorted.
template <class V>
side_masses histogram(const V* values, int64_t count, uint64_t heaviest,
                      int64_t side, int32_t workers) {
  side_masses out;
  out.side = side;
  const int32_t n = workers_for(workers, count, count);
  if (heaviest < static_cast<uint64_t>(count)) {
    // Four tables take turns, so that a run of equal values does not wait
    // on one counter.
    const size_t size = heaviest + 1;
    std::vector<std::vector<int64_t>> counts(n);
    run_workers(n, [&](int32_t w) {
      std::vector<int64_t>& c = counts[w];
      c.assign(4 * size, 0);
      const auto [first, last] = share_of(count, w, n);
      for (int64_t k = first; k < last; ++k)
        ++c[(k & 3) * size + values[k]];
    });
    for (int32_t w = 0; w < n; ++w)
      for (size_t turn = (w == 0); turn < 4; ++turn)
        for (uint64_t m = 0; m <= heaviest; ++m)
          counts[0][m] += counts[w][turn * size + m];
    for (uint64_t m = 1; m <= heaviest; ++m)
      if (counts[0][m])
        out.counts.push_back({m, counts[0][m]});
    return out;
  }
  std::vector<uint64_t> all;
  for (int64_t k = 0; k < count; ++k)
    if (values[k])
      all.push_back(values[k]);
  std::sort(all.begin(), all.end());
  for (size_t a = 0; a < all.size();) {
    size_t b = a;
    while (b < all.size() && all[b] == all[a])
      ++b;
    out.counts.push_back({all[a], static_cast<int64_t>(b - a)});
    a = b;
  }
  return out;
}

template <class T>
std::vector<side_masses> masses_of(const T* masses, int64_t width,
                                   int64_t height, int64_t depth, bool volume,
                                   const std::vector<int64_t>& sides,
                                   int32_t workers) {
  GRIDMERE_ASSERT(width >= 1 && height >= 1 && depth >= 1 && workers >= 1);
  GRIDMERE_ASSERT(volume || depth == 1);
  const int64_t pixels = width * height * depth;
  wide_sum total = 0;
  T top = 0;
  for (int64_t at = 0; at < pixels; at += width) {
    uint64_t sum = 0;
    for (int64_t x = 0; x < width; ++x) {
      sum += masses[at + x];
      top = std::max(top, masses[at + x]);
    }
    total += sum;
  }
  if (total > std::numeric_limits<uint64_t>::max())
    throw std::overflow_error("the masses sum past 64 bits");
  const grid<T> pixels_grid{masses, width, height, depth};
  std::vector<side_masses> out;
  box_grid before;
  for (const int64_t side : sides) {
    GRIDMERE_ASSERT(side >= 1);
    // No box outweighs the picture, nor a box of pixels as heavy as the
    // heaviest.
    uint64_t heaviest = top;
    for (int d = 0; d < (volume ? 3 : 2); ++d)
      if (__builtin_mul_overflow(heaviest, static_cast<uint64_t>(side),
                                 &heaviest))
        heaviest = UINT64_MAX;
    heaviest = std::min(heaviest, static_cast<uint64_t>(total));
    if (side == 1) {
      // Masses of 0 and 1 only: every pixel of the total weighs 1.
      if (top <= 1)
        out.push_back({1, total ? std::vector<mass_count>{
                                      {1, static_cast<int64_t>(total)}}
                                : std::vector<mass_count>{}});
      else
        out.push_back(histogram(masses, pixels, heaviest, 1, workers));
      continue;
    }
    // A column of a band of pixels holds side (side^2 in a volume) of them.
    uint64_t column = top;
    for (int d = 0; d < (volume ? 2 : 1); ++d)
      if (__builtin_mul_overflow(column, static_cast<uint64_t>(side), &column))
        column = UINT64_MAX;
    const bool narrow = column <= UINT32_MAX && heaviest <= UINT32_MAX;
    box_grid boxes;
    if (before.side && side % before.side == 0)
      boxes = narrow ? unite<uint32_t>(before.as_grid(), side / before.side,
                                       volume, side, workers)
                     : unite<uint64_t>(before.as_grid(), side / before.side,
                                       volume, side, workers);
    else
      boxes = narrow ? unite<uint32_t>(pixels_grid, side, volume, side, workers)
                     : unite<uint64_t>(pixels_grid, side, volume, side,
                                       workers);
    out.push_back(histogram(boxes.masses.data(),
                            boxes.across * boxes.rows * boxes.planes,
                            heaviest, side, workers));
    before = std::move(boxes);
  }
  return out;
}

}  // namespace

int64_t side_masses::occupied() const {
  int64_t n = 0;
  for (const mass_count& c : counts)
    n += c.boxes;
  return n;
}

uint64_t side_masses::total() const {
  uint64_t m = 0;
  for (const mass_count& c : counts)
    m += c.mass * static_cast<uint64_t>(c.boxes);
  return m;
}

std::vector<side_masses> corner_masses(const uint8_t* masses, int64_t width,
                                       int64_t height, int64_t depth,
                                       bool volume,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers) {
  return masses_of(masses, width, height, depth, volume, sides, workers);
}

std::vector<side_masses> corner_masses(const uint16_t* masses, int64_t width,
                                       int64_t height, int64_t depth,
                                       bool volume,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers) {
  return masses_of(masses, width, height, depth, volume, sides, workers);
}

std::vector<side_masses> corner_masses(const uint32_t* masses, int64_t width,
                                       int64_t height, int64_t depth,
                                       bool volume,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers) {
  return masses_of(masses, width, height, depth, volume, sides, workers);
}
