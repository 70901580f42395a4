#include "objects/object_labels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/wide_sum.h"

namespace {

// A run of foreground along a row: columns x0 .. x1, both included, and
// the provisional number its elements were given.
struct run {
  int64_t x0, x1;
  uint32_t number;
};

// The runs of a plane, row by row: row y's are runs[row[y] .. row[y + 1]).
struct plane_runs {
  std::vector<run> runs;
  std::vector<size_t> row;
};

// An earlier row whose runs can join a run of the current one: dy, dz
// back from it, and whether a run there may touch the current one only at
// a corner (one column further along the row).
struct earlier_row {
  int64_t dy, dz;
  int64_t reach;  // 0 or 1
};

// The earlier rows that rank steps along the axes reach (1: sides or
// faces; 2: and edges, or a picture's corners; 3: and a volume's corners).
std::vector<earlier_row> earlier_rows(int32_t rank) {
  std::vector<earlier_row> out;
  const int64_t rows[4][2] = {{-1, 0}, {0, -1}, {-1, -1}, {1, -1}};
  for (const auto& r : rows) {
    const int32_t steps = (r[0] != 0) + (r[1] != 0);
    if (steps <= rank)
      out.push_back({r[0], r[1], steps + 1 <= rank ? 1 : 0});
  }
  return out;
}

// Whether any of the 8 bytes of v is 0.
bool any_zero_byte(uint64_t v) {
  return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0;
}

// The next run of elements that differ from background in a row of w
// bytes, searched from *x: its first and last column into *x0 and *x1,
// *x past it. False when the row holds no more. Eight bytes a step where
// a row holds long stretches of either.
bool next_run(const uint8_t* bytes, int64_t w, uint8_t background,
              int64_t* x, int64_t* x0, int64_t* x1) {
  const uint64_t all = 0x0101010101010101u * background;
  int64_t at = *x;
  uint64_t v;
  while (at + 8 <= w && (memcpy(&v, bytes + at, 8), v == all))
    at += 8;
  while (at < w && bytes[at] == background)
    ++at;
  if (at == w)
    return false;
  *x0 = at;
  while (at + 8 <= w && (memcpy(&v, bytes + at, 8), !any_zero_byte(v ^ all)))
    at += 8;
  while (at < w && bytes[at] != background)
    ++at;
  *x1 = at - 1;
  *x = at;
  return true;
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
  set.index = block<uint32_t>(elements_of(w, h, d));
  const int32_t rank = connectivity == 4 || connectivity == 6    ? 1
                       : connectivity == 8 || connectivity == 18 ? 2
                                                                 : 3;
  const std::vector<earlier_row> near = earlier_rows(rank);
  uint32_t* index = set.index.data();
  merges m;
  // Provisional numbers, run by run, joined with the runs they touch in
  // the earlier rows of this plane and the one before.
  plane_runs before, now;
  std::vector<size_t> at(near.size());
  for (int64_t z = 0; z < d; ++z) {
    now.runs.clear();
    now.row.clear();
    for (int64_t y = 0; y < h; ++y) {
      now.row.push_back(now.runs.size());
      // Where each earlier row's runs start and end: indices, since the
      // current row's runs are added to the same vector as the row above.
      const plane_runs* lists[4];
      size_t starts[4], sizes[4];
      for (size_t k = 0; k < near.size(); ++k) {
        const int64_t ny = y + near[k].dy;
        const plane_runs& p = near[k].dz ? before : now;
        at[k] = 0;
        sizes[k] = 0;
        lists[k] = nullptr;
        if (ny < 0 || ny >= h || (near[k].dz && z == 0))
          continue;
        lists[k] = &p;
        starts[k] = p.row[ny];
        sizes[k] = p.row[ny + 1] - p.row[ny];
      }
      const int64_t offset = (z * h + y) * w;
      const uint8_t* bytes = volume.bytes + offset;
      int64_t x = 0;
      while (x < w) {
        int64_t x0, x1;
        if (!next_run(bytes, w, background, &x, &x0, &x1))
          break;
        uint32_t mine = 0;
        for (size_t k = 0; k < near.size(); ++k) {
          if (!sizes[k])
            continue;
          const run* r = lists[k]->runs.data() + starts[k];
          const int64_t g = near[k].reach;
          size_t i = at[k];
          while (i < sizes[k] && r[i].x1 < x0 - g)
            ++i;
          at[k] = i;
          for (; i < sizes[k] && r[i].x0 <= x1 + g; ++i) {
            const uint32_t root = m.root(r[i].number);
            mine = mine == 0 ? root : mine == root ? mine : m.join(mine, root);
          }
        }
        if (!mine)
          mine = m.fresh();
        std::fill(index + offset + x0, index + offset + x1 + 1, mine);
        now.runs.push_back({x0, x1, mine});
      }
    }
    now.row.push_back(now.runs.size());
    std::swap(before, now);
  }
  // The final numbers in the order of each component's first element,
  // and each one's extent, run by run.
  std::vector<uint32_t> number(m.parent.size(), 0);
  std::vector<coordinate_sums> sums;
  for (int64_t z = 0; z < d; ++z)
    for (int64_t y = 0; y < h; ++y) {
      const int64_t offset = (z * h + y) * w;
      const uint8_t* bytes = volume.bytes + offset;
      int64_t x = 0;
      while (x < w) {
        int64_t x0, x1;
        if (!next_run(bytes, w, background, &x, &x0, &x1))
          break;
        const uint32_t r = m.root(index[offset + x0]);
        if (!number[r]) {
          set.objects.emplace_back();
          sums.emplace_back();
          number[r] = static_cast<uint32_t>(set.objects.size());
          object_extent& o = set.objects.back();
          o.label = number[r];
          o.first[0] = x0;
          o.first[1] = y;
          o.first[2] = z;
          o.last[0] = x1;
          o.last[1] = y;
          o.last[2] = z;
        }
        const uint32_t k = number[r];
        if (k != index[offset + x0])
          std::fill(index + offset + x0, index + offset + x1 + 1, k);
        object_extent& o = set.objects[k - 1];
        coordinate_sums& s = sums[k - 1];
        const int64_t n = x1 - x0 + 1;
        o.pixels += n;
        o.first[0] = std::min(o.first[0], x0);
        o.last[0] = std::max(o.last[0], x1);
        o.first[1] = std::min(o.first[1], y);
        o.last[1] = std::max(o.last[1], y);
        o.last[2] = z;
        s.at[0] += static_cast<wide_sum>(x0 + x1) * static_cast<uint64_t>(n) / 2;
        s.at[1] += static_cast<wide_sum>(y) * static_cast<uint64_t>(n);
        s.at[2] += static_cast<wide_sum>(z) * static_cast<uint64_t>(n);
      }
    }
  for (size_t k = 0; k < set.objects.size(); ++k) {
    object_extent& o = set.objects[k];
    for (int a = 0; a < 3; ++a)
      o.centroid[a] = static_cast<double>(static_cast<long double>(sums[k].at[a]) /
                                          static_cast<long double>(o.pixels));
  }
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
