#include "mass/box_masses.h"

#include <algorithm>

#include "util/fail.h"
#include "util/workers.h"

namespace {

int64_t boxes_along(int64_t extent, int64_t side) {
  return extent / side + (extent % side != 0);
}

// The boxes of one side as a grid of box rows: row r is box row r % rows
// of box plane r / rows.
struct box_grid {
  int64_t side;
  int64_t across;  // boxes a row
  int64_t rows;    // box rows a plane
  int64_t planes;  // box planes: 1 for a picture
};

// Adds the masses of the box rows [first, last) to *dense (a count for
// every mass) or, when dense is null, appends them to *list. A box row
// reads two rows of the table (four in a volume), left to right.
template <class E>
void collect(const summed_table& t, const box_grid& g, int64_t first,
             int64_t last, std::vector<int64_t>* dense,
             std::vector<uint64_t>* list) {
  const int64_t s = g.side;
  for (int64_t r = first; r < last; ++r) {
    const int64_t y0 = (r % g.rows) * s;
    const int64_t y1 = std::min(y0 + s, t.height);
    const int64_t z0 = t.volume ? (r / g.rows) * s : 0;
    const int64_t z1 = t.volume ? std::min(z0 + s, t.depth) : 0;
    const E* a = t.row<E>(y1, z1);
    const E* b = t.row<E>(y0, z1);
    const E* c = t.row<E>(y1, z0);
    const E* d = t.row<E>(y0, z0);
    for (int64_t x0 = 0; x0 < t.width; x0 += s) {
      const int64_t x1 = std::min(x0 + s, t.width);
      E m = a[x1] - a[x0] - b[x1] + b[x0];
      if (t.volume)
        m -= c[x1] - c[x0] - d[x1] + d[x0];
      if (m == 0)
        continue;
      if (dense)
        ++(*dense)[m];
      else
        list->push_back(m);
    }
  }
}

side_masses masses_of(const summed_table& t, int64_t side, int32_t workers) {
  if (side == 1 && !t.pixel_counts.empty()) {
    side_masses out;
    out.side = 1;
    for (size_t m = 1; m < t.pixel_counts.size(); ++m)
      if (t.pixel_counts[m])
        out.counts.push_back({m, t.pixel_counts[m]});
    return out;
  }
  const box_grid g{side, boxes_along(t.width, side),
                   boxes_along(t.height, side),
                   t.volume ? boxes_along(t.depth, side) : 1};
  const int64_t box_rows = g.rows * g.planes;
  const int64_t boxes = box_rows * g.across;
  // No box outweighs the picture, nor a box of pixels as heavy as the
  // heaviest.
  uint64_t per_box = t.heaviest;
  for (int d = 0; d < (t.volume ? 3 : 2); ++d)
    if (__builtin_mul_overflow(per_box, static_cast<uint64_t>(side), &per_box))
      per_box = UINT64_MAX;
  const uint64_t heaviest = std::min(t.total, per_box);
  // A count for every possible mass costs less than the list of masses
  // when there are more boxes than possible masses.
  const bool dense = heaviest < static_cast<uint64_t>(boxes);
  const int32_t n = workers_for(workers, box_rows, boxes);
  std::vector<std::vector<int64_t>> counts(dense ? n : 0);
  std::vector<std::vector<uint64_t>> lists(dense ? 0 : n);
  for (int32_t k = 0; k < n; ++k) {
    if (dense)
      counts[k].assign(heaviest + 1, 0);
  }
  run_workers(n, [&](int32_t k) {
    const auto [first, last] = share_of(box_rows, k, n);
    std::vector<int64_t>* d = dense ? &counts[k] : nullptr;
    std::vector<uint64_t>* l = dense ? nullptr : &lists[k];
    if (t.narrow)
      collect<uint32_t>(t, g, first, last, d, l);
    else
      collect<uint64_t>(t, g, first, last, d, l);
  });
  side_masses out;
  out.side = side;
  if (dense) {
    for (int32_t k = 1; k < n; ++k)
      for (uint64_t m = 0; m <= heaviest; ++m)
        counts[0][m] += counts[k][m];
    for (uint64_t m = 1; m <= heaviest; ++m)
      if (counts[0][m])
        out.counts.push_back({m, counts[0][m]});
    return out;
  }
  std::vector<uint64_t>& all = lists[0];
  for (int32_t k = 1; k < n; ++k) {
    all.insert(all.end(), lists[k].begin(), lists[k].end());
    std::vector<uint64_t>().swap(lists[k]);
  }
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

}  // namespace

int64_t side_masses::occupied() const {
  int64_t n = 0;
  for (const mass_count& c : counts)
    n += c.boxes;
  return n;
}

std::vector<side_masses> corner_masses(const summed_table& table,
                                       const std::vector<int64_t>& sides,
                                       int32_t workers) {
  std::vector<side_masses> out;
  out.reserve(sides.size());
  for (const int64_t side : sides) {
    GRIDMERE_ASSERT(side >= 1 && workers >= 1);
    out.push_back(masses_of(table, side, workers));
  }
  return out;
}
