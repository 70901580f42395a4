#include "objects/object_labels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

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

// Drops the runs of the rows before row y of a plane whose rows up to y
// are in; the starts of the rows before y are then of no use.
void forget_runs(plane_runs* p, int64_t y) {
  const size_t gone = p->row[y];
  p->runs.erase(p->runs.begin(), p->runs.begin() + gone);
  p->row[y] = 0;
}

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

size_t elements_of(int64_t width, int64_t height, int64_t depth) {
  uint64_t plane, all;
  if (width < 1 || height < 1 || depth < 1 ||
      __builtin_mul_overflow(static_cast<uint64_t>(width),
                             static_cast<uint64_t>(height), &plane) ||
      __builtin_mul_overflow(plane, static_cast<uint64_t>(depth), &all))
    throw std::bad_alloc();
  return all;
}

// What the runs given one number add up to: the extent of their elements
// and the exact sums behind the centroid, from the first run on.
struct run_sums {
  int64_t pixels = 0;
  int64_t first[3], last[3], start[3];
  wide_sum at[3] = {0, 0, 0};

  run_sums(int64_t x0, int64_t y, int64_t z)
      : first{x0, y, z}, last{x0, y, z}, start{x0, y, z} {}

  void add(int64_t x0, int64_t x1, int64_t y, int64_t z) {
    const int64_t n = x1 - x0 + 1;
    pixels += n;
    first[0] = std::min(first[0], x0);
    last[0] = std::max(last[0], x1);
    first[1] = std::min(first[1], y);
    last[1] = std::max(last[1], y);
    first[2] = std::min(first[2], z);
    last[2] = std::max(last[2], z);
    at[0] += static_cast<wide_sum>(x0 + x1) * static_cast<uint64_t>(n) / 2;
    at[1] += static_cast<wide_sum>(y) * static_cast<uint64_t>(n);
    at[2] += static_cast<wide_sum>(z) * static_cast<uint64_t>(n);
  }
  // Takes in the sums of later runs of the same object.
  void merge(const run_sums& o) {
    pixels += o.pixels;
    for (int a = 0; a < 3; ++a) {
      first[a] = std::min(first[a], o.first[a]);
      last[a] = std::max(last[a], o.last[a]);
      at[a] += o.at[a];
    }
  }
  object_extent extent(uint64_t label) const {
    object_extent o;
    o.label = label;
    o.pixels = pixels;
    for (int a = 0; a < 3; ++a) {
      o.first[a] = first[a];
      o.last[a] = last[a];
      o.start[a] = start[a];
      o.centroid[a] = static_cast<double>(static_cast<long double>(at[a]) /
                                          static_cast<long double>(pixels));
    }
    return o;
  }
};

// The provisional numbers of the components and which ones met: each
// points at a smaller number of its component, a root at itself. Only a
// root holds the sums of its component's runs so far, in a record that a
// join frees for the next fresh number: so the records are at most the
// components met so far, and a provisional number costs two words of 32
// bits beyond them.
struct merges {
  std::vector<uint32_t> parent{0};
  std::vector<uint32_t> record{0};  // a root's, in sums
  std::vector<run_sums> sums{run_sums(0, 0, 0)};  // record 0 is no one's
  std::vector<uint32_t> spare;                    // records freed

  uint32_t root(uint32_t a) {
    while (parent[a] != a) {
      parent[a] = parent[parent[a]];
      a = parent[a];
    }
    return a;
  }
  // A new number, for a run starting at (x0, y, z).
  uint32_t fresh(int64_t x0, int64_t y, int64_t z) {
    if (parent.size() >= UINT32_MAX || sums.size() >= UINT32_MAX)
      throw std::bad_alloc();
    const uint32_t n = static_cast<uint32_t>(parent.size());
    parent.push_back(n);
    if (spare.empty()) {
      record.push_back(static_cast<uint32_t>(sums.size()));
      sums.emplace_back(x0, y, z);
    } else {
      record.push_back(spare.back());
      spare.pop_back();
      sums[record.back()] = run_sums(x0, y, z);
    }
    return n;
  }
  // Joins the components of roots a and b; returns the new root.
  uint32_t join(uint32_t a, uint32_t b) {
    if (a > b)
      std::swap(a, b);
    parent[b] = a;
    sums[record[a]].merge(sums[record[b]]);
    spare.push_back(record[b]);
    return a;
  }
  run_sums& of(uint32_t root) { return sums[record[root]]; }
};

// The number of each distinct value met, in the order they are first met:
// a table for values of 8 and 16 bits, a hash for wider ones.
template <class T>
class value_numbers {
 public:
  value_numbers() {
    if constexpr (sizeof(T) <= 2)
      table_.assign(size_t{1} << (8 * sizeof(T)), UINT32_MAX);
  }
  // The number of v, and whether v is new.
  uint32_t of(T v, bool* fresh) {
    uint32_t* slot;
    if constexpr (sizeof(T) <= 2)
      slot = &table_[v];
    else
      slot = &hash_.try_emplace(v, UINT32_MAX).first->second;
    *fresh = *slot == UINT32_MAX;
    if (*fresh) {
      if (values.size() >= UINT32_MAX - 1)
        throw std::bad_alloc();
      *slot = static_cast<uint32_t>(values.size());
      values.push_back(v);
    }
    return *slot;
  }
  std::vector<T> values;  // by number

 private:
  std::vector<uint32_t> table_;
  std::unordered_map<T, uint32_t> hash_;
};

template <class T>
object_set index_values(const T* values, int64_t width, int64_t height,
                        int64_t depth, interruption* stop) {
  object_set set;
  set.width = width;
  set.height = height;
  set.depth = depth;
  set.source.values = values;
  set.source.bytes_per_value = static_cast<int32_t>(sizeof(T));
  elements_of(width, height, depth);
  value_numbers<T> numbers;
  std::vector<run_sums> sums;
  // Runs of one value, each looked up once; the last value met is kept,
  // since an object's rows are often split by background alone.
  T last_value = 0;
  uint32_t last_number = 0;
  for (int64_t z = 0; z < depth; ++z)
    for (int64_t y = 0; y < height; ++y) {
      check_interruption(stop);
      const T* row = values + (z * height + y) * width;
      int64_t x = 0;
      while (x < width) {
        const T v = row[x];
        int64_t x1 = x;
        while (x1 + 1 < width && row[x1 + 1] == v)
          ++x1;
        if (v) {
          if (v != last_value || sums.empty()) {
            bool fresh;
            last_number = numbers.of(v, &fresh);
            last_value = v;
            if (fresh)
              sums.emplace_back(x, y, z);
          }
          sums[last_number].add(x, x1, y, z);
        }
        x = x1 + 1;
      }
    }
  std::vector<uint32_t> order(sums.size());
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = static_cast<uint32_t>(k);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return numbers.values[a] < numbers.values[b];
  });
  set.objects.reserve(order.size());
  for (uint32_t k : order)
    set.objects.push_back(sums[k].extent(numbers.values[k]));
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

namespace {

// The components of the foreground that rows read, under connectivity.
object_set components_of(const foreground_runs& rows, int32_t connectivity,
                         interruption* stop) {
  const int64_t w = rows.width, h = rows.height, d = rows.depth;
  object_set set;
  set.width = w;
  set.height = h;
  set.depth = d;
  elements_of(w, h, d);
  const int32_t rank = connectivity == 4 || connectivity == 6    ? 1
                       : connectivity == 8 || connectivity == 18 ? 2
                                                                 : 3;
  set.source.components = true;
  set.source.foreground = rows;
  set.source.rank = rank;
  const std::vector<earlier_row> near = earlier_rows(rank);
  merges m;
  // Provisional numbers, run by run, joined with the runs they touch in
  // the earlier rows of this plane and the one before; each run's extent
  // added to the sums of the number it was given.
  plane_runs before, now;
  std::vector<size_t> at(near.size());
  for (int64_t z = 0; z < d; ++z) {
    now.runs.clear();
    now.row.clear();
    for (int64_t y = 0; y < h; ++y) {
      check_interruption(stop);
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
      int64_t x = 0, x0, x1;
      while (rows.next(y, z, x, w - 1, &x0, &x1)) {
        x = x1 + 1;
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
          mine = m.fresh(x0, y, z);
        m.of(mine).add(x0, x1, y, z);
        now.runs.push_back({x0, x1, mine});
      }
      // A picture's rows look back one row alone: the runs before this
      // row go, once they are most of those held.
      if (d == 1 && now.row[y] > 4096 && now.row[y] * 2 > now.runs.size())
        forget_runs(&now, y);
    }
    now.row.push_back(now.runs.size());
    std::swap(before, now);
  }
  // A component's smallest number is that of its first run, and is its
  // root: the roots in order are the components in the order of their
  // first element.
  size_t roots = 0;
  for (uint32_t k = 1; k < m.parent.size(); ++k)
    roots += m.parent[k] == k;
  set.objects.reserve(roots);
  for (uint32_t k = 1; k < m.parent.size(); ++k)
    if (m.parent[k] == k)
      set.objects.push_back(m.of(k).extent(set.objects.size() + 1));
  return set;
}

}  // namespace

object_set label_components(const byte_volume& volume, uint8_t background,
                            int32_t connectivity, interruption* stop) {
  foreground_runs rows;
  rows.bytes = volume.bytes;
  rows.background = background;
  rows.width = volume.width;
  rows.height = volume.height;
  rows.depth = volume.depth;
  return components_of(rows, connectivity, stop);
}

object_set label_components(const foreground_bits& bits,
                            int32_t connectivity, interruption* stop) {
  foreground_runs rows;
  rows.bits = &bits;
  rows.width = bits.turned ? bits.height : bits.width;
  rows.height = bits.turned ? bits.width : bits.height;
  return components_of(rows, connectivity, stop);
}

object_set label_values(const void* values, int32_t bytes_per_value,
                        int64_t width, int64_t height, int64_t depth,
                        interruption* stop) {
  switch (bytes_per_value) {
    case 1:
      return index_values(static_cast<const uint8_t*>(values), width, height,
                          depth, stop);
    case 2:
      return index_values(static_cast<const uint16_t*>(values), width,
                          height, depth, stop);
    default:
      return index_values(static_cast<const uint32_t*>(values), width,
                          height, depth, stop);
  }
}
