#include "objects/object_counts.h"

#include <algorithm>
#include <exception>

#include "grid/grid_origins.h"
#include "grid/side_bands.h"
#include "util/block.h"
#include "util/fail.h"
#include "util/workers.h"
#include "volume/volume_grid.h"

namespace {

// One thread's working tables, grown to the largest box it meets.
struct object_scratch {
  block<uint64_t> bits, pre, suf;
  block<int64_t> diff;
  block<uint8_t> bytes;

  template <class T>
  static void reserve(block<T>* b, size_t n) {
    if (b->size() < n)
      *b = block<T>(n);
  }
};

int64_t extent(const object_extent& o, int a) {
  return o.last[a] - o.first[a] + 1;
}

// The counts of one object of a picture.
void count_in_picture(const object_set& set, uint32_t number,
                      const object_extent& o,
                      const std::vector<int64_t>& sides,
                      const grid_layout& layout, object_scratch* scratch,
                      side_count* out) {
  const int64_t w = extent(o, 0), h = extent(o, 1);
  const int64_t words = w / 64 + (w % 64 != 0);
  const size_t cells = static_cast<size_t>(words * h);
  object_scratch::reserve(&scratch->bits, cells);
  uint64_t* bits = scratch->bits.data();
  std::fill(bits, bits + cells, 0);
  for (int64_t y = 0; y < h; ++y) {
    const uint32_t* row =
        set.index.data() + (o.first[1] + y) * set.width + o.first[0];
    uint64_t* dst = bits + y * words;
    for (int64_t x = 0; x < w; ++x)
      dst[x >> 6] |= static_cast<uint64_t>(row[x] == number) << (x & 63);
  }
  for (size_t j = 0; j < sides.size(); ++j) {
    const int64_t s = sides[j];
    out[j].side = s;
    side_tables tables{s, w, h, words, bits, bits};
    if (s > 1) {
      object_scratch::reserve(&scratch->pre, cells);
      object_scratch::reserve(&scratch->suf, cells);
      running_ors(tables, bits, 0, words, scratch->pre.data(),
                  scratch->suf.data());
      tables.pre = scratch->pre.data();
      tables.suf = scratch->suf.data();
    }
    const axis_origins xs = origins_within(s, w, layout, o.first[0], o.first[0]);
    const axis_origins ys = origins_within(s, h, layout, o.first[1], o.first[1]);
    object_scratch::reserve(&scratch->diff,
                            static_cast<size_t>(xs.slots) + 1);
    origin_tally t;
    count_offsets(tables, xs, ys, 0, ys.taken(),
                  scratch->diff.data(), &t);
    finish_tally(t, &out[j]);
  }
}

// The counts of one object of a volume.
void count_in_volume(const object_set& set, uint32_t number,
                     const object_extent& o,
                     const std::vector<int64_t>& sides,
                     const grid_layout& layout, object_scratch* scratch,
                     side_count* out) {
  const int64_t w = extent(o, 0), h = extent(o, 1), d = extent(o, 2);
  const size_t cells = static_cast<size_t>(w * h * d);
  object_scratch::reserve(&scratch->bytes, cells);
  uint8_t* bytes = scratch->bytes.data();
  for (int64_t z = 0; z < d; ++z)
    for (int64_t y = 0; y < h; ++y) {
      const uint32_t* row =
          set.index.data() +
          ((o.first[2] + z) * set.height + o.first[1] + y) * set.width +
          o.first[0];
      uint8_t* dst = bytes + (z * h + y) * w;
      for (int64_t x = 0; x < w; ++x)
        dst[x] = row[x] == number;
    }
  const byte_volume box{bytes, w, h, d};
  const std::vector<side_count> counts =
      count_volume_window(box, o.first, sides, layout);
  std::copy(counts.begin(), counts.end(), out);
}

}  // namespace

std::vector<side_count> count_objects(const object_set& set,
                                      const std::vector<int64_t>& sides,
                                      const grid_layout& layout,
                                      int32_t workers) {
  GRIDMERE_ASSERT(workers >= 1);
  for (int64_t s : sides)
    GRIDMERE_ASSERT(1 <= s && s <= max_grid_side);
  const int64_t n = static_cast<int64_t>(set.objects.size());
  std::vector<side_count> out(set.objects.size() * sides.size());
  int64_t work = 0;
  for (const object_extent& o : set.objects)
    work += extent(o, 0) * extent(o, 1) * extent(o, 2);
  const int32_t used = workers_for(
      workers, n, work * static_cast<int64_t>(sides.size()));
  std::vector<std::exception_ptr> failed(used);
  run_workers(used, [&](int32_t k) {
    try {
      object_scratch scratch;
      const auto [first, last] = share_of(n, k, used);
      for (int64_t i = first; i < last; ++i) {
        const object_extent& o = set.objects[i];
        side_count* row = out.data() + i * sides.size();
        const uint32_t number = static_cast<uint32_t>(i + 1);
        if (set.depth == 1)
          count_in_picture(set, number, o, sides, layout, &scratch, row);
        else
          count_in_volume(set, number, o, sides, layout, &scratch, row);
      }
    } catch (...) {
      failed[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e)
      std::rethrow_exception(e);
  return out;
}
