/*
 * Builds a tile's box-mass histograms and folds those of several tiles together. For each side,
 * the span of whole boxes the tile owns is worked out on both axes, that rectangle is copied out
 * of the region, and corner_masses weighs the copy as if it were a picture of its own. The three
 * public overloads differ only in pixel type and share one template. The histograms can then be
 * turned into corner counts or merged pairwise, the merge relying on entries ascending by mass.
 */
#include "tiles/tile_masses.h"

#include <algorithm>

#include "util/block.h"
#include "util/fail.h"

namespace {

// The corners of side s that an axis of the tile owns, as the region's
// columns [first, end) whose boxes they start: from the first multiple of
// s in the tile to the end of the box at the last one, cut to the picture.
struct owned_span {
  int64_t first = 0;
  int64_t end = 0;  // first == end: no corner
};

// With origin 10, size 8, whole 19 and s 4, the corners are 12 and 16, and the last box is cut at
// 19, giving [2, 9): one column into the halo.
owned_span span_of(int64_t origin, int64_t size, int64_t whole, int64_t s) {
  const int64_t first = (origin + s - 1) / s * s;
  if (first >= origin + size)
    return {};
  const int64_t last = (origin + size - 1) / s * s;
  return {first - origin, std::min(last + s, whole) - origin};
}

template <class T>
std::vector<side_masses> masses_of(const T* region, const tile_geometry& g,
                                   const std::vector<int64_t>& sides,
                                   int32_t workers) {
  GRIDMERE_ASSERT(!sides.empty());
  const int64_t halo = sides.back() - 1;
  // The region's row stride comes from the largest side, so it stays the same for the smaller
  // sides too.
  const int64_t rw = region_width(g, halo);
  std::vector<side_masses> out;
  for (const int64_t s : sides) {
    const owned_span xs = span_of(g.x, g.tile_width, g.width, s);
    const owned_span ys = span_of(g.y, g.tile_height, g.height, s);
    // A real corner lies inside the picture, so its span has at least one column; equal ends mean
    // only that no box starts here.
    if (xs.first == xs.end || ys.first == ys.end) {
      out.push_back({s, {}});
      continue;
    }
    const int64_t w = xs.end - xs.first, h = ys.end - ys.first;
    block<T> part(static_cast<size_t>(w) * static_cast<size_t>(h),
                        unfilled);
    // The copy starts on a multiple of s along both axes, so its corner grid coincides with the
    // picture's.
    for (int64_t y = 0; y < h; ++y)
      std::copy_n(region + (ys.first + y) * rw + xs.first, w,
                  part.data() + y * w);
    std::vector<side_masses> one =
        corner_masses(part.data(), w, h, 1, false, {s}, workers);
    out.push_back(std::move(one[0]));
  }
  return out;
}

}  // namespace

std::vector<side_masses> tile_masses(const uint8_t* region,
                                     const tile_geometry& g,
                                     const std::vector<int64_t>& sides,
                                     int32_t workers) {
  return masses_of(region, g, sides, workers);
}

std::vector<side_masses> tile_masses(const uint16_t* region,
                                     const tile_geometry& g,
                                     const std::vector<int64_t>& sides,
                                     int32_t workers) {
  return masses_of(region, g, sides, workers);
}

std::vector<side_masses> tile_masses(const uint32_t* region,
                                     const tile_geometry& g,
                                     const std::vector<int64_t>& sides,
                                     int32_t workers) {
  return masses_of(region, g, sides, workers);
}

void counts_of_masses(tile_partial* p) {
  GRIDMERE_ASSERT(p->masses.size() == p->request.sides.size() &&
                  p->request.layout.kind == grid_kind::corner);
  p->sides.clear();
  for (const side_masses& m : p->masses) {
    side_partial s;
    s.side = m.side;
    s.layout = p->request.layout;
    // The corner grid has a single position, hence one count.
    s.columns = s.rows = 1;
    s.counts = {m.occupied()};
    p->sides.push_back(std::move(s));
  }
}

void merge_masses(std::vector<side_masses>* into,
                  const std::vector<side_masses>& part) {
  GRIDMERE_ASSERT(into->size() == part.size());
  for (size_t k = 0; k < part.size(); ++k) {
    side_masses& to = (*into)[k];
    GRIDMERE_ASSERT(to.side == part[k].side);
    std::vector<mass_count> merged;
    merged.reserve(to.counts.size() + part[k].counts.size());
    const std::vector<mass_count>& x = to.counts;
    const std::vector<mass_count>& y = part[k].counts;
    auto a = x.begin(), b = y.begin();
    while (a != x.end() || b != y.end()) {
      // Merging {1: 2, 3: 1} with {1: 1, 2: 4} gives {1: 3, 2: 4, 3: 1}.
      if (b == y.end() || (a != x.end() && a->mass < b->mass)) {
        merged.push_back(*a++);
      } else if (a == x.end() || b->mass < a->mass) {
        merged.push_back(*b++);
      } else {
        merged.push_back({a->mass, a->boxes + b->boxes});
        ++a;
        ++b;
      }
    }
    // Replaced only now, since x and its iterators read to.counts throughout the loop.
    to.counts = std::move(merged);
  }
}
