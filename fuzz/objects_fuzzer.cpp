// Arbitrary small pictures and volumes through the per-object measure,
// checked against what it promises: every element of the foreground in
// exactly one object, each object inside its box, each object's counts
// those of the array holding that object alone, and a picture's objects
// found in its bits those found in its bytes. The input is a byte of
// width (1 to 32), one of height (1 to 32), one of depth (1 to 4), one
// choosing the layout, the connectivity and labels or components, and then
// the elements, one byte each (0 background), the last ones 0 when the
// input runs short.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "objects/object_counts.h"
#include "objects/object_elements.h"
#include "objects/object_labels.h"
#include "volume/volume_grid.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "objects_fuzzer: check failed: %s\n", what);
    abort();
  }
}

bool same(const side_count& a, const side_count& b) {
  return a.side == b.side && a.count == b.count && a.mean == b.mean &&
         a.sd == b.sd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4)
    return 0;
  const int64_t w = 1 + data[0] % 32, h = 1 + data[1] % 32,
                d = 1 + data[2] % 4;
  const uint8_t choice = data[3];
  std::vector<uint8_t> bytes(w * h * d, 0);
  for (size_t i = 0; i < bytes.size() && 4 + i < size; ++i)
    bytes[i] = data[4 + i];
  const grid_layout layouts[] = {{grid_kind::all, 1},
                                 {grid_kind::corner, 1},
                                 {grid_kind::shape, 1},
                                 {grid_kind::lattice, 1 + choice % 5}};
  const grid_layout layout = layouts[(choice >> 3) % 4];
  const int32_t flat[] = {0, 4, 8}, deep[] = {0, 6, 18, 26};
  const int32_t connectivity =
      d == 1 ? flat[(choice >> 5) % 3] : deep[(choice >> 5) % 4];
  const bool labels = choice & 0x80;
  const object_set set =
      labels ? label_values(bytes.data(), 1, w, h, d)
             : label_components({bytes.data(), w, h, d}, 0, connectivity);
  const block<uint32_t> index = object_index(set);
  int64_t pixels = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    check((index[i] != 0) == (bytes[i] != 0), "foreground indexed");
    if (labels && index[i])
      check(set.objects[index[i] - 1].label == bytes[i], "label kept");
  }
  for (const object_extent& o : set.objects)
    pixels += o.pixels;
  int64_t foreground = 0;
  for (uint8_t b : bytes)
    foreground += b != 0;
  check(pixels == foreground, "every element in one object");

  const std::vector<int64_t> sides = {1, 2, 3, 5, 8, 40};
  const std::vector<side_count> got =
      count_objects(set, sides, layout, 1 + choice % 3);
  for (size_t k = 0; k < set.objects.size(); ++k) {
    const object_extent& o = set.objects[k];
    std::vector<uint8_t> alone(bytes.size(), 0);
    for (int64_t z = 0; z < d; ++z)
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
          const size_t i = (z * h + y) * w + x;
          if (index[i] != k + 1)
            continue;
          alone[i] = 1;
          check(o.first[0] <= x && x <= o.last[0] && o.first[1] <= y &&
                    y <= o.last[1] && o.first[2] <= z && z <= o.last[2],
                "inside the box");
        }
    const std::vector<side_count> want =
        d == 1 ? count_sides(pack_nonzero(alone.data(), w, h), sides, layout, 1)
               : count_volume_sides({alone.data(), w, h, d}, sides, layout);
    for (size_t j = 0; j < sides.size(); ++j)
      check(same(got[k * sides.size() + j], want[j]), "counts as alone");
  }
  // A picture's components found in its bits, turned or not, are those
  // found in its bytes, with the same counts.
  if (d == 1 && !labels) {
    const foreground_bits bits = pack_nonzero(bytes.data(), w, h);
    const object_set from_bits = label_components(bits, connectivity);
    const block<uint32_t> bits_index = object_index(from_bits);
    check(bits_index.size() == index.size(), "bits' size");
    for (size_t i = 0; i < index.size(); ++i)
      check(bits_index[i] == index[i], "bits' objects");
    const std::vector<side_count> bits_counts =
        count_objects(from_bits, sides, layout, 1);
    for (size_t i = 0; i < got.size(); ++i)
      check(same(bits_counts[i], got[i]), "bits' counts");
  }
  return 0;
}
