#include "objects/object_labels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/wide_sum.h"

namespace {

// An earlier element of the raster order that can join the current one.
struct neighbour {
  int64_t dx, dy, dz;
};

// The neighbours before an element in the raster order that are at most
// rank steps along the axes from it: 1 (sides or faces), 2 (and edges or
// corners of a picture), 3 (and corners of a volume).
std::vector<neighbour> earlier_neighbours(int32_t rank) {
  std::vector<neighbour> out;
  for (int64_t dz = -1; dz <= 0; ++dz)
    for (int64_t dy = -1; dy <= 1; ++dy)
      for (int64_t dx = -1; dx <= 1; ++dx) {
        const bool earlier = dz < 0 || (dz == 0 && (dy < 0 || (dy == 0 && dx < 0)));
        const int32_t steps = (dx != 0) + (dy != 0) + (dz != 0);
        if (earlier && steps <= rank)
          out.push_back({dx, dy, dz});
      }
  return out;
}

size_t elements_of(int64_t width, int64_t height, int64_t depth) {
  uint64_t plane, all;
  if (width < 1 || height < 1 || depth < 1 ||
      __builtin_mul_overflow(static_cast<uint64_t>(width),
                             static_cast<uint64_t>(height), &plane) ||
      __builtin_mul_overflow(plane, static_cast<uint64_t>(depth), &all))
    throw std::bad_alloc();
  return all;
}

// The provisional numbers of the components and which ones met: each
// points at a smaller number of its component, a root at itself.
struct merges {
  std::vector<uint32_t> parent{0};

  uint32_t root(uint32_t a) {
    while (parent[a] != a) {
      parent[a] = parent[parent[a]];
      a = parent[a];
    }
    return a;
  }
  uint32_t fresh() {
    if (parent.size() >= UINT32_MAX)
      throw std::bad_alloc();
    const uint32_t n = static_cast<uint32_t>(parent.size());
    parent.push_back(n);
    return n;
  }
  // Joins the components of roots a and b; returns the new root.
  uint32_t join(uint32_t a, uint32_t b) {
    if (a > b)
      std::swap(a, b);
    parent[b] = a;
    return a;
  }
};

// The exact sums behind the objects' centroids.
struct coordinate_sums {
  wide_sum at[3] = {0, 0, 0};
};

// Fills in every object's pixels, box and centroid from the index array.
void measure(object_set* set) {
  std::vector<coordinate_sums> sums(set->objects.size());
  for (object_extent& o : set->objects) {
    for (int a = 0; a < 3; ++a) {
      o.first[a] = INT64_MAX;
      o.last[a] = -1;
    }
  }
  const uint32_t* index = set->index.data();
  for (int64_t z = 0; z < set->depth; ++z)
    for (int64_t y = 0; y < set->height; ++y) {
      const uint32_t* row = index + (z * set->height + y) * set->width;
      for (int64_t x = 0; x < set->width; ++x) {
        if (!row[x])
          continue;
        object_extent& o = set->objects[row[x] - 1];
        coordinate_sums& s = sums[row[x] - 1];
        const int64_t at[3] = {x, y, z};
        o.pixels += 1;
        for (int a = 0; a < 3; ++a) {
          o.first[a] = std::min(o.first[a], at[a]);
          o.last[a] = std::max(o.last[a], at[a]);
          s.at[a] += static_cast<uint64_t>(at[a]);
        }
      }
    }
  for (size_t k = 0; k < set->objects.size(); ++k)
    for (int a = 0; a < 3; ++a)
      set->objects[k].centroid[a] = static_cast<double>(
          static_cast<long double>(sums[k].at[a]) /
          static_cast<long double>(set->objects[k].pixels));
}

template <class T>
object_set index_values(const T* values, int64_t width, int64_t height,
                        int64_t depth) {
  object_set set;
  set.width = width;
  set.height = height;
  set.depth = depth;
  const size_t n = elements_of(width, height, depth);
  set.index = block<uint32_t>(n, unfilled);
  uint32_t* index = set.index.data();
  std::vector<uint64_t> labels;
  if (sizeof(T) <= 2) {
    std::vector<uint8_t> seen(size_t{1} << (8 * sizeof(T)), 0);
    for (size_t i = 0; i < n; ++i)
      seen[values[i]] = 1;
    for (size_t v = 1; v < seen.size(); ++v)
      if (seen[v])
        labels.push_back(v);
    std::vector<uint32_t> number(seen.size(), 0);
    for (size_t k = 0; k < labels.size(); ++k)
      number[labels[k]] = static_cast<uint32_t>(k + 1);
    for (size_t i = 0; i < n; ++i)
      index[i] = number[values[i]];
  } else {
    // Values of 32 bits: the distinct ones sorted, each element's found by
    // a search from the last value met, which runs of one object make
    // cheap.
    block<T> sorted(n, unfilled);
    std::memcpy(sorted.data(), values, n * sizeof(T));
    std::sort(sorted.data(), sorted.data() + n);
    const T* end = std::unique(sorted.data(), sorted.data() + n);
    const T* begin = sorted.data();
    if (begin < end && *begin == 0)
      ++begin;
    labels.assign(begin, end);
    T last = 0;
    uint32_t last_number = 0;
    for (size_t i = 0; i < n; ++i) {
      const T v = values[i];
      if (v != last) {
        last = v;
        last_number =
            v == 0 ? 0
                   : static_cast<uint32_t>(
                         std::lower_bound(labels.begin(), labels.end(),
                                          static_cast<uint64_t>(v)) -
                         labels.begin() + 1);
      }
      index[i] = last_number;
    }
  }
  set.objects.resize(labels.size());
  for (size_t k = 0; k < labels.size(); ++k)
    set.objects[k].label = labels[k];
  measure(&set);
  return set;
}

}  // namespace

bool connectivity_fits(int32_t connectivity, int64_t depth) {
  if (connectivity == 0)
    return true;
  if (depth == 1)
    return connectivity == 4 || connectivity == 8;
  return connectivity == 6 || connectivity == 18 || connectivity == 26;
}

object_set label_components(const byte_volume& volume, uint8_t background,
                            int32_t connectivity) {
  const int64_t w = volume.width, h = volume.height, d = volume.depth;
  object_set set;
  set.width = w;
  set.height = h;
  set.depth = d;
  const size_t n = elements_of(w, h, d);
  set.index = block<uint32_t>(n);
  const int32_t rank = connectivity == 4 || connectivity == 6    ? 1
                       : connectivity == 8 || connectivity == 18 ? 2
                                                                 : 3;
  const std::vector<neighbour> near = earlier_neighbours(rank);
  uint32_t* index = set.index.data();
  merges m;
  for (int64_t z = 0; z < d; ++z)
    for (int64_t y = 0; y < h; ++y) {
      const int64_t row = (z * h + y) * w;
      const uint8_t* bytes = volume.bytes + row;
      for (int64_t x = 0; x < w; ++x) {
        if (bytes[x] == background)
          continue;
        uint32_t mine = 0;
        for (const neighbour& q : near) {
          const int64_t nx = x + q.dx, ny = y + q.dy, nz = z + q.dz;
          if (nx < 0 || nx >= w || ny < 0 || ny >= h || nz < 0)
            continue;
          const uint32_t theirs = index[(nz * h + ny) * w + nx];
          if (!theirs)
            continue;
          const uint32_t r = m.root(theirs);
          mine = mine == 0 ? r : mine == r ? mine : m.join(mine, r);
        }
        index[row + x] = mine ? mine : m.fresh();
      }
    }
  // The final numbers in the order of each component's first element.
  std::vector<uint32_t> number(m.parent.size(), 0);
  uint32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!index[i])
      continue;
    const uint32_t r = m.root(index[i]);
    if (!number[r])
      number[r] = ++count;
    index[i] = number[r];
  }
  set.objects.resize(count);
  for (uint32_t k = 0; k < count; ++k)
    set.objects[k].label = k + 1;
  measure(&set);
  return set;
}

object_set label_values(const void* values, int32_t bytes_per_value,
                        int64_t width, int64_t height, int64_t depth) {
  switch (bytes_per_value) {
    case 1:
      return index_values(static_cast<const uint8_t*>(values), width, height,
                          depth);
    case 2:
      return index_values(static_cast<const uint16_t*>(values), width,
                          height, depth);
    default:
      return index_values(static_cast<const uint32_t*>(values), width,
                          height, depth);
  }
}
