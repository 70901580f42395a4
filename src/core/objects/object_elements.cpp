#include "objects/object_elements.h"

#include <algorithm>
#include <new>

namespace {

int64_t extent(const object_extent& o, int a) {
  return o.last[a] - o.first[a] + 1;
}

// Sets the bits x0 .. x1 (both included) of a row of words.
void set_bits(uint64_t* row, int64_t x0, int64_t x1) {
  const int64_t a = x0 >> 6, b = x1 >> 6;
  const uint64_t low = ~uint64_t{0} << (x0 & 63);
  const uint64_t high = ~uint64_t{0} >> (63 - (x1 & 63));
  if (a == b) {
    row[a] |= low & high;
    return;
  }
  row[a] |= low;
  std::fill(row + a + 1, row + b, ~uint64_t{0});
  row[b] |= high;
}

// The box's table of bits, a row of words for each row of a picture.
struct bit_marks {
  uint64_t* bits;
  int64_t words;

  bool test(int64_t y, int64_t, int64_t x) const {
    return bits[y * words + (x >> 6)] >> (x & 63) & 1;
  }
  void set(int64_t y, int64_t, int64_t x0, int64_t x1) {
    set_bits(bits + y * words, x0, x1);
  }
};

// The box's table of bytes.
struct byte_marks {
  uint8_t* bytes;
  int64_t width, height;

  uint8_t* row(int64_t y, int64_t z) const {
    return bytes + (z * height + y) * width;
  }
  bool test(int64_t y, int64_t z, int64_t x) const { return row(y, z)[x]; }
  void set(int64_t y, int64_t z, int64_t x0, int64_t x1) {
    std::fill(row(y, z) + x0, row(y, z) + x1 + 1, uint8_t{1});
  }
};

// Marks the runs of component o, from the run its first element starts:
// each run marked is looked beside once, in the rows its neighbours lie
// in, for the runs there that touch it. A run that touches the component
// is of it, so lies wholly in its box; the box bounds every search only
// so that nothing else is ever read.
template <class Marks>
void fill_component(const object_extent& o, const object_source& source,
                    Marks* marks, element_scratch* scratch) {
  const foreground_runs& rows = source.foreground;
  const int64_t bh = extent(o, 1), bd = extent(o, 2);
  const int64_t left = o.first[0], right = o.last[0];
  // The rows beside a run: dy, dz away, reaching one column further along
  // when the neighbours of a step of both axes count.
  struct beside {
    int64_t dy, dz, reach;
  };
  beside near[8];
  int count = 0;
  for (int64_t dz = -1; dz <= 1; ++dz)
    for (int64_t dy = -1; dy <= 1; ++dy) {
      const int32_t steps = (dy != 0) + (dz != 0);
      if (steps == 0 || steps > source.rank)
        continue;
      near[count++] = {dy, dz, steps + 1 <= source.rank ? 1 : 0};
    }
  std::vector<element_scratch::pending>& runs = scratch->runs;
  runs.clear();
  const int64_t sy = o.start[1] - o.first[1], sz = o.start[2] - o.first[2];
  int64_t x0, x1;
  rows.next(o.start[1], o.start[2], o.start[0], o.start[0], &x0, &x1);
  x1 = std::min(x1, right);
  marks->set(sy, sz, x0 - left, x1 - left);
  runs.push_back({sy, sz, x0 - left, x1 - left});
  while (!runs.empty()) {
    const element_scratch::pending p = runs.back();
    runs.pop_back();
    for (int k = 0; k < count; ++k) {
      const int64_t y = p.y + near[k].dy, z = p.z + near[k].dz;
      if (y < 0 || y >= bh || z < 0 || z >= bd)
        continue;
      const int64_t ay = o.first[1] + y, az = o.first[2] + z;
      int64_t x = std::max(left + p.x0 - near[k].reach, left);
      const int64_t last = std::min(left + p.x1 + near[k].reach, right);
      // A run under the first column may start before it.
      if (rows.at(x, ay, az))
        x = std::max(rows.run_start(x, ay, az), left);
      while (rows.next(ay, az, x, last, &x0, &x1)) {
        x1 = std::min(x1, right);
        if (!marks->test(y, z, x0 - left)) {
          marks->set(y, z, x0 - left, x1 - left);
          runs.push_back({y, z, x0 - left, x1 - left});
        }
        x = x1 + 2;  // past the background that ends the run
      }
    }
  }
}

template <class T>
void value_bits(const object_set& set, const object_extent& o,
                uint64_t* bits, int64_t words) {
  const T* values = static_cast<const T*>(set.source.values);
  const T label = static_cast<T>(o.label);
  const int64_t w = extent(o, 0), h = extent(o, 1);
  for (int64_t y = 0; y < h; ++y) {
    const T* row = values + (o.first[1] + y) * set.width + o.first[0];
    uint64_t* dst = bits + y * words;
    for (int64_t x = 0; x < w; ++x)
      dst[x >> 6] |= static_cast<uint64_t>(row[x] == label) << (x & 63);
  }
}

template <class T>
void value_bytes(const object_set& set, const object_extent& o,
                 uint8_t* bytes) {
  const T* values = static_cast<const T*>(set.source.values);
  const T label = static_cast<T>(o.label);
  const int64_t w = extent(o, 0), h = extent(o, 1), d = extent(o, 2);
  for (int64_t z = 0; z < d; ++z)
    for (int64_t y = 0; y < h; ++y) {
      const T* row =
          values + ((o.first[2] + z) * set.height + o.first[1] + y) * set.width +
          o.first[0];
      uint8_t* dst = bytes + (z * h + y) * w;
      for (int64_t x = 0; x < w; ++x)
        dst[x] = row[x] == label;
    }
}

}  // namespace

void object_bits(const object_set& set, size_t k, uint64_t* bits,
                 int64_t words, element_scratch* scratch) {
  const object_extent& o = set.objects[k];
  std::fill(bits, bits + extent(o, 1) * words, 0);
  if (set.source.components) {
    bit_marks marks{bits, words};
    fill_component(o, set.source, &marks, scratch);
    return;
  }
  switch (set.source.bytes_per_value) {
    case 1:
      return value_bits<uint8_t>(set, o, bits, words);
    case 2:
      return value_bits<uint16_t>(set, o, bits, words);
    default:
      return value_bits<uint32_t>(set, o, bits, words);
  }
}

void object_bytes(const object_set& set, size_t k, uint8_t* bytes,
                  element_scratch* scratch) {
  const object_extent& o = set.objects[k];
  const int64_t w = extent(o, 0), h = extent(o, 1), d = extent(o, 2);
  if (set.source.components) {
    std::fill(bytes, bytes + w * h * d, 0);
    byte_marks marks{bytes, w, h};
    fill_component(o, set.source, &marks, scratch);
    return;
  }
  switch (set.source.bytes_per_value) {
    case 1:
      return value_bytes<uint8_t>(set, o, bytes);
    case 2:
      return value_bytes<uint16_t>(set, o, bytes);
    default:
      return value_bytes<uint32_t>(set, o, bytes);
  }
}

block<uint32_t> object_index(const object_set& set) {
  block<uint32_t> index(static_cast<size_t>(set.width * set.height * set.depth));
  element_scratch scratch;
  std::vector<uint8_t> box;
  for (size_t k = 0; k < set.objects.size(); ++k) {
    const object_extent& o = set.objects[k];
    const int64_t w = extent(o, 0), h = extent(o, 1), d = extent(o, 2);
    box.assign(static_cast<size_t>(w * h * d), 0);
    object_bytes(set, k, box.data(), &scratch);
    for (int64_t z = 0; z < d; ++z)
      for (int64_t y = 0; y < h; ++y) {
        uint32_t* row = index.data() +
                        ((o.first[2] + z) * set.height + o.first[1] + y) *
                            set.width +
                        o.first[0];
        const uint8_t* in = box.data() + (z * h + y) * w;
        for (int64_t x = 0; x < w; ++x)
          if (in[x])
            row[x] = static_cast<uint32_t>(k + 1);
      }
  }
  return index;
}
